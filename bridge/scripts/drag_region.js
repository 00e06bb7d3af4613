// Elements marked data-shell-drag-region move the window when pressed and toggle its
// maximised state on a double click.
const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']
const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']

function isClickable(el) {
  if (clickableTags.includes(el.tagName)) {
    return true
  }
  if (el.hasAttribute('contenteditable') && el.getAttribute('contenteditable') !== 'false') {
    return true
  }
  if (el.hasAttribute('tabindex') && el.getAttribute('tabindex') !== '-1') {
    return true
  }
  return clickableRoles.includes(el.getAttribute('role'))
}

// Walks from the target upwards; true means drag.
function startsDrag(e) {
  for (const el of e.composedPath()) {
    if (!(el instanceof HTMLElement)) {
      continue
    }
    const region = el.getAttribute('data-shell-drag-region')
    if (region === null) {
      if (isClickable(el)) {
        return false
      }
      continue
    }
    if (region === 'false') {
      return false
    }
    if (region === 'deep') {
      return true
    }
    if (region === '' || region === 'true') {
      return el === e.target
    }
  }
  return false
}

document.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) {
    return
  }
  if (!startsDrag(e)) {
    return
  }
  e.preventDefault()
  e.stopImmediatePropagation()
  const cmd = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
  window.__SHELL_INTERNALS__.invoke('plugin:window|' + cmd)
})
