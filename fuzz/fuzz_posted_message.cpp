// Arbitrary posted messages through the invoke channel: a message that parses and carries the
// key reaches routing once and is settled by exactly one script; one that does not parse gets
// exactly one console-error script; a wrong key gets nothing. Nothing crashes.
//
// Input: one flag byte, the document URL up to the first newline, then the message text.
// Flag bits 0-2 choose the fake router's answer and its size.

#include <boost/json/string.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/channel/invoke_channel.h"
#include "bridge/channel/posted_message.h"
#include "fuzz/fuzz_support.h"
#include "shell/headless/webview.h"

using namespace lumerik;

namespace {

using lumerik::fuzz::check;

constexpr std::string_view invoke_key = "0123456789abcdefghij";

bridge::InvokeResponse answer_for(std::uint8_t flags, const bridge::InvokeRequest& request) {
  const std::size_t large = (flags & 4) ? 9000 : 10;
  switch (flags & 3) {
    case 0:
      return bridge::OkJson{"[" + std::string(large, ' ') + "]"};
    case 1:
      return bridge::OkBytes{std::string(large, '\xff')};
    case 2:
      return bridge::OkJson{std::string(std::get<bridge::JsonText>(request.body).text())};
    default:
      return bridge::Err{boost::json::string(request.cmd)};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t newline = rest.find('\n');
  const std::string url(rest.substr(0, newline));
  const std::string text(newline == std::string_view::npos ? "" : rest.substr(newline + 1));

  shell::WebViewRegistry registry;
  int routed = 0;
  bridge::InvokeChannel channel(
      std::string(invoke_key), registry,
      [&](bridge::InvokeRequest request, shell::WebViewPtr, bridge::Responder respond) {
        ++routed;
        respond(answer_for(flags, request));
      });
  auto webview =
      std::make_shared<shell::headless::HeadlessWebView>("main", "main", channel.handlers("main"));
  registry.add(webview);

  const auto message = bridge::parse_posted_message(text);
  const bool usable = message && bridge::parse_document_url(url);
  const bool key_matches = message && message->invoke_key == invoke_key;

  webview->post_message(url, text);
  const auto scripts = webview->scripts();
  if (!usable) {
    check(routed == 0, "an unusable message was routed");
    check(scripts.size() == 1 && scripts[0].starts_with("console.error("),
          "an unusable message did not give one console error");
  } else {
    check(routed == (key_matches ? 1 : 0), "routing does not follow the key");
    check(scripts.size() == (key_matches ? 1u : 0u), "not exactly one reply script");
  }
  // Parked bodies can be collected by the page exactly once.
  if (const std::size_t pending = channel.data_queue()->pending("main")) {
    check(pending == 1, "more than one body parked for one call");
    bridge::InvokeRequest fetch = {.cmd = "",
                                   .callback = 0,
                                   .error = 0,
                                   .url = {},
                                   .body = bridge::Bytes(),
                                   .headers = {{"Shell-Channel-Id", "0"}},
                                   .invoke_key = {}};
    check(!std::holds_alternative<bridge::Err>(channel.fetch(fetch, "main")), "parked body lost");
    check(std::holds_alternative<bridge::Err>(channel.fetch(fetch, "main")), "fetched twice");
  }
  return 0;
}
