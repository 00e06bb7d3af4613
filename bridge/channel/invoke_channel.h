#pragma once
// The host half of the invoke channel: it receives calls from pages by both routes, checks the
// invoke key, hands matching calls to command routing, and carries each answer back.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/channel/channel_data.h"
#include "bridge/routing/invoke.h"
#include "bridge/routing/router.h"
#include "shell/scheme.h"
#include "shell/webview.h"

namespace lumerik::bridge {

// Command routing: takes a request whose key matched, with the calling web view, and calls the
// responder exactly once.
using RouteFunction = std::function<void(InvokeRequest, shell::WebViewPtr, Responder)>;

// Compares two keys in time that depends only on the length of `expected`, never on where the
// first difference lies. Same result as a byte-for-byte comparison.
bool invoke_keys_match(std::string_view presented, std::string_view expected);

class InvokeChannel {
 public:
  InvokeChannel(std::string invoke_key, shell::WebViewRegistry& webviews, RouteFunction route,
                std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>());
  InvokeChannel(const InvokeChannel&) = delete;
  InvokeChannel& operator=(const InvokeChannel&) = delete;

  // The `ipc` scheme handler of the web view `label`. Calls `respond` exactly once, except for a
  // request whose invoke key does not match, which is never answered.
  void handle_scheme_request(std::string_view label, shell::SchemeRequest request,
                             shell::SchemeResponder respond);

  // The `ipc` scheme's judgement of a request from its head: a POST whose head would reach
  // the key check and whose key does not match is refused (with the same line on standard
  // error as the check itself writes); one with the matching key is proven; anything else is
  // answered from its head alone.
  shell::RequestHead check_scheme_head(const shell::SchemeRequest& head) const;

  // A string posted by a document of the web view `label`. Replies by script.
  void handle_posted_message(std::string_view label, const std::string& document_url,
                             std::string text);

  // Checks the invoke key, binds the call to the document that made it (the request's mark) and
  // hands it to routing; on a mismatch writes one line to standard error, and for a document
  // that is gone does nothing more: `respond` is dropped without being called. Main thread.
  void dispatch(InvokeRequest request, shell::WebViewPtr webview, Responder respond) const;

  // The handlers to give the web view `label` when it is created: the `ipc` scheme and posted
  // messages. They refer to this channel, which must outlive the web view.
  shell::WebViewHandlers handlers(std::string label);

  // The fetch command for a call from the web view `label`.
  InvokeResponse fetch(const InvokeRequest& request, std::string_view label) const;

  // A page channel to callback `id` of `webview`.
  PageChannel page_channel(shell::WebViewPtr webview, std::uint32_t id) const;
  // The page channel argument `key` of a routed call (see bridge/channel/channel_arg.h).
  std::expected<PageChannel, std::string> decode_page_channel(const Invoke& invoke,
                                                              std::string_view key) const;

  // Drops the parked bodies of a destroyed web view, or of the documents it had before its
  // current one.
  void forget_webview(std::string_view label);

  const std::shared_ptr<ChannelDataQueue>& data_queue() const { return queue_; }

 private:
  // `webview` bound to the calling document of `request`; nothing when the key does not match
  // (after the line on standard error) or the document is gone.
  shell::WebViewPtr admit(const InvokeRequest& request, shell::WebViewPtr webview) const;

  std::string invoke_key_;
  shell::WebViewRegistry& webviews_;
  RouteFunction route_;
  std::shared_ptr<ChannelDataQueue> queue_;
};

}  // namespace lumerik::bridge
