#pragma once
// The whole host on the real engine, driven by input as its user would give it: the start-up
// sequence on the Chromium backend against a page served by the test, the browser headless,
// the opener handing URLs to a launcher that only records them. The page announces that it
// is ready (/ready), the test then sends the browser its input events one after another, and
// the page hands its findings back (/done/<JSON>), after which the window is closed. Every
// run is bounded by a watchdog.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/url.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/start.h"
#include "shell/chromium/host.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"
#include "tests/unit/recording_launcher.h"

namespace lumerik::shell::chromium::testing {

// A command for the page's session, sent once the one before it was answered.
struct PageCommand {
  std::string method;
  boost::json::object params;
};

class InputHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    options_.browser = BackendOptions::from_environment({});
    if (!std::filesystem::exists(options_.browser.executable))
      GTEST_SKIP() << "no Chromium at " << options_.browser.executable;
    folder_ = tests::make_temporary_folder("lumerik-input");
    ASSERT_FALSE(folder_.empty());
    options_.browser.headless = true;
    options_.browser.timeout = 20s;
    options_.default_data_folder = folder_ / "data" / "com.example.input";
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Runs the application on `host` until the page requests /done/<JSON>. Once the page
  // requests /ready, `on_ready` runs on the main thread with the window's web view. Before
  // the window is closed, the run waits (a few seconds at most) for `settled`, which the
  // test's own checks may need (work that the page cannot see finish). Checks that the run
  // ended with 0 in time; returns the page's JSON object.
  boost::json::object run_for_results(ChromiumHost& host, tests::LoopbackServer& server,
                                      std::function<void(ChromiumWebView&)> on_ready,
                                      std::function<bool()> settled = {}) {
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::string results;
    // The window may not be taken in yet when the page gets there.
    std::function<void(std::function<void(ChromiumWindow&)>)> with_window =
        [&](std::function<void(ChromiumWindow&)> act) {
          if (auto window = host.window("main"))
            act(*window);
          else
            host.post([&with_window, act = std::move(act)] { with_window(act); });
        };
    server.on_request([&](const std::string& path) {
      if (path == "/ready") {
        host.post(
            [&] { with_window([&](ChromiumWindow& window) { on_ready(*window.webview()); }); });
      } else if (path.starts_with("/done/")) {
        {
          std::lock_guard lock(mutex);
          results = tests::decode_after(path, "/done/");
        }
        for (int i = 0; settled && !settled() && i < 100; ++i) std::this_thread::sleep_for(50ms);
        host.post([&] { with_window([](ChromiumWindow& window) { window.request_close(); }); });
      }
    });
    EXPECT_EQ(run(host, server), 0);
    EXPECT_FALSE(timed_out_);
    server.on_request({});
    for (const auto& failure : command_failures_) ADD_FAILURE() << failure;
    std::lock_guard lock(mutex);
    boost::system::error_code ec;
    auto answers = boost::json::parse(results, ec);
    if (ec || !answers.is_object()) {
      ADD_FAILURE() << "the page's results: " << results;
      return {};
    }
    return std::move(answers.as_object());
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
  HostOptions options_;
  std::filesystem::path folder_;

 private:
  int run(ChromiumHost& host, const tests::LoopbackServer& server) {
    using namespace std::chrono_literals;
    app::Config config = app::compiled_config();
    config.dev_url = boost::urls::url(server.url("127.0.0.1", "/"));
    std::mutex mutex;
    std::condition_variable_any wake;
    std::jthread watchdog([&](std::stop_token stop) {
      std::unique_lock lock(mutex);
      if (wake.wait_for(lock, stop, 60s, [] { return false; }) || stop.stop_requested()) return;
      timed_out_ = true;
      host.post([&host] {
        if (auto window = host.window("main")) window->destroy();
      });
    });
    return app::start(host, std::move(config), launcher_);
  }

  std::atomic<bool> timed_out_ = false;
  std::vector<std::string> command_failures_;  // main thread
};

}  // namespace lumerik::shell::chromium::testing
