// Links that would open a new window leave the application through the system's handler:
// the web view itself never opens windows.
window.addEventListener('click', function (e) {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) {
    return
  }
  const a = e
    .composedPath()
    .find((el) => el instanceof Node && el.nodeName.toUpperCase() === 'A')
  if (!a || !a.href || (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey)) {
    return
  }
  let url
  try {
    url = new URL(a.href)
  } catch {
    return
  }
  if (['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) {
    e.preventDefault()
    window.__SHELL_INTERNALS__.invoke('plugin:opener|open_url', { url })
  }
})
