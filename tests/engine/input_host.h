#pragma once
// The whole host on the real engine, driven by input as its user would give it: the start-up
// sequence on the Chromium backend against a page served by the test, the browser headless,
// the opener handing URLs to a launcher that only records them. The page announces that it
// is ready (/ready), the test then sends the browser its input events one after another, and
// the page hands its findings back (/done/<JSON>), after which the window is closed. Every
// run is bounded by a watchdog.

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/start.h"
#include "shell/chromium/backend.h"
#include "tests/engine/engine_host.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"
#include "tests/unit/recording_launcher.h"

namespace lumerik::shell::chromium::testing {

// A command for the page's session, sent once the one before it was answered.
struct PageCommand {
  std::string method;
  boost::json::object params;
};

class InputHostTest : public tests::EngineTest {
 protected:
  // Runs the application on `host` until the page requests /done/<JSON>. Once the page
  // requests /ready, `on_ready` runs on the main thread with the window's web view. Before
  // the window is closed, the run waits (a few seconds at most) for `settled`, which the
  // test's own checks may need (work that the page cannot see finish). Checks that the run
  // ended with 0 in time; returns the page's JSON object.
  boost::json::object run_for_results(ChromiumBackend& host, tests::LoopbackServer& server,
                                      std::function<void(ChromiumWebView&)> on_ready,
                                      std::function<bool()> settled = {}) {
    using namespace std::chrono_literals;
    const auto run = tests::run_for_page_results(
        host, server,
        [&] {
          return tests::run_with_watchdog(
              host, 60s, [&] { return app::start(host, tests::page_config(server), launcher_); });
        },
        [&](const std::string& path) {
          if (path == "/ready") {
            host.post([&] {
              tests::with_main_window(host,
                                      [&](ChromiumWindow& window) { on_ready(*window.webview()); });
            });
          } else if (path.starts_with("/done/")) {
            for (int i = 0; settled && !settled() && i < 100; ++i)
              std::this_thread::sleep_for(50ms);
          }
        });
    for (const auto& failure : command_failures_) ADD_FAILURE() << failure;
    return page_results(run);
  }

  // Sends the commands to the page's session in order, each once the one before it was
  // answered. A refused command is a failure of the test. Main thread.
  void send_in_order(ChromiumWebView& webview, std::vector<PageCommand> commands) {
    auto queue = std::make_shared<std::vector<PageCommand>>(std::move(commands));
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [this, &webview, queue, weak_next = std::weak_ptr(next)](std::size_t i) {
      if (i >= queue->size()) return;
      auto& command = (*queue)[i];
      webview.send_page_command(
          command.method, command.params,
          [this, queue, i, keep = weak_next.lock()](ProtocolResult result) {
            if (!result)
              command_failures_.push_back((*queue)[i].method + ": " + result.error().message);
            (*keep)(i + 1);
          });
    };
    (*next)(0);
  }

  std::shared_ptr<plugins::RecordingLauncher> launcher_ =
      std::make_shared<plugins::RecordingLauncher>();

 private:
  std::vector<std::string> command_failures_;  // main thread
};

}  // namespace lumerik::shell::chromium::testing
