;(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__
  // Known to this closure only: no page object ever holds the key.
  const invokeKey = __TEMPLATE_invoke_key__
  // Set for good once a scheme request fails in this document.
  let customProtocolIpcFailed = false

  function readBody(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0]
    switch (contentType) {
      case 'application/json':
        return response.json()
      case 'text/plain':
        return response.text()
      default:
        return response.arrayBuffer()
    }
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message

    if (!customProtocolIpcFailed) {
      const { contentType, data } = processIpcMessage(payload)
      const headers = new Headers((options && options.headers) || {})
      headers.set('Content-Type', contentType)
      headers.set('Shell-Callback', callback)
      headers.set('Shell-Error', error)
      headers.set('Shell-Invoke-Key', invokeKey)
      fetch(window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers
      })
        .then((response) => {
          const target = response.headers.get('Shell-Response') === 'ok' ? callback : error
          return readBody(response).then((value) => [target, value])
        })
        // Only a failed request or body falls back; a failure inside the callback does not
        // send the call a second time.
        .then(
          ([target, value]) => {
            window.__SHELL_INTERNALS__.runCallback(target, value)
          },
          (e) => {
            console.warn(
              'IPC custom protocol failed, Shell will now use the postMessage interface instead',
              e
            )
            customProtocolIpcFailed = true
            sendIpcMessage(message)
          }
        )
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload,
        __SHELL_INVOKE_KEY__: invokeKey
      })
      window.ipc.postMessage(data)
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
