function unregisterListener(event, eventId) {
  const registry = window['__internal_unstable_listeners_object_id__']
  const listeners = registry && registry[event]
  const listener = listeners && listeners[eventId]
  // The record stays; only the page handler goes.
  if (listener) {
    window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId)
  }
}
