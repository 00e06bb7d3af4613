;(function () {
  // Taken once, as the document starts and before any page script runs: page code may replace
  // the globals later, but nothing that carries the invoke key goes through its replacements.
  const fetchRequest = fetch
  const HeadersClass = Headers
  const setHeader = Headers.prototype.set
  const stringify = JSON.stringify
  const apply = Reflect.apply
  const postIpcMessage = window.ipc.postMessage
  const processIpcMessage = __RAW_process_ipc_message_fn__
  // Known to this closure only: no page object ever holds the key.
  const invokeKey = __TEMPLATE_invoke_key__
  // The mark of this document, which every call carries so that the host binds it to this
  // document and no other; a child frame has none.
  const documentMark = window.__SHELL_DOCUMENT__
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
      const headers = new HeadersClass((options && options.headers) || {})
      apply(setHeader, headers, ['Content-Type', contentType])
      apply(setHeader, headers, ['Shell-Callback', callback])
      apply(setHeader, headers, ['Shell-Error', error])
      apply(setHeader, headers, ['Shell-Invoke-Key', invokeKey])
      if (documentMark !== undefined) apply(setHeader, headers, ['Shell-Document', documentMark])
      fetchRequest(window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: data,
        headers
      }).then(
        (response) => {
          const target = response.headers.get('Shell-Response') === 'ok' ? callback : error
          // The host has run the command: a body that cannot be read fails the call, which is
          // never sent a second time; nor is it when the callback itself throws.
          return readBody(response).then(
            (value) => {
              window.__SHELL_INTERNALS__.runCallback(target, value)
            },
            (e) => {
              window.__SHELL_INTERNALS__.runCallback(error, e)
            }
          )
        },
        // Only a request that failed falls back to posted messages.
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
        payload
      })
      // The key and the mark go in last, written by this script: the serialisation, which calls
      // page code (replacers, members of the payload), never sees them.
      const mark =
        documentMark === undefined ? '' : ',"__SHELL_DOCUMENT__":' + stringify(documentMark)
      postIpcMessage(
        data.slice(0, -1) + ',"__SHELL_INVOKE_KEY__":' + stringify(invokeKey) + mark + '}'
      )
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
