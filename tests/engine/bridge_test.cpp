// The page bridge on the real engine: large replies on both routes, the invoke key kept from
// page code, the init scripts in a cross-site frame and the access decision for it, events
// between page and host, and the file commands as a page uses them.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/engine_host.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;
using boost::json::array;
using boost::json::object;
using tests::fill;
using tests::json_string;
using tests::LoopbackServer;
using tests::read_file;

// Helpers that every page below starts with.
constexpr std::string_view page_prelude = R"js(
  const bridge = window.__SHELL_INTERNALS__;
  const invoke = bridge.invoke;
  const settle = (p) => p.then((v) => ['ok', v], (e) => ['error', String(e)]);
  const done = (r) => fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
  const waitFor = (test, ms = 15000) => new Promise((go, fail) => {
    const start = Date.now();
    (function poll() {
      if (test()) go();
      else if (Date.now() - start > ms) fail(new Error('timed out'));
      else setTimeout(poll, 10);
    })();
  });
  // 32-bit FNV-1a over a sequence of byte values.
  const fnv = (bytes) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
    return h;
  };
  const digest = (bytes) => [bytes.length, fnv(bytes)];
)js";

// A policy that refuses the page's requests to the host's scheme, so that its invokes fall back
// to posted messages.
constexpr std::string_view scheme_blocked =
    R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">)";

std::string page(std::string_view head, std::string_view script) {
  return std::string(head) + "<script>" + std::string(page_prelude) + std::string(script) +
         "</script>";
}

std::uint32_t fnv(std::string_view bytes) {
  std::uint32_t h = 0x811c9dc5;
  for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

array digest(std::string_view bytes) { return array{bytes.size(), fnv(bytes)}; }

// Bytes of every value, in an order without a pattern.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return out;
}

// UTF-8 text with everything that the JSON text and the script text around it must escape or
// keep: quotes of both kinds, backslashes, line ends, control characters, U+0000, the line and
// paragraph separators, characters of two to four bytes.
std::string awkward_text(std::size_t at_least) {
  const std::string pieces[] = {
      "Kapitel \"1\": ",       "it's ",       "C:\\Users\\\\x ", "\n",    "\r\n",       "\t",
      std::string("\0", 1),    "\x01\x1f\x7f", "gr\xc3\xbc\xc3\x9f""e ", "\xe2\x82\xac",
      "\xf0\x9d\x84\x9e",      "\xe2\x80\xa8", "\xe2\x80\xa9",     "</script>", "${x} ", "' + '",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < at_least; ++i) out += pieces[(i * 7) % std::size(pieces)];
  return out;
}

// ---- large replies -------------------------------------------------------------------------

// Whether the page's requests to the host's scheme are blocked.
class LargeReplies : public tests::EngineHost, public ::testing::WithParamInterface<bool> {};

// Replies of several MiB reach the page intact: on the scheme route as they are; with the scheme
// blocked, as callback scripts. A posted message that lets the host use the response channel
// (sent by hand here: the page's own transport only posts once the scheme failed) has its reply
// parked and fetched with the channel's fetch command, once.
TEST_P(LargeReplies, ArriveIntactOnEveryRoute) {
  const bool blocked = GetParam();
  ChromiumHost host(options_);
  LoopbackServer server;
  const std::string bytes = noise(2 << 20);
  const std::string text = awkward_text(2 << 20);
  const auto bin = folder_ / "large.bin";
  const auto txt = folder_ / "large.txt";
  tests::write_file(bin, bytes);
  tests::write_file(txt, text);
  // Which way each call went, seen by page code that wraps the two transports.
  const std::string script = R"js(
    const routes = [];
    const pageFetch = window.fetch;
    window.fetch = function (url, init) {
      const u = String(url);
      if (u.startsWith('http://ipc.localhost/'))
        routes.push(['scheme', decodeURIComponent(u.slice(21)),
                     new Headers(init.headers).get('Shell-Channel-Id')]);
      return pageFetch.apply(this, arguments);
    };
    const webview = window.chrome.webview;
    Object.defineProperty(window, 'chrome', {configurable: true, value: {webview: {
      postMessage(text) {
        const m = JSON.parse(text);
        const options = m.options || {};
        routes.push(['posted', m.cmd, (options.headers || {})['Shell-Channel-Id'] || null,
                     options.customProtocolIpcBlocked === true]);
        webview.postMessage(text);
      }}}});
    const byHand = (cmd, payload) => new Promise((resolve, reject) => {
      const callback = bridge.transformCallback(resolve, true);
      const error = bridge.transformCallback(reject, true);
      window.ipc.postMessage(JSON.stringify(
          {cmd, callback, error, payload, options: {}, __SHELL_INVOKE_KEY__: $KEY$}));
    });
    (async () => {
      const r = {};
      const bytes = (v) => [Array.isArray(v), digest(v)];
      r.bytes = await settle(invoke('read_file_bytes', {path: $BIN$}).then(bytes));
      r.text = await settle(invoke('read_file_text', {path: $TXT$}).then(
          (v) => [typeof v, digest(new TextEncoder().encode(v))]));
      r.parked = await settle(byHand('read_file_bytes', {path: $BIN$}).then(bytes));
      r.routes = routes.slice();
      r.again = await settle(
          invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': '0'}}));
      done(r);
    })();
  )js";
  // The page learns the key from the test only to post by hand.
  server.page("/", page(blocked ? scheme_blocked : "",
                        fill(script, {{"$KEY$", json_string(invoke_key())},
                                      {"$BIN$", json_string(bin.string())},
                                      {"$TXT$", json_string(txt.string())}})));
  const auto got = run_for_results(host, server, 90s);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("bytes"), (array{"ok", array{true, digest(bytes)}}));
  EXPECT_EQ(got.at("text"), (array{"ok", array{"string", digest(text)}}));
  EXPECT_EQ(got.at("parked"), (array{"ok", array{true, digest(bytes)}}));
  const std::string fetch = "plugin:__SHELL_CHANNEL__|fetch";
  const array routes =
      blocked ? array{array{"scheme", "read_file_bytes", nullptr},
                      array{"posted", "read_file_bytes", nullptr, true},
                      array{"posted", "read_file_text", nullptr, true},
                      array{"posted", "read_file_bytes", nullptr, false},
                      array{"posted", fetch, "0", true}}
              : array{array{"scheme", "read_file_bytes", nullptr},
                      array{"scheme", "read_file_text", nullptr},
                      array{"posted", "read_file_bytes", nullptr, false},
                      array{"scheme", fetch, "0"}};
  EXPECT_EQ(got.at("routes"), routes) << boost::json::serialize(got.at("routes"));
  // Each parked body is fetched once.
  EXPECT_EQ(got.at("again"), (array{"error", "data not found"}));
}

INSTANTIATE_TEST_SUITE_P(Route, LargeReplies, ::testing::Values(false, true),
                         [](const auto& case_info) {
                           return case_info.param ? "SchemeBlocked" : "Scheme";
                         });

}  // namespace
}  // namespace lumerik::shell::chromium
