#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <thread>

#include "app/app_manager.h"
#include "plugins/opener/opener_commands.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/headless/backend.h"
#include "shell/worker_pool.h"
#include "tests/unit/file_test_support.h"
#include "tests/unit/recording_launcher.h"

namespace lumerik::app {
namespace {

using plugins::RecordingLauncher;

// The opener's commands as the page sends them: POST requests on the IPC scheme from the
// development page of window main, through the key check, the router, the access decision, the
// opener's global scope of this build and the worker pool, to a launcher that only records.
TEST(OpenerThroughTheBridge, TheUrlsThisBuildAdmitsAndTheRestRefused) {
  auto launcher = std::make_shared<RecordingLauncher>();
  commands::testing::ScratchFolder scratch;
  for (const char* name : {"1.pdf", "2.pdf"}) commands::testing::write_all(scratch.at(name), "x");

  shell::headless::HeadlessBackend backend;
  Builder builder;
  builder.add_plugin(plugins::opener_plugin(
      launcher, [](std::move_only_function<void()> task) { shell::spawn(std::move(task)); }));
  builder.setup = [&](AppManager& app) -> std::expected<void, std::string> {
    auto& page = *backend.windows()[0]->webview();
    int callback = 10;
    // The page's answer: "null" or the error text.
    auto invoke = [&](const std::string& command, const boost::json::object& args) {
      shell::SchemeRequest request{.method = "POST",
                                   .uri = "ipc://localhost/plugin%3Aopener%7C" + command,
                                   .headers = {{"Content-Type", "application/json"},
                                               {"Origin", "http://localhost:1420"},
                                               {"Shell-Invoke-Key", app.invoke_key()},
                                               {"Shell-Callback", std::to_string(callback++)},
                                               {"Shell-Error", std::to_string(callback++)}},
                                   .body = boost::json::serialize(args)};
      auto answer = page.send_scheme_request("ipc", std::move(request))->wait();
      if (!answer) return std::string("no answer");
      auto body = boost::json::parse(answer->body);
      return body.is_string() ? std::string(body.get_string()) : boost::json::serialize(body);
    };

    struct Case {
      const char* url;
      const char* with;  // null: absent
      const char* answer;
    };
    const Case cases[] = {
        {"https://example.com/book?page=2#top", nullptr, "null"},
        {"http://example.com", nullptr, "null"},
        {"mailto:reader@example.com", nullptr, "null"},
        {"tel:+4912345", nullptr, "null"},
        {"file:///C:/Windows/System32/calc.exe", nullptr,
         "Not allowed to open url file:///C:/Windows/System32/calc.exe"},
        {"https://example.com", "firefox",
         "Not allowed to open url https://example.com with firefox"},
        {"https://example.com", "inAppBrowser",
         "Not allowed to open url https://example.com with inAppBrowser"},
        {"javascript:location='https://example.com'", nullptr,
         "Not allowed to open url javascript:location='https://example.com'"},
        {" https://example.com", nullptr, "Not allowed to open url  https://example.com"},
        // Judged and launched in its normal form: the scheme in lower case.
        {"HTTPS://example.com", nullptr, "null"},
        {"ftp://example.com", nullptr, "Not allowed to open url ftp://example.com"},
        // Admitted by its prefix, handed on percent-encoded: no quote or space reaches the
        // handler's command line. A text that is no URL is refused.
        {R"(mailto:a@b.c" /a "C:\x.txt)", nullptr, "null"},
        {"https://example.com:443x/", nullptr, "Not allowed to open url https://example.com:443x/"},
    };
    for (const Case& c : cases) {
      boost::json::object args{{"url", c.url}};
      if (c.with) args["with"] = c.with;
      EXPECT_EQ(invoke("open_url", args), c.answer) << c.url;
    }
    EXPECT_EQ(invoke("open_url", {{"url", 7}}),
              "invalid args `url` for command `open_url`: invalid type: integer `7`, expected a "
              "string");

    // The page may reveal files but not open a path; the host may.
    EXPECT_EQ(invoke("reveal_item_in_dir",
                     {{"paths", boost::json::array{scratch.at("2.pdf"), scratch.at("1.pdf")}}}),
              "null");
    EXPECT_EQ(invoke("reveal_item_in_dir", {{"paths", "1.pdf"}}),
              "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string "
              "\"1.pdf\", expected a sequence");
    EXPECT_EQ(invoke("reveal_item_in_dir", {{"paths", boost::json::array{scratch.at("9.pdf")}}}),
              "path doesn't exist");
    EXPECT_EQ(invoke("open_path", {{"path", scratch.at("1.pdf")}}),
              "Command plugin:opener|open_path not allowed by ACL");
    EXPECT_TRUE(plugins::open_path(*launcher, scratch.at("1.pdf")));

    app.loop().post([&] { backend.windows()[0]->request_close(); });
    return {};
  };
  EXPECT_EQ(run_application(std::move(builder), compiled_config(), backend), 0);

  EXPECT_EQ(launcher->calls(), (std::vector<std::string>{
                                   "open https://example.com/book?page=2#top",
                                   "open http://example.com",
                                   "open mailto:reader@example.com",
                                   "open tel:+4912345",
                                   "open https://example.com",
                                   "open mailto:a@b.c%22%20/a%20%22C:%5Cx.txt",
                                   "show " + scratch.path().string() + ": " + scratch.at("2.pdf") +
                                       " " + scratch.at("1.pdf"),
                                   "open " + scratch.at("1.pdf"),
                               }));
}

// A launcher whose launch is still running when the event loop ends: it finishes only once the
// loop takes no more tasks.
class LateLauncher final : public plugins::Launcher {
 public:
  std::expected<void, std::string> open(const std::string&,
                                        const std::optional<std::string>&) override {
    while (loop.load()->post([] {})) std::this_thread::yield();
    finished = true;
    return {};
  }
  std::expected<void, std::string> show_items(const std::string&,
                                              const std::vector<std::string>&) override {
    return {};
  }

  std::atomic<shell::EventLoop*> loop{nullptr};
  std::atomic<bool> finished{false};
};

// The page opens a URL and closes its window at once: the program, which ends its process at
// the loop's end, waits for the launch first instead of cutting it short.
TEST(OpenerThroughTheBridge, ALaunchStillRunningAtTheLoopsEndFinishesBeforeTheProgramEnds) {
  auto launcher = std::make_shared<LateLauncher>();
  shell::headless::HeadlessBackend backend;
  Builder builder;
  builder.add_plugin(plugins::opener_plugin(launcher, builder.executor()));
  std::optional<bool> finished_at_end;
  builder.at_loop_end = [&](int) { finished_at_end = launcher->finished.load(); };
  builder.setup = [&](AppManager& app) -> std::expected<void, std::string> {
    launcher->loop = &app.loop();
    auto& page = *backend.windows()[0]->webview();
    shell::SchemeRequest request{.method = "POST",
                                 .uri = "ipc://localhost/plugin%3Aopener%7Copen_url",
                                 .headers = {{"Content-Type", "application/json"},
                                             {"Origin", "http://localhost:1420"},
                                             {"Shell-Invoke-Key", app.invoke_key()},
                                             {"Shell-Callback", "1"},
                                             {"Shell-Error", "2"}},
                                 .body = R"({"url":"https://example.com"})"};
    page.send_scheme_request("ipc", std::move(request));  // the answer is never waited for
    app.loop().post([&] { backend.windows()[0]->request_close(); });
    return {};
  };
  EXPECT_EQ(run_application(std::move(builder), compiled_config(), backend), 0);
  ASSERT_TRUE(finished_at_end.has_value());
  EXPECT_TRUE(*finished_at_end) << "the program would have ended during the launch";
}

}  // namespace
}  // namespace lumerik::app
