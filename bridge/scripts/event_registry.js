;(function () {
  // Called by the host's emit script with the event record and the ids of the listeners of
  // this document that are to receive it.
  function dispatch(eventData, ids) {
    const registry = window['__internal_unstable_listeners_object_id__']
    const listeners = registry && registry[eventData.event]
    if (!listeners) {
      return
    }
    for (const id of ids) {
      const listener = listeners[id]
      if (listener) {
        eventData.id = id
        window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData)
      }
    }
  }

  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', { value: dispatch })
})()
