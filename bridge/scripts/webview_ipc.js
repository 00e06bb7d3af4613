// The page's posted-message sender: forwards each string to the web view's message channel.
;(function () {
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function postMessage(message) {
        window.chrome.webview.postMessage(message)
      },
    }),
  })
})()
