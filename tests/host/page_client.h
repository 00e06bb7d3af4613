#pragma once
// A page of a running host on the in-memory backend, invoking commands over the IPC scheme as
// the page bridge would. The engine delivers each request on the main thread; the page waits
// for the answer on a thread of its own, so the main thread stays free to serve the window work
// that commands post to it.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app/app_manager.h"
#include "shell/headless/backend.h"

namespace lumerik::app::testing {

struct Answer {
  bool ok = false;
  std::string body;  // the JSON text of the value or of the error
  boost::json::value value() const { return boost::json::parse(body); }
};

class Page {
 public:
  Page(AppManager& app, shell::headless::HeadlessWebView& view,
       std::string origin = "http://localhost:1420")
      : app_(app), view_(view), origin_(std::move(origin)) {}

  // The mark of the document that makes the next calls (see shell/document_mark.h); none, as
  // a child frame, at first.
  void set_mark(std::optional<std::string> mark) { mark_ = std::move(mark); }

  // Sends a call, on the main thread as the engine does, and returns its record at once.
  std::shared_ptr<const shell::headless::RecordedResponse> send(const std::string& plugin,
                                                                const std::string& command,
                                                                const std::string& body = "{}") {
    shell::SchemeRequest request{.method = "POST",
                                 .uri = "ipc://localhost/plugin%3A" + plugin + "%7C" + command,
                                 .headers = {{"Content-Type", "application/json"},
                                             {"Origin", origin_},
                                             {"Shell-Invoke-Key", app_.invoke_key()},
                                             {"Shell-Callback", std::to_string(callback_++)},
                                             {"Shell-Error", std::to_string(callback_++)}},
                                 .body = body};
    if (mark_) request.headers.add("Shell-Document", *mark_);
    std::promise<std::shared_ptr<const shell::headless::RecordedResponse>> sent;
    auto response = sent.get_future();
    app_.loop().post([&] { sent.set_value(view_.send_scheme_request("ipc", std::move(request))); });
    return response.get();
  }

  Answer invoke(const std::string& plugin, const std::string& command,
                const std::string& body = "{}") {
    auto answer = send(plugin, command, body)->wait();
    if (!answer) {
      ADD_FAILURE() << plugin << "|" << command << " got no answer";
      return {};
    }
    EXPECT_EQ(answer->status, 200);
    return {answer->headers.find("Shell-Response") == "ok", answer->body};
  }

  boost::json::value value(const std::string& plugin, const std::string& command,
                           const std::string& body = "{}") {
    Answer answer = invoke(plugin, command, body);
    EXPECT_TRUE(answer.ok) << plugin << "|" << command << ": " << answer.body;
    return answer.ok ? answer.value() : boost::json::value();
  }

  std::string error(const std::string& plugin, const std::string& command,
                    const std::string& body = "{}") {
    Answer answer = invoke(plugin, command, body);
    EXPECT_FALSE(answer.ok) << plugin << "|" << command << ": " << answer.body;
    auto value = answer.value();
    return value.is_string() ? std::string(value.as_string()) : answer.body;
  }

 private:
  AppManager& app_;
  shell::headless::HeadlessWebView& view_;
  std::string origin_;
  std::optional<std::string> mark_;
  int callback_ = 100;
};

// Starts the host on `backend` with `config` and `builder`, runs `script` on its own thread
// once the windows are open, then closes every window so that the host ends.
inline void run_host(shell::headless::HeadlessBackend& backend, Config config, Builder builder,
                     std::function<void(AppManager&)> script) {
  std::thread page_thread;
  builder.setup = [&](AppManager& app) -> std::expected<void, std::string> {
    page_thread = std::thread([&] {
      script(app);
      app.loop().post([&] {
        for (const auto& window : backend.windows()) window->request_close();
      });
    });
    return {};
  };
  EXPECT_EQ(run_application(std::move(builder), std::move(config), backend), 0);
  page_thread.join();
}

// The same, with `script` acting as the page of the first window.
inline void run_page(shell::headless::HeadlessBackend& backend, Config config,
                     std::function<void(Page&)> script) {
  run_host(backend, std::move(config), Builder(), [&](AppManager& app) {
    Page page(app, *backend.windows()[0]->webview());
    script(page);
  });
}

}  // namespace lumerik::app::testing
