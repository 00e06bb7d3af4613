;(function () {
  const internals = window.__SHELL_INTERNALS__
  const protocolScheme = __TEMPLATE_protocol_scheme__
  const callbacks = new Map()

  function define(name, value) {
    Object.defineProperty(internals, name, { value })
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocolScheme}://${protocol}.localhost/${encodeURIComponent(filePath)}`
  }

  function newCallbackId() {
    // Drawn again on the rare hit of a pending id, so that no entry is overwritten.
    for (;;) {
      const id = window.crypto.getRandomValues(new Uint32Array(1))[0]
      if (!callbacks.has(id)) {
        return id
      }
    }
  }

  function transformCallback(callback, once) {
    const id = newCallbackId()
    callbacks.set(id, (data) => {
      if (once) {
        unregisterCallback(id)
      }
      return callback && callback(data)
    })
    return id
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `Couldn't find callback id ${id}. This can happen when the page was reloaded while the host was still working on an asynchronous operation.`
      )
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      // Each of the two one-shot entries removes the other, so a settled call leaves none.
      const callback = transformCallback((response) => {
        resolve(response)
        unregisterCallback(error)
      }, true)
      const error = transformCallback((e) => {
        reject(e)
        unregisterCallback(callback)
      }, true)

      try {
        internals.ipc({ cmd, callback, error, payload, options })
      } catch (e) {
        // Nothing was sent (a payload that cannot be serialised, say): no answer will come.
        unregisterCallback(callback)
        unregisterCallback(error)
        reject(e)
      }
    })
  }

  define('convertFileSrc', convertFileSrc)
  define('transformCallback', transformCallback)
  define('unregisterCallback', unregisterCallback)
  define('runCallback', runCallback)
  define('callbacks', callbacks)
  define('invoke', invoke)
})()
