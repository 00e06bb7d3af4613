// The whole host on the real engine: the start-up sequence on the Chromium backend against a
// page served by the test, the browser headless, the window closed as its user would close it.
// Every run is bounded: a watchdog ends the window if the page never gets there.

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/config.h"
#include "tests/engine/engine_host.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;
using tests::LoopbackServer;
using tests::read_file;
using tests::with_file;
using HostTest = tests::EngineHost;

TEST_F(HostTest, PageUsesTheCommandsThenClosingTheWindowEndsTheRunWithZero) {
  ChromiumBackend host(options_);
  LoopbackServer server;  // after the host: it stops serving before the host goes
  const std::string file = (folder_ / "saved" / "notes.txt").string();
  server.page("/", with_file(R"(<script>
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const answer = (p) => p.then((v) => ['ok', v], (e) => ['error', e]);
    (async () => {
      const results = {};
      results.save = await answer(invoke('save_file_text', {path: FILE, content: 'gr\u00fc\u00dfe'}));
      results.read = await answer(invoke('read_file_text', {path: FILE}));
      results.bytes = await answer(invoke('read_file_bytes', {path: FILE}).then(
          (b) => Array.from(new Uint8Array(b))));
      results.missing = await answer(invoke('read_file_text', {path: FILE + '.none'}));
      fetch('/done/' + encodeURIComponent(JSON.stringify(results)));
    })();
  </script>)",
                             file));
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  using boost::json::array;
  EXPECT_EQ(got.at("save"), (array{"ok", "Successfully saved text to " + file}));
  EXPECT_EQ(got.at("read"), (array{"ok", "grüße"}));
  EXPECT_EQ(got.at("bytes"), (array{"ok", array{103, 114, 195, 188, 195, 159, 101}}));
  // A failure comes back as the error's text.
  ASSERT_EQ(got.at("missing").as_array().size(), 2u);
  EXPECT_EQ(got.at("missing").as_array()[0], "error");
  EXPECT_TRUE(got.at("missing").as_array()[1].is_string());
  EXPECT_EQ(read_file(file), "grüße");
  // The browser kept its profile in the web view's data folder, made with its parents.
  EXPECT_TRUE(std::filesystem::is_directory(options_.default_data_folder));
}

TEST_F(HostTest, TheBrowserClosingTheWindowEndsTheRunWithZero) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", "<script>fetch('/loaded')</script>");
  // The browser closes the window by itself, as its close button does; the host learns of it
  // only afterwards, from the page's end. (The page may load before its window is made.)
  server.on_request([&](const std::string& path) {
    if (path != "/loaded") return;
    host.post([&] {
      tests::with_main_window(host, [&](ChromiumWindow& window) {
        host.browser()->send("Target.closeTarget",
                             boost::json::object{{"targetId", window.webview()->target_id()}});
      });
    });
  });

  EXPECT_EQ(run(host, server), 0);
  EXPECT_FALSE(timed_out_);
}

TEST_F(HostTest, AClosePreventedByThePageKeepsTheWindow) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", R"(<script>
    const bridge = window.__SHELL_INTERNALS__;
    const handler = bridge.transformCallback(() => fetch('/close-requested'));
    bridge.invoke('plugin:event|listen',
                  {event: 'shell://close-requested', target: {kind: 'Window', label: 'main'}, handler})
      .then(() => fetch('/listening'));
  </script>)");
  std::atomic<bool> prevented = false;
  server.on_request([&](const std::string& path) {
    if (path == "/listening")
      host.post([&] {
        tests::with_main_window(
            host, [&](ChromiumWindow& window) { prevented = !window.request_close(); });
      });
    if (path == "/close-requested")
      host.post([&] {
        if (auto window = host.window("main")) window->destroy();
      });
  });

  EXPECT_EQ(run(host, server), 0);
  EXPECT_FALSE(timed_out_);
  EXPECT_TRUE(prevented);
}

// The page asks about its window through the window and webview plugins; the browser's
// window answers, and toggling maximisation reaches it.
TEST_F(HostTest, ThePageQueriesItsWindowAndTogglesMaximisation) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", R"(<script>
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const w = (cmd, args) => invoke('plugin:window|' + cmd, args);
    (async () => {
      const r = {};
      for (const cmd of ['title', 'scale_factor', 'inner_size', 'outer_size', 'inner_position',
                         'is_maximized', 'is_visible', 'theme', 'current_monitor',
                         'available_monitors'])
        r[cmd] = await w(cmd).catch((e) => 'error: ' + e);
      r.webview_size = await invoke('plugin:webview|webview_size').catch((e) => 'error: ' + e);
      r.page = [innerWidth, innerHeight, devicePixelRatio];
      await w('internal_toggle_maximize');
      for (let i = 0; i < 50 && !(r.maximized = await w('is_maximized')); ++i)
        await new Promise((go) => setTimeout(go, 100));
      r.missing = await w('inner_size', {label: 'none'}).catch((e) => 'error: ' + e);
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    })();
  </script>)");
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  const app::Config config = app::compiled_config();
  ASSERT_FALSE(config.windows.empty());
  EXPECT_EQ(got.at("title").as_string(), config.windows.front().title);
  const auto& page = got.at("page").as_array();
  const double ratio = page[2].to_number<double>();
  EXPECT_EQ(got.at("scale_factor").to_number<double>(), ratio);
  // The client area is the page's viewport, in physical pixels.
  const auto& inner = got.at("inner_size").as_object();
  EXPECT_EQ(inner.at("width").to_number<double>(), std::round(page[0].to_number<double>() * ratio));
  EXPECT_EQ(inner.at("height").to_number<double>(),
            std::round(page[1].to_number<double>() * ratio));
  EXPECT_EQ(got.at("webview_size"), got.at("inner_size"));
  const auto& outer = got.at("outer_size").as_object();
  EXPECT_GE(outer.at("width").to_number<double>(), inner.at("width").to_number<double>());
  EXPECT_GE(outer.at("height").to_number<double>(), inner.at("height").to_number<double>());
  EXPECT_EQ(got.at("is_maximized"), false);
  EXPECT_EQ(got.at("is_visible"), true);
  EXPECT_EQ(got.at("theme"), "light");
  // The desktop is the screen that the page measures, and the window is on it.
  ASSERT_TRUE(got.at("current_monitor").is_object());
  EXPECT_EQ(got.at("available_monitors").as_array().size(), 1u);
  EXPECT_EQ(got.at("available_monitors").as_array()[0], got.at("current_monitor"));
  EXPECT_EQ(got.at("maximized"), true);
  EXPECT_EQ(got.at("missing"), "error: window not found");
}

// The page's first script already sees its window at the configured size: the window is
// placed before the page loads.
TEST_F(HostTest, ThePagesFirstScriptSeesTheConfiguredSize) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", R"(<script>
    const first = [innerWidth, innerHeight];
    fetch('/done/' + encodeURIComponent(JSON.stringify({first})));
  </script>)");
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  const auto entry = app::main_window_entry();
  const auto& first = got.at("first").as_array();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].to_number<double>(), entry.width);
  EXPECT_EQ(first[1].to_number<double>(), entry.height);
}

// The page closes its own web view (the window stays, emptied by a navigation to a blank
// page); closing the window afterwards, by the host or by the browser, still ends the run
// with 0. The browser's close comes at once, while the blank page is on its way.
class HostAfterPageClose : public HostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HostAfterPageClose, ClosingTheEmptiedWindowEndsTheRunWithZero) {
  const bool by_browser = GetParam();
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", "<script>fetch('/loaded').then(() => window.close())</script>");
  std::function<void()> close = [&] {
    auto window = host.window("main");
    if (!window || !window->webviews().empty()) {
      host.post([&] { close(); });
      return;
    }
    if (by_browser)
      host.browser()->send("Target.closeTarget",
                           boost::json::object{{"targetId", window->webview()->target_id()}});
    else
      EXPECT_TRUE(window->request_close());
  };
  server.on_request([&](const std::string& path) {
    if (path == "/loaded") host.post([&] { close(); });
  });

  EXPECT_EQ(run(host, server, 30s), 0);
  EXPECT_FALSE(timed_out_);
}

INSTANTIATE_TEST_SUITE_P(Close, HostAfterPageClose, ::testing::Values(false, true),
                         [](const auto& case_info) {
                           return case_info.param ? "ByBrowser" : "ByHost";
                         });

// The bridge object in the real engine: read-only members that page code cannot replace, a
// frozen pattern, and invokes settling with values of the right types.
TEST_F(HostTest, TheBridgeObjectIsReadOnlyAndInvokesSettleWithTypedValues) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", R"(<script>
    'use strict';
    const r = {};
    const describe = (o, k) => {
      const d = Object.getOwnPropertyDescriptor(o, k);
      return d ? [d.writable, d.enumerable, d.configurable] : 'missing';
    };
    const bridge = window.__SHELL_INTERNALS__;
    r.bridge = describe(window, '__SHELL_INTERNALS__');
    r.members = {};
    for (const k of ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback',
                     'callbacks', 'convertFileSrc', 'ipc', 'postMessage', 'metadata',
                     '__SHELL_PATTERN__', 'plugins'])
      r.members[k] = describe(bridge, k);
    const attempt = (f) => { try { f(); return 'allowed'; } catch (e) { return e.name; } };
    r.replace = attempt(() => { bridge.invoke = () => 0; });
    r.redefine = attempt(() => Object.defineProperty(window, '__SHELL_INTERNALS__', {value: {}}));
    const pattern = bridge.__SHELL_PATTERN__;
    r.pattern = [pattern.pattern, Object.isFrozen(pattern),
                 attempt(() => { pattern.pattern = 'other'; })];
    const settle = (p) => p.then((v) => ['ok', v instanceof ArrayBuffer ? 'ArrayBuffer' : typeof v, v],
                                 (e) => ['error', typeof e, e]);
    (async () => {
      r.title = await settle(bridge.invoke('plugin:window|title'));
      r.size = await settle(bridge.invoke('plugin:window|inner_size'));
      r.unknown = await settle(bridge.invoke('no_such_command'));
      r.bad_arg = await settle(bridge.invoke('read_file_text', {path: 1}));
      r.bytes = await settle(bridge.invoke('read_file_bytes', {path: 'no such file'}));
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    })();
  </script>)");
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  using boost::json::array;
  const array read_only{false, false, false};
  const array ordinary{true, true, true};
  EXPECT_EQ(got.at("bridge"), read_only);
  for (const auto& [name, descriptor] : got.at("members").as_object())
    EXPECT_EQ(descriptor, name == "plugins" ? ordinary : read_only) << name;
  EXPECT_EQ(got.at("replace"), "TypeError");
  EXPECT_EQ(got.at("redefine"), "TypeError");
  EXPECT_EQ(got.at("pattern"), (array{"brownfield", true, "TypeError"}));
  const app::Config config = app::compiled_config();
  EXPECT_EQ(got.at("title"),
            (array{"ok", "string", boost::json::string(config.windows.at(0).title)}));
  const auto& size = got.at("size").as_array();
  ASSERT_EQ(size.size(), 3u);
  EXPECT_EQ(size[1], "object");
  EXPECT_TRUE(size[2].as_object().contains("width"));
  // Failures reject with the host's text.
  for (const char* name : {"unknown", "bad_arg", "bytes"}) {
    const auto& outcome = got.at(name).as_array();
    ASSERT_EQ(outcome.size(), 3u) << name;
    EXPECT_EQ(outcome[0], "error") << name;
    EXPECT_EQ(outcome[1], "string") << name;
  }
}

// A page whose policy forbids requests to the host's scheme: the failed request turns the
// invokes of the document to posted messages, which the host answers all the same.
TEST_F(HostTest, InvokesFallBackToPostedMessagesWhenTheSchemeIsBlocked) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">
    <script>
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const settle = (p) => p.then((v) => ['ok', v], (e) => ['error', String(e)]);
    (async () => {
      const r = {};
      r.first = await settle(invoke('plugin:window|title'));
      r.second = await settle(invoke('plugin:window|is_visible'));
      r.failure = await settle(invoke('no_such_command'));
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    })();
  </script>)");
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  using boost::json::array;
  const app::Config config = app::compiled_config();
  EXPECT_EQ(got.at("first"), (array{"ok", boost::json::string(config.windows.at(0).title)}));
  EXPECT_EQ(got.at("second"), (array{"ok", true}));
  EXPECT_EQ(got.at("failure").as_array().at(0), "error");
}

// The engine sends every *.localhost name to the loopback address, so a frame of the host's own
// name on another port is whatever program listens there (here the test's server): remote, and
// refused what the application's page may do. Its bridge works, so the refusal is the host's.
TEST_F(HostTest, AFrameFromAnotherLocalPortIsRefused) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  const std::string file = (folder_ / "secret.txt").string();
  {
    std::ofstream out(file);
    out << "secret";
  }
  server.page("/", R"(<iframe src="http://shell.localhost:PORT/frame"></iframe>)");
  server.page("/frame", with_file(R"(<script>
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const answer = (p) => p.then((v) => ['ok', v], (e) => ['error', String(e)]);
    (async () => {
      const r = {origin: location.origin};
      r.read = await answer(invoke('read_file_text', {path: FILE}));
      r.save = await answer(invoke('save_file_text', {path: FILE + '.new', content: 'x'}));
      r.name = await answer(invoke('plugin:app|name'));
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    })();
  </script>)",
                                  file));
  const auto got = run_for_results(host, server);
  ASSERT_FALSE(got.empty());
  using boost::json::array;
  EXPECT_EQ(got.at("origin"),
            boost::json::string("http://shell.localhost:" + std::to_string(server.port())));
  EXPECT_EQ(got.at("read"), (array{"error", "Command read_file_text not allowed by ACL"}));
  EXPECT_EQ(got.at("save"), (array{"error", "Command save_file_text not allowed by ACL"}));
  EXPECT_EQ(got.at("name"), (array{"error", "Command plugin:app|name not allowed by ACL"}));
  EXPECT_FALSE(std::filesystem::exists(file + ".new"));
}

TEST_F(HostTest, ABuildCarryingItsUserInterfaceLoadsItFromItsOwnSchemeAsTheApplication) {
  ChromiumBackend host(options_);
  LoopbackServer server;  // only for the page's results: the page itself comes from the host
  const std::string page = "<!doctype html><script src=\"/code/app.js\"></script>";
  const std::string script =
      tests::fill(R"(
    const invoke = window.__SHELL_INTERNALS__.invoke;
    const answer = (p) => p.then((v) => ['ok', v], (e) => ['error', e]);
    (async () => {
      const results = {origin: location.origin};
      results.name = await answer(invoke('plugin:app|name'));
      results.desktop = await answer(invoke('get_desktop_path').then((p) => typeof p));
      results.json = await fetch('/data.json').then((r) => r.headers.get('Content-Type'));
      // A navigation, not a fetch: the engine keeps pages of its own scheme from fetching
      // loopback addresses.
      location.href = DONE + encodeURIComponent(JSON.stringify(results));
    })();
  )",
                  {{"DONE", tests::json_string(server.url("127.0.0.1", "/done/"))}});
  const std::string data = "{}";
  const app::EmbeddedFile files[] = {
      {"code/app.js", script.data(), script.data() + script.size()},
      {"data.json", data.data(), data.data() + data.size()},
      {"index.html", page.data(), page.data() + page.size()},
  };
  const app::Config config = app::compiled_config(files);
  const auto got = page_results(tests::run_for_page_results(host, server, [&] {
    return tests::run_with_watchdog(host, 60s, [&] { return app::start(host, config); });
  }));
  ASSERT_FALSE(got.empty());
  using boost::json::array;
  EXPECT_EQ(got.at("origin"), "http://shell.localhost");
  EXPECT_EQ(got.at("name"), (array{"ok", "Lumerik Studio"}));
  EXPECT_EQ(got.at("desktop"), (array{"ok", "string"}));
  EXPECT_EQ(got.at("json"), "application/json");
}

}  // namespace
}  // namespace lumerik::shell::chromium
