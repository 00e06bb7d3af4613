#include "bridge/channel/invoke_channel.h"

#include <cstdio>

#include "bridge/channel/callback_scripts.h"
#include "bridge/channel/channel_arg.h"
#include "bridge/channel/posted_message.h"
#include "bridge/channel/scheme_request.h"

namespace lumerik::bridge {

bool invoke_keys_match(std::string_view presented, std::string_view expected) {
  // Walks the whole of `expected` whatever `presented` holds; a length difference only adds a
  // bit to the accumulated difference. The volatile accumulator keeps the compiler from turning
  // the loop into an early-exit comparison.
  volatile unsigned char difference = presented.size() != expected.size() ? 1 : 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char theirs =
        i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    difference = difference | (theirs ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

namespace {

void report_key_mismatch() {
  // Neither key goes into the line: the log must not help anyone forge one.
  std::fputs("invoke key mismatch: a call was refused and will not be answered\n", stderr);
}

}  // namespace

InvokeChannel::InvokeChannel(std::string invoke_key, shell::WebViewRegistry& webviews,
                             RouteFunction route, std::shared_ptr<ChannelDataQueue> queue)
    : invoke_key_(std::move(invoke_key)),
      webviews_(webviews),
      route_(std::move(route)),
      queue_(std::move(queue)) {}

void InvokeChannel::handle_scheme_request(std::string_view label, shell::SchemeRequest request,
                                          shell::SchemeResponder respond) {
  auto answer = [&](shell::SchemeResponse response) {
    respond(finish_scheme_response(std::move(response)));
  };
  if (request.method == "OPTIONS") {
    shell::SchemeResponse response;
    response.status = 200;
    response.headers.add("Access-Control-Allow-Headers", "*");
    return answer(std::move(response));
  }
  if (request.method != "POST")
    return answer(plain_text_response(405, "only POST and OPTIONS are allowed"));
  shell::WebViewPtr webview = webviews_.find(label);
  if (!webview) return answer(plain_text_response(500, "failed to acquire webview reference"));
  auto invoke = parse_scheme_request(request);
  if (!invoke) return answer(plain_text_response(500, std::move(invoke.error())));

  // The responder answers once even if it were called again.
  dispatch(std::move(*invoke), std::move(webview),
           [respond = std::move(respond)](InvokeResponse response) mutable {
             if (!respond) return;
             shell::SchemeResponder take = std::move(respond);
             respond = nullptr;
             take(finish_scheme_response(scheme_response(std::move(response))));
           });
}

shell::RequestHead InvokeChannel::check_scheme_head(const shell::SchemeRequest& head) const {
  if (head.method != "POST") return shell::RequestHead::unproven;
  // The head parsed as the handler parses it: a failure there is answered whatever the body.
  // With an empty body, parsing fails only where the head does.
  shell::SchemeRequest copy{head.method, head.uri, head.headers, {}};
  const auto invoke = parse_scheme_request(copy);
  if (!invoke) return shell::RequestHead::unproven;
  if (invoke_keys_match(invoke->invoke_key, invoke_key_)) return shell::RequestHead::proven;
  report_key_mismatch();
  return shell::RequestHead::refused;
}

void InvokeChannel::handle_posted_message(std::string_view label, const std::string& document_url,
                                          std::string text) {
  shell::WebViewPtr found = webviews_.find(label);
  if (!found) return;
  auto message = parse_posted_message(std::move(text));
  if (!message)
    return shell::current_document(found)->evaluate_script(console_error_script(message.error()));
  auto url = parse_document_url(document_url);
  if (!url)
    return shell::current_document(found)->evaluate_script(console_error_script(url.error()));

  InvokeRequest invoke{
      .cmd = std::move(message->cmd),
      .callback = message->callback,
      .error = message->error,
      .url = std::move(*url),
      .body = std::move(message->payload),
      .headers = std::move(message->headers),
      .invoke_key = std::move(message->invoke_key),
      .document = std::move(message->document),
  };
  // The reply is bound to the calling document, so the call is admitted before it is made.
  shell::WebViewPtr webview = admit(invoke, std::move(found));
  if (!webview) return;
  Responder reply = posted_reply(queue_, webviews_, webview, invoke.cmd, invoke.callback,
                                 invoke.error, message->custom_protocol_ipc_blocked);
  route_(std::move(invoke), std::move(webview), std::move(reply));
}

shell::WebViewPtr InvokeChannel::admit(const InvokeRequest& request,
                                       shell::WebViewPtr webview) const {
  if (!invoke_keys_match(request.invoke_key, invoke_key_)) {
    report_key_mismatch();
    return nullptr;
  }
  // Only now, the key being right: a call without it begins no document. The call belongs to
  // the document that made it, which may be newer than the one the host has heard of, or gone:
  // whatever is evaluated on its behalf goes there and nowhere else.
  return shell::calling_document(std::move(webview), request.document);
}

void InvokeChannel::dispatch(InvokeRequest request, shell::WebViewPtr webview,
                             Responder respond) const {
  webview = admit(request, std::move(webview));
  // A refused call, or one whose document is gone, is dropped: `respond` goes unanswered.
  if (!webview) return;
  route_(std::move(request), std::move(webview), std::move(respond));
}

shell::WebViewHandlers InvokeChannel::handlers(std::string label) {
  shell::WebViewHandlers handlers;
  handlers.schemes.emplace_back(
      "ipc", [this, label](shell::SchemeRequest request, shell::SchemeResponder respond) {
        handle_scheme_request(label, std::move(request), std::move(respond));
      });
  handlers.scheme_head_checks.emplace_back(
      "ipc", [this](const shell::SchemeRequest& head) { return check_scheme_head(head); });
  handlers.posted_message = [this, label](const std::string& document_url, std::string text) {
    handle_posted_message(label, document_url, std::move(text));
  };
  // What the calls of the old documents parked is not for the new one.
  handlers.new_document = [this, label] { forget_webview(label); };
  return handlers;
}

InvokeResponse InvokeChannel::fetch(const InvokeRequest& request, std::string_view label) const {
  return fetch_channel_data(*queue_, label, request.headers);
}

PageChannel InvokeChannel::page_channel(shell::WebViewPtr webview, std::uint32_t id) const {
  return PageChannel(queue_, webviews_, std::move(webview), id);
}

std::expected<PageChannel, std::string> InvokeChannel::decode_page_channel(
    const Invoke& invoke, std::string_view key) const {
  return bridge::decode_page_channel(invoke, key, queue_, webviews_);
}

void InvokeChannel::forget_webview(std::string_view label) {
  queue_->forget(label);
}

}  // namespace lumerik::bridge
