// The page's posted-message sender: forwards each string to the web view's message channel.
// The channel is taken as the document starts, before any page script could replace it.
;(function () {
  const apply = Reflect.apply
  const webview = window.chrome && window.chrome.webview
  const post = webview && webview.postMessage
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function postMessage(message) {
        apply(post, webview, [message])
      },
    }),
  })
})()
