#pragma once
// The whole host on the real engine, as a test fixture: the application started on the Chromium
// backend against pages served by the test on a loopback port, the browser headless. Every run is
// bounded: a watchdog ends the window if the page never gets there.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_manager.h"
#include "app/config.h"
#include "commands/application_commands.h"
#include "json/json_write.h"
#include "plugins/opener/launcher.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/chromium/backend.h"
#include "shell/worker_pool.h"
#include "tests/engine/host_run.h"
#include "tests/engine/loopback_server.h"

namespace lumerik::tests {

using namespace std::chrono_literals;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The page's own text for a value: a JSON string.
using bridge::json_string;

// Replaces every occurrence of each name in `text` by its value.
inline std::string fill(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values)
    for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
      text.replace(at, name.size(), value);
  return text;
}

inline std::string with_file(std::string html, const std::string& file) {
  return fill(std::move(html), {{"FILE", json_string(file)}});
}

// What every test of the whole host on the real engine starts from: the browser headless with a
// profile of its own in a fresh folder; skipped where there is no Chromium.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.browser = shell::chromium::BrowserOptions::from_environment({});
    if (!std::filesystem::exists(options_.browser.executable))
      GTEST_SKIP() << "no Chromium at " << options_.browser.executable;
    folder_ = make_temporary_folder();
    ASSERT_FALSE(folder_.empty());
    options_.browser.headless = true;
    options_.browser.timeout = 20s;
    options_.default_data_folder = folder_ / "data" / "com.example.host";
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Checks that the run ended with 0 in time; returns the page's JSON object.
  static boost::json::object page_results(const HostRun& run) {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(run.timed_out);
    boost::system::error_code ec;
    auto answers = boost::json::parse(run.results, ec);
    if (ec || !answers.is_object()) {
      ADD_FAILURE() << "the page's results: " << run.results;
      return {};
    }
    return std::move(answers.as_object());
  }

  shell::chromium::BackendOptions options_;
  std::filesystem::path folder_;
};

class EngineHost : public EngineTest {
 protected:
  // Runs the application on `host` against the test's server until its window is gone; a
  // watchdog closes the window after `limit`. Returns the run's exit code. The application is
  // put together as the program's own start does it; the test keeps its invoke key, and its
  // manager while it runs (for what the host itself does, on the host's thread).
  int run(shell::chromium::ChromiumBackend& host, const LoopbackServer& server,
          std::chrono::seconds limit = 60s) {
    const HostRun result = run_with_watchdog(host, limit, [&] {
      app::Builder& builder = this->builder();
      builder.add_plugin(plugins::opener_plugin(
          plugins::system_launcher(),
          [](std::move_only_function<void()> task) { shell::spawn(std::move(task)); }));
      builder.commands = commands::application_commands();
      builder.setup = [this](app::AppManager& manager) -> std::expected<void, std::string> {
        manager_ = &manager;
        return {};
      };
      const int code = app::run_application(std::move(builder), page_config(server), host);
      builder_.reset();
      manager_ = nullptr;
      return code;
    });
    timed_out_ = result.timed_out;
    return result.exit_code;
  }

  // The invoke key of the next run.
  const std::string& invoke_key() { return builder().invoke_key; }

  // Runs the application until the page requests /done/<JSON>, then closes the window as its
  // user would. Checks that the run ended with 0 in time; returns the page's JSON object.
  // `on_request` sees every request's path first, on the server's thread.
  boost::json::object run_for_results(
      shell::chromium::ChromiumBackend& host, LoopbackServer& server,
      std::chrono::seconds limit = 60s,
      std::function<void(const std::string&)> on_request = nullptr) {
    return page_results(run_for_page_results(
        host, server,
        [&] {
          HostRun result;
          result.exit_code = run(host, server, limit);
          result.timed_out = timed_out_;
          return result;
        },
        std::move(on_request)));
  }

  // Runs `task` with the running application's manager on the host's thread.
  void with_manager(shell::chromium::ChromiumBackend& host,
                    std::function<void(app::AppManager&)> task) {
    host.post([this, task = std::move(task)] {
      if (app::AppManager* manager = manager_) task(*manager);
    });
  }

  // Blocks the calling thread (the test server's, say) until `ready` holds on the host's
  // thread, asking anew after each answer, so that what the host has still to take in from the
  // browser comes in between. False when it does not hold within `limit`.
  bool wait_on_host(shell::chromium::ChromiumBackend& host,
                    std::function<bool(app::AppManager&)> ready, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto check = std::make_shared<std::function<bool(app::AppManager&)>>(std::move(ready));
    while (std::chrono::steady_clock::now() < deadline) {
      auto answer = std::make_shared<std::promise<bool>>();
      auto answered = answer->get_future();
      host.post([this, check, answer] {
        app::AppManager* manager = manager_;
        answer->set_value(manager != nullptr && (*check)(*manager));
      });
      if (answered.wait_until(deadline) != std::future_status::ready) return false;
      try {
        if (answered.get()) return true;
      } catch (const std::future_error&) {
        return false;  // the host's loop is gone
      }
    }
    return false;
  }

  // The main web view's top document now, on the host's thread (0 before it exists).
  static shell::DocumentId main_document(app::AppManager& manager) {
    const auto webview = manager.webviews().find("main");
    return webview ? webview->document() : 0;
  }

  app::Builder& builder() {
    if (!builder_) builder_.emplace();
    return *builder_;
  }

  std::atomic<bool> timed_out_ = false;
  std::optional<app::Builder> builder_;  // made with the invoke key, taken by the run
  std::atomic<app::AppManager*> manager_ = nullptr;
};

}  // namespace lumerik::tests
