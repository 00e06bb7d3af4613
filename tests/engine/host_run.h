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
#include "shell/chromium/host.h"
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

// Runs the application on `host` with the server's / as its page until its window is gone; a
// watchdog closes the window after `limit`.
inline HostRun run_host(shell::chromium::ChromiumHost& host, const LoopbackServer& server,
                        std::chrono::milliseconds limit) {
  app::Config config = app::compiled_config();
  config.dev_url = boost::urls::url(server.url("127.0.0.1", "/"));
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
    run.exit_code = app::start(host, std::move(config));
  }
  run.timed_out = timed_out;
  return run;
}

// Closes the window "main" as its user would, once it exists. Main thread.
inline void close_main_window(shell::chromium::ChromiumHost& host) {
  if (auto window = host.window("main"))
    window->request_close();
  else  // the page may be done before its window is made
    host.post([&host] { close_main_window(host); });
}

// Runs the application until the page requests /done/<JSON>, then closes the window as its
// user would. The server's request callback is taken for the run: other requests go to
// `on_request`, if given (on the server's thread).
inline HostRun run_host_for_results(shell::chromium::ChromiumHost& host, LoopbackServer& server,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60),
                                    std::function<void(const std::string&)> on_request = {}) {
  std::mutex mutex;
  std::string results;
  server.on_request([&](const std::string& path) {
    if (!path.starts_with("/done/")) {
      if (on_request) on_request(path);
      return;
    }
    {
      std::lock_guard lock(mutex);
      results = decode_after(path, "/done/");
    }
    host.post([&host] { close_main_window(host); });
  });
  HostRun run = run_host(host, server, limit);
  server.on_request({});
  std::lock_guard lock(mutex);
  run.results = std::move(results);
  return run;
}

}  // namespace lumerik::tests
