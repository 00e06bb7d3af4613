;(function () {
  Object.defineProperty(window, 'isShell', { value: true })
  // A document runs this first, so the bridge object normally does not exist yet; the check
  // keeps a second run from failing on the non-configurable property.
  if (!('__SHELL_INTERNALS__' in window)) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } })
  }
})()
