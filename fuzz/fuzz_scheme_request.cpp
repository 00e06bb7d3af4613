// Arbitrary IPC scheme requests through the invoke channel: every request is answered exactly
// once, except one whose invoke key does not match, which is never answered; nothing crashes.
//
// Input: one flag byte, then lines: the URI, header lines "name: value" up to an empty line,
// and the body. Flag bits: 0-1 method (POST, OPTIONS, GET, the first URI line as method),
// 2 web view registered, 3-4 what the fake router answers (JSON, bytes, error, a large parked
// body via the fetch command), 5-7 zero means the presented key is left as the input has it,
// otherwise it is replaced by the process key.

#include <boost/json/string.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/channel/callback_scripts.h"
#include "bridge/channel/invoke_channel.h"
#include "bridge/channel/scheme_request.h"
#include "fuzz/fuzz_support.h"
#include "shell/headless/webview.h"

using namespace lumerik;

namespace {

using lumerik::fuzz::check;

constexpr std::string_view invoke_key = "0123456789abcdefghij";

std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  shell::SchemeRequest request;
  const char* methods[] = {"POST", "OPTIONS", "GET"};
  request.uri = std::string(next_line(rest));
  request.method = (flags & 3) == 3 ? request.uri : methods[flags & 3];
  for (std::string_view line = next_line(rest); !line.empty(); line = next_line(rest)) {
    const std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.add(std::string(line.substr(0, colon)), std::string(value));
  }
  request.body = std::string(rest);
  if (flags >> 5) request.headers.set("Shell-Invoke-Key", std::string(invoke_key));

  shell::WebViewRegistry registry;
  int routed = 0;
  const int answer_kind = (flags >> 3) & 3;
  bridge::InvokeChannel* channel_ptr = nullptr;
  bridge::InvokeChannel channel(
      std::string(invoke_key), registry,
      [&](bridge::InvokeRequest invoke, shell::WebViewPtr webview, bridge::Responder respond) {
        ++routed;
        switch (answer_kind) {
          case 0:
            return respond(bridge::OkJson{"[1]"});
          case 1:
            return respond(bridge::OkBytes{std::get_if<bridge::Bytes>(&invoke.body)
                                               ? std::get<bridge::Bytes>(invoke.body)
                                               : "x"});
          case 2:
            return respond(bridge::Err{boost::json::string(invoke.cmd)});
          default:
            channel_ptr->data_queue()->store(webview->label(), bridge::OkBytes{invoke.cmd});
            invoke.headers.set(bridge::channel_id_header, "0");
            return respond(channel_ptr->fetch(invoke, webview->label()));
        }
      });
  channel_ptr = &channel;
  auto webview =
      std::make_shared<shell::headless::HeadlessWebView>("main", "main", channel.handlers("main"));
  if (flags & 4) registry.add(webview);

  // What the channel should do, worked out independently.
  shell::SchemeRequest copy = request;
  const auto parsed = bridge::parse_scheme_request(copy);
  const bool reaches_dispatch = request.method == "POST" && (flags & 4) && parsed;
  const bool key_matches = parsed && parsed->invoke_key == invoke_key;

  auto record = webview->send_scheme_request("ipc", std::move(request));
  const int answers = record->answers();
  check(answers <= 1, "answered more than once");
  if (reaches_dispatch) {
    check(routed == (key_matches ? 1 : 0), "routing does not follow the key");
    check(answers == (key_matches ? 1 : 0), "a dispatched request was (not) answered");
  } else {
    check(routed == 0, "a refused request was routed");
    check(answers == 1, "a refused request was not answered");
  }
  if (answers == 1) {
    const auto response = record->wait(std::chrono::milliseconds(0));
    check(response->headers.find("Access-Control-Allow-Origin") == "*", "no CORS header");
    check(response->headers.find("Access-Control-Expose-Headers") == "Shell-Response",
          "no expose header");
  }
  check(webview->scripts().empty(), "the scheme route evaluated a script");
  return 0;
}
