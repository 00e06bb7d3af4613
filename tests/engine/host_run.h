#pragma once
// Runs the whole application on the Chromium host against a page of a loopback server, for the
// engine tests and the engine benchmarks: a fresh folder for the browser's profile, a watchdog
// that ends a run whose page never gets there, and the page's results, which it sends as the
// path of a request /done/<percent-encoded JSON>.

#include <stdlib.h>

#include <atomic>
#include <boost/url/url.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/config.h"
#include "app/start.h"
#include "shell/chromium/backend.h"
#include "tests/engine/loopback_server.h"

namespace lumerik::tests {

// A new empty folder in the temporary folder; empty on failure.
inline std::filesystem::path make_temporary_folder(std::string_view prefix = "lumerik-host") {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Percent-decoding of what the page sends in the path of a request, after the prefix.
inline std::string decode_after(std::string_view path, std::string_view prefix) {
  std::string out;
  for (std::size_t i = prefix.size(); i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

struct HostRun {
  int exit_code = -1;
  bool timed_out = false;
  std::string results;  // the page's JSON text, when it sent one
};

// The program's own configuration with the server's / as the page.
inline app::Config page_config(const LoopbackServer& server) {
  app::Config config = app::compiled_config();
  config.dev_url = boost::urls::url(server.url("127.0.0.1", "/"));
  return config;
}

// Runs `start`, which runs the application on `host` until its window is gone, under a watchdog
// that ends the window after `limit`.
inline HostRun run_with_watchdog(shell::chromium::ChromiumBackend& host,
                                 std::chrono::milliseconds limit,
                                 const std::function<int()>& start) {
  HostRun run;
  std::atomic<bool> timed_out = false;
  std::mutex mutex;
  std::condition_variable_any wake;
  {
    std::jthread watchdog([&](std::stop_token stop) {
      std::unique_lock lock(mutex);
      if (wake.wait_for(lock, stop, limit, [] { return false; }) || stop.stop_requested()) return;
      timed_out = true;
      host.post([&host] {
        if (auto window = host.window("main")) window->destroy();
      });
    });
    run.exit_code = start();
  }
  run.timed_out = timed_out;
  return run;
}

// Runs the application on `host` with the server's / as its page until its window is gone; a
// watchdog closes the window after `limit`.
inline HostRun run_host(shell::chromium::ChromiumBackend& host, const LoopbackServer& server,
                        std::chrono::milliseconds limit) {
  return run_with_watchdog(host, limit, [&] { return app::start(host, page_config(server)); });
}

// Runs `act` on the window "main" once it exists: the page may be done before its window is
// made. Main thread.
inline void with_main_window(shell::chromium::ChromiumBackend& host,
                             std::function<void(shell::chromium::ChromiumWindow&)> act) {
  if (auto window = host.window("main"))
    act(*window);
  else
    host.post([&host, act = std::move(act)] { with_main_window(host, act); });
}

// Closes the window "main" as its user would, once it exists. Main thread.
inline void close_main_window(shell::chromium::ChromiumBackend& host) {
  with_main_window(host, [](shell::chromium::ChromiumWindow& window) { window.request_close(); });
}

// Runs the application with `run` until the page requests /done/<JSON>, then closes the window
// as its user would. The server's request callback is taken for the run: every request's path
// goes to `on_request` first, if given (on the server's thread, so it may hold the closing back).
inline HostRun run_for_page_results(shell::chromium::ChromiumBackend& host, LoopbackServer& server,
                                    const std::function<HostRun()>& run_application,
                                    std::function<void(const std::string&)> on_request = {}) {
  std::mutex mutex;
  std::string results;
  server.on_request([&](const std::string& path) {
    if (on_request) on_request(path);
    if (!path.starts_with("/done/")) return;
    {
      std::lock_guard lock(mutex);
      results = decode_after(path, "/done/");
    }
    host.post([&host] { close_main_window(host); });
  });
  HostRun run = run_application();
  server.on_request({});
  std::lock_guard lock(mutex);
  run.results = std::move(results);
  return run;
}

// The same for the program's own start-up.
inline HostRun run_host_for_results(shell::chromium::ChromiumBackend& host, LoopbackServer& server,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60),
                                    std::function<void(const std::string&)> on_request = {}) {
  return run_for_page_results(
      host, server, [&] { return run_host(host, server, limit); }, std::move(on_request));
}

}  // namespace lumerik::tests
