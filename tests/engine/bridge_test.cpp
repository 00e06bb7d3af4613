// The page bridge on the real engine: large replies on both routes, the invoke key kept from
// page code, the init scripts in a cross-site frame and the access decision for it, events
// between page and host, and the file commands as a page uses them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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

using BridgeTest = tests::EngineHost;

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

array digest(std::string_view bytes) {
  return array{bytes.size(), fnv(bytes)};
}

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
      "Kapitel \"1\": ",
      "it's ",
      "C:\\Users\\\\x ",
      "\n",
      "\r\n",
      "\t",
      std::string("\0", 1),
      "\x01\x1f\x7f",
      "gr\xc3\xbc\xc3\x9f"
      "e ",
      "\xe2\x82\xac",
      "\xf0\x9d\x84\x9e",
      "\xe2\x80\xa8",
      "\xe2\x80\xa9",
      "</script>",
      "${x} ",
      "' + '",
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
  ChromiumBackend host(options_);
  LoopbackServer server;
  const std::string bytes = noise(2 << 20);
  const std::string text = awkward_text(2 << 20);
  const auto bin = folder_ / "large.bin";
  const auto txt = folder_ / "large.txt";
  tests::write_file(bin, bytes);
  tests::write_file(txt, text);
  // Which way the calls went, as the page can see it: the bridge's transport keeps what it
  // uses from page code, so the page lists the requests it made to the host's scheme (resource
  // timing) and the warning of a transport that fell back to posted messages.
  const std::string script = R"js(
    const fallbacks = [];
    const warn = console.warn;
    console.warn = (...a) => { fallbacks.push(String(a[0])); warn(...a); };
    const schemeRequests = () => performance.getEntriesByType('resource')
        .map((e) => e.name)
        .filter((name) => name.startsWith('http://ipc.localhost/'))
        .map((name) => decodeURIComponent(name.slice(21)));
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
      r.routes = [schemeRequests(), fallbacks.slice()];
      r.again = await settle(
          invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': '0'}}));
      // Several parked at once, beside calls of the page's own: each reply finds its caller.
      const files = [$PART0$, $PART1$, $PART2$];
      r.together = await Promise.all([
          ...files.map((path) => settle(byHand('read_file_bytes', {path}).then(bytes))),
          ...files.map((path) => settle(invoke('read_file_bytes', {path}).then(bytes)))]);
      done(r);
    })();
  )js";
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto path = folder_ / ("part" + std::to_string(i));
    parts.emplace_back(path.string(), bytes.substr(i * 7, 9000 + i * 15000));
    tests::write_file(path, parts.back().second);
  }
  // The page learns the key from the test only to post by hand.
  server.page("/", page(blocked ? scheme_blocked : "",
                        fill(script, {{"$KEY$", json_string(invoke_key())},
                                      {"$BIN$", json_string(bin.string())},
                                      {"$TXT$", json_string(txt.string())},
                                      {"$PART0$", json_string(parts[0].first)},
                                      {"$PART1$", json_string(parts[1].first)},
                                      {"$PART2$", json_string(parts[2].first)}})));
  const auto got = run_for_results(host, server, 90s);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("bytes"), (array{"ok", array{true, digest(bytes)}}));
  EXPECT_EQ(got.at("text"), (array{"ok", array{"string", digest(text)}}));
  EXPECT_EQ(got.at("parked"), (array{"ok", array{true, digest(bytes)}}));
  const std::string fetch = "plugin:__SHELL_CHANNEL__|fetch";
  // Blocked, no request to the scheme leaves the page (the first call falls back, and every
  // later one, the fetch of the parked body included, is posted); else every call but the one
  // posted by hand goes by the scheme, and so does the fetch of that call's parked body.
  const std::string fallback =
      "IPC custom protocol failed, Shell will now use the postMessage interface instead";
  const array routes = blocked ? array{array{}, array{fallback}}
                               : array{array{"read_file_bytes", "read_file_text", fetch}, array{}};
  EXPECT_EQ(got.at("routes"), routes) << boost::json::serialize(got.at("routes"));
  // Each parked body is fetched once.
  EXPECT_EQ(got.at("again"), (array{"error", "data not found"}));
  array together;
  for (int twice = 0; twice < 2; ++twice)
    for (const auto& [path, content] : parts)
      together.push_back(array{"ok", array{true, digest(content)}});
  EXPECT_EQ(got.at("together"), together);
}

INSTANTIATE_TEST_SUITE_P(Route, LargeReplies, ::testing::Values(false, true),
                         [](const auto& case_info) {
                           return case_info.param ? "SchemeBlocked" : "Scheme";
                         });

// ---- bodies of every size -----------------------------------------------------------------

// Requests and answers of the scheme cross the host's loopback server intact at every size: a
// request without a body, request bodies on either side of the server's 64 KiB reads, answers
// of 0 bytes up to past 1 MiB, and 64 MiB of awkward UTF-8 text read, saved back and read as
// bytes. Every call goes by the scheme, through the server; the server's port is closed once
// the host is gone.
TEST_F(BridgeTest, BodiesOfEverySizeCrossTheSchemeIntactAndItsServerEndsWithTheHost) {
  const std::string big = awkward_text(64 << 20);
  const auto big_file = folder_ / "big.txt";
  tests::write_file(big_file, big);
  const std::vector<std::size_t> reply_sizes = {0, 1, 65535, 65536, 65537, (1 << 20) + 1};
  array replies_expected, replies_paths;
  for (std::size_t size : reply_sizes) {
    const auto path = folder_ / ("reply" + std::to_string(size));
    const std::string bytes = noise(size);
    tests::write_file(path, bytes);
    replies_paths.push_back(boost::json::string(path.string()));
    replies_expected.push_back(array{"ok", digest(bytes)});
  }
  const std::vector<std::size_t> request_sizes = {65535, 65536, 65537};
  const std::string script = R"js(
    const fallbacks = [];
    const warn = console.warn;
    console.warn = (...a) => { fallbacks.push(String(a[0])); warn(...a); };
    (async () => {
      const r = {};
      // A request with no body at all: raw, so no JSON text stands in for it.
      r.empty = await fetch('http://ipc.localhost/plugin%3Aapp%7Cversion', {method: 'POST',
          body: new Uint8Array(0),
          headers: {'Shell-Invoke-Key': $KEY$, 'Shell-Callback': '1', 'Shell-Error': '2'}})
        .then(async (response) => [response.status, response.headers.get('Shell-Response'),
                                   typeof await response.json()], (e) => String(e));
      r.replies = [];
      for (const path of $REPLIES$)
        r.replies.push(await settle(invoke('read_file_bytes', {path}).then(
            (v) => digest(new Uint8Array(v)))));
      // Request bodies of exactly these sizes: the JSON text of save's arguments.
      r.requests = [];
      for (const size of [65535, 65536, 65537]) {
        const path = $FOLDER$ + '/request' + size;
        const content = 'a'.repeat(size - JSON.stringify({path, content: ''}).length);
        r.requests.push(await settle(invoke('save_file_text', {path, content})));
      }
      const text = await invoke('read_file_text', {path: $BIG$});
      r.big_length = text.length;
      r.big_saved = await settle(invoke('save_file_text', {path: $BIG$ + '.back', content: text}));
      r.big_bytes = await settle(invoke('read_file_bytes', {path: $BIG$}).then(
          (v) => digest(new Uint8Array(v))));
      r.scheme_requests = performance.getEntriesByType('resource')
          .filter((e) => e.name.startsWith('http://ipc.localhost/')).length;
      r.fallbacks = fallbacks;
      done(r);
    })();
  )js";
  std::atomic<unsigned short> port = 0;
  std::atomic<std::size_t> handed_on = 0;
  {
    ChromiumBackend host(options_);
    LoopbackServer server;
    server.page("/", page("", fill(script, {{"$KEY$", json_string(invoke_key())},
                                            {"$REPLIES$", boost::json::serialize(replies_paths)},
                                            {"$FOLDER$", json_string(folder_.string())},
                                            {"$BIG$", json_string(big_file.string())}})));
    const auto got = run_for_results(host, server, 240s, [&](const std::string& path) {
      if (!path.starts_with("/done/")) return;
      // The page asks only while the browser, and so the server, is there.
      if (const auto* listener = host.browser() ? host.browser()->listener() : nullptr) {
        port = listener->port();
        handed_on = listener->requests();
      }
    });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.at("empty"), (array{200, "ok", "string"}));
    EXPECT_EQ(got.at("replies"), replies_expected);
    for (std::size_t i = 0; i < request_sizes.size(); ++i) {
      const auto path = folder_ / ("request" + std::to_string(request_sizes[i]));
      EXPECT_EQ(got.at("requests").as_array().at(i),
                (array{"ok", "Successfully saved text to " + path.string()}));
      // {"path":"<path>","content":"<content>"} with a path that needs no escape.
      EXPECT_EQ(read_file(path.string()),
                std::string(request_sizes[i] - 24 - path.string().size(), 'a'));
    }
    EXPECT_EQ(got.at("big_saved"),
              (array{"ok", "Successfully saved text to " + big_file.string() + ".back"}));
    EXPECT_TRUE(read_file(big_file.string() + ".back") == big);
    EXPECT_EQ(got.at("big_bytes"), (array{"ok", digest(big)}));
    // Every call by the scheme: 1 raw, 6 replies, 3 saves, read, save back, read as bytes.
    EXPECT_EQ(got.at("scheme_requests"), 13);
    EXPECT_EQ(got.at("fallbacks"), array{});
    EXPECT_GE(handed_on.load(), 13u);
    ASSERT_NE(port.load(), 0);
  }
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::address_v4::loopback(), port.load()}, ec);
  EXPECT_EQ(ec, boost::asio::error::connection_refused);
}

// ---- the invoke key ------------------------------------------------------------------------

// Page code finds the key nowhere: not in a global, not in the bridge object, not in the source
// text of any function that the init scripts leave reachable. Calls that present no key or a
// wrong one do nothing: without the header the scheme answers with the parse failure; with a
// wrong key neither route ever answers, and the host's one line about it names neither key.
TEST_F(BridgeTest, TheInvokeKeyStaysHiddenAndForgedCallsAreRefused) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  const std::string key = invoke_key();
  auto file = [&](const std::string& name) { return (folder_ / name).string(); };
  const std::string script = R"js(
    const texts = [];
    const text = (v) => typeof v === 'function' ? Function.prototype.toString.call(v)
        : typeof v === 'string' ? v : JSON.stringify(v) ?? String(v);
    const add = (where, v) => { try { texts.push([where, text(v)]); } catch (e) {} };
    for (const name of Object.getOwnPropertyNames(window)) {
      let v;
      try { v = window[name]; } catch (e) { continue; }
      if (typeof v === 'string' || typeof v === 'function') add(name, v);
    }
    for (const name of Reflect.ownKeys(bridge)) add('bridge.' + String(name), bridge[name]);
    for (const [name, v] of Object.entries(bridge.plugins)) add('plugins.' + name, v);
    add('ipc.postMessage', window.ipc.postMessage);
    add('chrome.webview.postMessage', window.chrome.webview.postMessage);
    add('unregisterListener', window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener);
    add('document', document.documentElement.outerHTML);
    const r = {texts, named: ['__SHELL_INVOKE_KEY__' in window, '__SHELL_INVOKE_KEY__' in bridge]};

    const errors = [];
    const consoleError = console.error;
    console.error = (...args) => { errors.push(args.map(String).join(' ')); consoleError(...args); };
    const within = (p, ms) => Promise.race([p, new Promise((go) => setTimeout(() => go('pending'), ms))]);
    const post = (path, key) => fetch('http://ipc.localhost/save_file_text', {
      method: 'POST',
      body: JSON.stringify({path, content: 'forged'}),
      headers: Object.assign({'Content-Type': 'application/json', 'Shell-Callback': '1',
                              'Shell-Error': '2'}, key === undefined ? {} : {'Shell-Invoke-Key': key})});
    const postMessage = (path, key) => new Promise((resolve, reject) => {
      const callback = bridge.transformCallback(resolve, true);
      const error = bridge.transformCallback(reject, true);
      const message = {cmd: 'save_file_text', callback, error, payload: {path, content: 'forged'}};
      if (key !== undefined) message.__SHELL_INVOKE_KEY__ = key;
      window.ipc.postMessage(JSON.stringify(message));
    });
    (async () => {
      r.genuine = await settle(invoke('save_file_text', {path: $GENUINE$, content: 'genuine'}));
      r.scheme_without = await post($SCHEME_WITHOUT$).then(
          async (response) => [response.status, await response.text()]);
      // The listener closes a refused connection after a moment: the fetch waits, then fails.
      r.scheme_wrong = await within(post($SCHEME_WRONG$, 'x'.repeat(20)).then(
          (response) => response.status, () => 'closed'), 1500);
      r.posted_wrong = await within(settle(postMessage($POSTED_WRONG$, 'x'.repeat(20))), 1500);
      r.posted_without = await within(settle(postMessage($POSTED_WITHOUT$)), 1500);
      r.errors = errors;
      done(r);
    })();
  )js";
  server.page("/", page("", fill(script, {{"$GENUINE$", json_string(file("genuine.txt"))},
                                          {"$SCHEME_WITHOUT$", json_string(file("a.txt"))},
                                          {"$SCHEME_WRONG$", json_string(file("b.txt"))},
                                          {"$POSTED_WRONG$", json_string(file("c.txt"))},
                                          {"$POSTED_WITHOUT$", json_string(file("d.txt"))}})));
  ::testing::internal::CaptureStderr();
  const auto got = run_for_results(host, server);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(got.empty());

  // The search below reads the invoke script's own function text, so it would see a key there.
  bool saw_transport = false;
  for (const auto& entry : got.at("texts").as_array()) {
    const auto& where = entry.as_array().at(0).as_string();
    const auto& text = entry.as_array().at(1).as_string();
    EXPECT_EQ(std::string_view(text).find(key), std::string_view::npos) << "in " << where;
    saw_transport =
        saw_transport || std::string_view(text).find("Shell-Invoke-Key") != std::string_view::npos;
  }
  EXPECT_TRUE(saw_transport);
  EXPECT_EQ(got.at("named"), (array{false, false}));

  EXPECT_EQ(got.at("genuine"), (array{"ok", "Successfully saved text to " + file("genuine.txt")}));
  EXPECT_EQ(read_file(file("genuine.txt")), "genuine");
  EXPECT_EQ(got.at("scheme_without"), (array{500, "missing Shell-Invoke-Key header"}));
  EXPECT_TRUE(got.at("scheme_wrong") == "pending" || got.at("scheme_wrong") == "closed")
      << got.at("scheme_wrong");
  EXPECT_EQ(got.at("posted_wrong"), "pending");
  EXPECT_EQ(got.at("posted_without"), "pending");
  EXPECT_EQ(got.at("errors"), (array{"invalid IPC message: missing field `__SHELL_INVOKE_KEY__`"}));
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    EXPECT_FALSE(std::filesystem::exists(folder_ / name)) << name;
  // One line for each call with a wrong key, and no key in the log.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("invoke key mismatch", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_EQ(log.find(key), std::string::npos);
  EXPECT_EQ(log.find("xxxxxxxxxxxxxxxxxxxx"), std::string::npos);
}

// ---- frames --------------------------------------------------------------------------------

// The bridge is set up in every frame, a cross-site one too (127.0.0.1 and localhost are two
// sites, so that frame has a process of its own). A frame of the application's own origin may
// call what the top document may; one of another origin is refused every granted command, by
// the access decision and with its text. That includes the channel's fetch command: a body
// parked for the page before the frames load (once the host has the page's document: what was
// parked before is not for it) is still there for the page once the remote frame has asked for
// it.
TEST_F(BridgeTest, FramesGetTheBridgeAndARemoteFrameIsRefusedByAccessControl) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  const std::string file = (folder_ / "from").string();
  server.page("/", page("", R"js(
    const results = {};
    addEventListener('message', async (e) => {
      results[e.data.name] = Object.assign(e.data.r, {origin: e.origin});
      if (!('remote' in results && 'local' in results)) return;
      results.parked = await settle(
          invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': '0'}}));
      done(results);
    });
  )js") + "<iframe src='http://localhost:PORT/frame?remote'></iframe>"
          "<iframe src='/frame?local'></iframe>");
  server.page("/frame", page("", fill(R"js(
    const name = location.search.slice(1);
    const r = {
      bridge: typeof bridge.invoke,
      shell: window.isShell,
      metadata: bridge.metadata,
      pattern: bridge.__SHELL_PATTERN__,
      events: typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener,
      listeners: typeof window.__internal_unstable_listeners_function_id__,
      path: Object.keys(bridge.plugins.path || {}),
      ipc: typeof window.ipc.postMessage,
    };
    (async () => {
      r.title = await settle(invoke('plugin:window|title'));
      r.save = await settle(invoke('save_file_text', {path: $FILE$ + '.' + name, content: name}));
      r.read = await settle(invoke('read_file_text', {path: $FILE$ + '.local'}));
      // The remote frame asks for the page's body; the local one for an id with nothing parked.
      const id = name === 'remote' ? '0' : '1';
      r.fetch = await settle(
          invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': id}}));
      parent.postMessage({name, r}, '*');
    })();
  )js",
                                      {{"$FILE$", json_string(file)}})));
  // Parked under data id 0 before the first frame is served, so before any frame can call, and
  // once the host has the page's document, which it learns after the page was requested.
  std::atomic<shell::DocumentId> requested = 0;
  std::atomic<bool> parked = false;
  const auto got = run_for_results(host, server, 60s, [&](const std::string& path) {
    if (path == "/") {
      with_manager(host, [&](app::AppManager& manager) { requested = main_document(manager); });
    } else if (path.starts_with("/frame") && !parked.exchange(true)) {
      EXPECT_TRUE(wait_on_host(host, [&](app::AppManager& manager) {
        if (main_document(manager) <= requested) return false;
        manager.channel().data_queue()->store("main", bridge::OkJson{R"("the page's body")"});
        return true;
      }));
    }
  });
  ASSERT_FALSE(got.empty());
  const std::string port = std::to_string(server.port());
  const app::Config config = app::compiled_config();
  for (const char* name : {"remote", "local"}) {
    SCOPED_TRACE(name);
    const auto& frame = got.at(name).as_object();
    const std::string origin = std::string_view(name) == "remote" ? "http://localhost:" + port
                                                                  : "http://127.0.0.1:" + port;
    EXPECT_EQ(frame.at("origin"), boost::json::string(origin));
    EXPECT_EQ(frame.at("bridge"), "function");
    EXPECT_EQ(frame.at("shell"), true);
    EXPECT_EQ(frame.at("metadata"), (object{{"currentWindow", object{{"label", "main"}}},
                                            {"currentWebview", object{{"label", "main"}}}}));
    EXPECT_EQ(frame.at("pattern"), (object{{"pattern", "brownfield"}}));
    EXPECT_EQ(frame.at("events"), "function");
    EXPECT_EQ(frame.at("listeners"), "function");
    EXPECT_EQ(frame.at("path"), (array{"sep", "delimiter"}));
    EXPECT_EQ(frame.at("ipc"), "function");
  }
  const auto& local = got.at("local").as_object();
  EXPECT_EQ(local.at("title"), (array{"ok", boost::json::string(config.windows.at(0).title)}));
  EXPECT_EQ(local.at("save"), (array{"ok", "Successfully saved text to " + file + ".local"}));
  const auto& remote = got.at("remote").as_object();
  EXPECT_EQ(remote.at("title"), (array{"error", "Command plugin:window|title not allowed by ACL"}));
  EXPECT_EQ(remote.at("save"), (array{"error", "Command save_file_text not allowed by ACL"}));
  EXPECT_EQ(remote.at("read"), (array{"error", "Command read_file_text not allowed by ACL"}));
  EXPECT_EQ(remote.at("fetch"),
            (array{"error", "Command plugin:__SHELL_CHANNEL__|fetch not allowed by ACL"}));
  EXPECT_EQ(local.at("fetch"), (array{"error", "data not found"}));
  EXPECT_EQ(got.at("parked"), (array{"ok", "the page's body"}));
  EXPECT_EQ(read_file(file + ".local"), "local");
  EXPECT_FALSE(std::filesystem::exists(file + ".remote"));
}

// ---- events --------------------------------------------------------------------------------

// A page listens with every kind of target, emits to all and to targets, unlistens; the host
// emits to the page, and the window's own resize reaches a window listener. Each step ends
// with a marker event: scripts run in the order the host queued them, so what the step
// delivered has arrived by the time its marker does.
// The page navigates in place: the new document defines the listener registry itself, as any
// page may, and sees no event meant for the old document's listener and cannot fetch the body
// parked for the old document. Each document calls only once the host has it (/ready).
TEST_F(BridgeTest, ADocumentThatNavigatesAwayTakesItsListenersAndBodiesWithIt) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", page("", R"js(
    (async () => {
      await fetch('/ready');
      await invoke('plugin:event|listen',
                   {event: 'probe', target: {kind: 'Any'}, handler: bridge.transformCallback(() => {})});
      await fetch('/parked');
      // Answered on the host's thread after the body was parked there.
      await invoke('plugin:app|name');
      location.href = '/second';
    })();
  )js"));
  server.page("/second", page("", R"js(
    const seen = [];
    const registry = Object.create(null);
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', {
      value: new Proxy(registry, {get: (target, name) => { seen.push(String(name)); return target[name]; }}),
    });
    const r = {};
    (async () => {
      await fetch('/ready');
      r.fetch = await settle(
          invoke('plugin:__SHELL_CHANNEL__|fetch', null, {headers: {'Shell-Channel-Id': '0'}}));
      await invoke('plugin:event|listen', {event: 'marker', target: {kind: 'Any'},
                   handler: bridge.transformCallback((e) => { r.seen = seen; r.marker = e.payload; done(r); })});
      fetch('/second/ready');
    })();
  )js"));
  // The document that the host has when a page is requested; each page's own comes after it.
  std::atomic<shell::DocumentId> requested = 0;
  const auto got = run_for_results(host, server, 60s, [&](const std::string& path) {
    if (path == "/" || path == "/second") {
      with_manager(host, [&](app::AppManager& manager) { requested = main_document(manager); });
    } else if (path == "/ready") {
      EXPECT_TRUE(wait_on_host(
          host, [&](app::AppManager& manager) { return main_document(manager) > requested; }));
    } else if (path == "/parked") {
      with_manager(host, [](app::AppManager& manager) {
        manager.channel().data_queue()->store("main", bridge::OkJson{R"("the old page's body")"});
      });
    } else if (path == "/second/ready") {
      // In this order on the host's thread: the probe, were it delivered, comes first.
      with_manager(host, [](app::AppManager& manager) {
        manager.events().emit("probe", R"("for the old page")");
        manager.events().emit("marker", "1");
      });
    }
  });
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("fetch"), (array{"error", "data not found"}));
  EXPECT_EQ(got.at("marker"), 1);
  const auto& seen = got.at("seen").as_array();
  EXPECT_NE(std::find(seen.begin(), seen.end(), boost::json::value("marker")), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), boost::json::value("probe")), seen.end())
      << boost::json::serialize(seen);
}

TEST_F(BridgeTest, EventsTravelBetweenThePageAndTheHost) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", page("", R"js(
    const got = [];
    let markers = 0;
    // Written down at once: every listener of one delivery is handed the same record, its id
    // set anew for each.
    const listen = (name, event, target) => invoke('plugin:event|listen', {event, target,
        handler: bridge.transformCallback((e) => got.push([name, JSON.stringify(e)]))});
    const step = async () => {
      const n = ++markers;
      await invoke('plugin:event|emit', {event: 'marker', payload: n});
      await waitFor(() => got.some(([name, e]) => name === 'marker' && JSON.parse(e).payload === n));
      // What each listener received, as the page sees it (key order included).
      return got.splice(0).filter(([name]) => name !== 'marker');
    };
    const main = (kind) => ({kind, label: 'main'});
    (async () => {
      const r = {};
      const ids = {};
      ids.marker = await listen('marker', 'marker', {kind: 'Any'});
      for (const [name, target] of [['any', {kind: 'Any'}], ['anyLabel', main('AnyLabel')],
                                    ['window', main('Window')], ['webview', main('Webview')],
                                    ['app', {kind: 'App'}]])
        ids[name] = await listen(name, 'note', target);
      r.ids = ids;
      await invoke('plugin:event|emit', {event: 'note', payload: {b: 1, a: {d: [1, 2], c: 'x'}}});
      r.emit = await step();
      await invoke('plugin:event|emit_to', {target: main('Window'), event: 'note', payload: 'w'});
      r.to_window = await step();
      await invoke('plugin:event|emit_to', {target: main('Webview'), event: 'note'});
      r.to_webview = await step();
      await invoke('plugin:event|emit_to', {target: {kind: 'App'}, event: 'note', payload: 1.5});
      r.to_app = await step();
      r.unlisten = await settle(invoke('plugin:event|unlisten', {event: 'note', eventId: ids.any}));
      window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('note', ids.any);
      await invoke('plugin:event|emit', {event: 'note', payload: null});
      r.after_unlisten = await step();
      await fetch('/host-emit');
      await waitFor(() => got.length >= 5);
      r.host = await step();
      r.bad_name = await settle(listen('bad', 'a b', {kind: 'Any'}));
      // The window's own event, to a window listener.
      await listen('resize', 'shell://resize', main('Window'));
      await invoke('plugin:window|internal_toggle_maximize');
      await waitFor(() => got.some(([name]) => name === 'resize'));
      const resized = JSON.parse(got.filter(([name]) => name === 'resize').pop()[1]);
      r.resize = [resized.event, resized.payload,
                  await invoke('plugin:window|inner_size')];
      done(r);
    })().catch((e) => done({failed: String(e)}));
  )js"));
  // The host emits to all, then to the main window, when the page asks for it.
  auto on_request = [&](const std::string& path) {
    if (path == "/host-emit")
      with_manager(host, [](app::AppManager& manager) {
        manager.events().emit("note", R"({"z":1,"a":[true,null]})");
        manager.events().emit_to_window("main", "note", R"("to the window")");
      });
  };
  const auto got = run_for_results(host, server, 60s, on_request);
  ASSERT_FALSE(got.empty());
  ASSERT_FALSE(got.contains("failed")) << got.at("failed");

  const auto& ids = got.at("ids").as_object();
  // One counter for every listen, so the ids follow each other.
  const auto first = ids.at("marker").to_number<std::int64_t>();
  std::int64_t next = first;
  for (const char* name : {"marker", "any", "anyLabel", "window", "webview", "app"})
    EXPECT_EQ(ids.at(name).to_number<std::int64_t>(), next++) << name;
  auto record = [&](const char* name, std::string_view payload) {
    return array{name, "{\"event\":\"note\",\"payload\":" + std::string(payload) + ",\"id\":" +
                           std::to_string(ids.at(name).to_number<std::int64_t>()) + "}"};
  };
  // Written anew by the host: the keys of a page's payload in ascending order, at every depth.
  const std::string sorted = R"({"a":{"c":"x","d":[1,2]},"b":1})";
  EXPECT_EQ(got.at("emit"),
            (array{record("any", sorted), record("anyLabel", sorted), record("window", sorted),
                   record("webview", sorted), record("app", sorted)}));
  EXPECT_EQ(got.at("to_window"), (array{record("any", "\"w\""), record("anyLabel", "\"w\""),
                                        record("window", "\"w\"")}));
  EXPECT_EQ(got.at("to_webview"),
            (array{record("any", "null"), record("anyLabel", "null"), record("webview", "null")}));
  EXPECT_EQ(got.at("to_app"), (array{record("any", "1.5"), record("app", "1.5")}));
  EXPECT_EQ(got.at("unlisten"), (array{"ok", nullptr}));
  EXPECT_EQ(got.at("after_unlisten"), (array{record("anyLabel", "null"), record("window", "null"),
                                             record("webview", "null"), record("app", "null")}));
  // The host's own payload text goes to the page as it is.
  const std::string host_payload = R"({"z":1,"a":[true,null]})";
  EXPECT_EQ(got.at("host"), (array{record("anyLabel", host_payload), record("window", host_payload),
                                   record("webview", host_payload), record("app", host_payload),
                                   record("window", "\"to the window\"")}));
  EXPECT_EQ(got.at("bad_name"),
            (array{"error",
                   "invalid args `event` for command `listen`: Event name must include "
                   "only alphanumeric characters, `-`, `/`, `:` and `_`."}));
  const auto& resize = got.at("resize").as_array();
  EXPECT_EQ(resize.at(0), "shell://resize");
  EXPECT_EQ(resize.at(1), resize.at(2));
}

// ---- file commands -------------------------------------------------------------------------

// Whether the page's requests to the host's scheme are blocked.
class FileCommands : public tests::EngineHost, public ::testing::WithParamInterface<bool> {};

// What a page saves it reads back, as text and as bytes, on either route: missing folders are
// made, bytes given as a typed array or as a long plain array go over as numbers, and each
// failure rejects with its text before anything is touched.
TEST_P(FileCommands, RoundTripFromAPageAndFailWithTheirTexts) {
  const bool blocked = GetParam();
  ChromiumBackend host(options_);
  LoopbackServer server;
  const std::string folder = folder_.string();
  const std::string notes = folder + "/new/deeper/notes.txt";
  const std::string bin = folder + "/all.bin";
  const std::string list = folder + "/list.bin";
  server.page("/", page(blocked ? scheme_blocked : "", fill(R"js(
    const text = 'Kapitel "1"\n\u00e9\u20ac\ud834\udd1e \\ it\'s \u0000 end';
    const utf8 = (s) => Array.from(new TextEncoder().encode(s));
    (async () => {
      const r = {};
      r.save_text = await settle(invoke('save_file_text', {path: $NOTES$, content: text}));
      r.read_text = await settle(invoke('read_file_text', {path: $NOTES$}).then((t) => t === text));
      r.read_text_bytes = await settle(invoke('read_file_bytes', {path: $NOTES$}).then(
          (b) => JSON.stringify(b) === JSON.stringify(utf8(text))));
      const all = Uint8Array.from({length: 256}, (_, i) => i);
      r.save_bytes = await settle(invoke('save_file_bytes', {path: $BIN$, data: all}));
      r.read_bytes = await settle(invoke('read_file_bytes', {path: $BIN$}).then(
          (b) => Array.isArray(b) && JSON.stringify(b) === JSON.stringify(Array.from(all))));
      r.not_utf8 = await settle(invoke('read_file_text', {path: $BIN$}));
      const long = Array.from({length: 3000}, (_, i) => (i * 7) & 255);
      r.save_list = await settle(invoke('save_file_bytes', {path: $LIST$, data: long}));
      r.bad_list = await settle(invoke('save_file_bytes', {path: $FOLDER$ + '/never/y.bin', data: long.concat(-1)}));
      r.bad_element = await settle(invoke('save_file_bytes', {path: $FOLDER$ + '/never/x.bin', data: [1, 256]}));
      r.bad_path = await settle(invoke('save_file_text', {path: 7, content: 'x'}));
      r.missing = await settle(invoke('read_file_text', {path: $FOLDER$ + '/none.txt'}));
      r.folder = await settle(invoke('save_file_text', {path: $FOLDER$, content: 'x'}));
      r.empty = await settle(invoke('save_file_bytes', {path: $BIN$, data: []}).then(
          () => invoke('read_file_bytes', {path: $BIN$})));
      done(r);
    })();
  )js",
                                                            {{"$NOTES$", json_string(notes)},
                                                             {"$BIN$", json_string(bin)},
                                                             {"$LIST$", json_string(list)},
                                                             {"$FOLDER$", json_string(folder)}})));
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.at("save_text"), (array{"ok", "Successfully saved text to " + notes}));
  EXPECT_EQ(got.at("read_text"), (array{"ok", true}));
  EXPECT_EQ(got.at("read_text_bytes"), (array{"ok", true}));
  EXPECT_EQ(read_file(notes),
            std::string("Kapitel \"1\"\n\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e \\ it's ") +
                std::string("\0", 1) + " end");
  EXPECT_EQ(got.at("save_bytes"), (array{"ok", "Successfully saved 256 bytes to " + bin}));
  EXPECT_EQ(got.at("read_bytes"), (array{"ok", true}));
  EXPECT_EQ(got.at("not_utf8"), (array{"error", "stream did not contain valid UTF-8"}));
  EXPECT_EQ(got.at("save_list"), (array{"ok", "Successfully saved 3000 bytes to " + list}));
  std::string long_list;
  for (int i = 0; i < 3000; ++i) long_list.push_back(static_cast<char>((i * 7) & 255));
  EXPECT_EQ(read_file(list), long_list);
  EXPECT_EQ(got.at("bad_list"),
            (array{"error",
                   "invalid args `data` for command `save_file_bytes`: invalid value: "
                   "integer `-1`, expected u8"}));
  EXPECT_EQ(got.at("bad_element"),
            (array{"error",
                   "invalid args `data` for command `save_file_bytes`: invalid value: "
                   "integer `256`, expected u8"}));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "never"));
  EXPECT_EQ(got.at("bad_path").as_array().at(0), "error");
  EXPECT_TRUE(got.at("bad_path")
                  .as_array()
                  .at(1)
                  .as_string()
                  .starts_with("invalid args `path` for command `save_file_text`: "))
      << got.at("bad_path");
  EXPECT_EQ(got.at("missing"), (array{"error", "No such file or directory (os error 2)"}));
  EXPECT_EQ(got.at("folder"), (array{"error", "Is a directory (os error 21)"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder_));
  EXPECT_EQ(got.at("empty"), (array{"ok", array{}}));
}

INSTANTIATE_TEST_SUITE_P(Route, FileCommands, ::testing::Values(false, true),
                         [](const auto& case_info) {
                           return case_info.param ? "SchemeBlocked" : "Scheme";
                         });

}  // namespace
}  // namespace lumerik::shell::chromium
