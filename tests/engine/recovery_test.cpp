// The whole host on the real engine when the page's renderer or the browser itself is killed:
// the page comes back and is told why, a call it had in flight is answered with an error, and
// a renderer killed again and again ends in the message rather than in a loop; a page that stops
// answering is asked about, and the question goes when it answers or is reloaded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/engine_host.h"

namespace lumerik::shell::chromium {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;
using tests::LoopbackServer;

// Kills every renderer of the host's browser, the page's among them, as a user or the system
// would: by the process ids that the browser names. Main thread.
void kill_renderers(ChromiumBackend& host) {
  host.browser()->send("SystemInfo.getProcessInfo", {}, {}, [](ProtocolResult result) {
    ASSERT_TRUE(result) << result.error().message;
    const auto* processes = result->if_contains("processInfo");
    ASSERT_TRUE(processes && processes->is_array());
    int killed = 0;
    for (const auto& process : processes->as_array()) {
      const auto& info = process.as_object();
      if (info.at("type").as_string() != "renderer") continue;
      ::kill(static_cast<pid_t>(info.at("id").to_number<std::int64_t>()), SIGKILL);
      ++killed;
    }
    EXPECT_GT(killed, 0);
  });
}

// The page: it listens for the host's word that it was loaded again, then reports each load
// and starts a call that the host holds. Told, it calls the host again and sends the results.
constexpr std::string_view recovering_page = R"(<script>
  const bridge = window.__SHELL_INTERNALS__;
  const invoke = bridge.invoke;
  invoke('plugin:event|listen', {event: 'shell://webview-recovered', target: {kind: 'Any'},
    handler: bridge.transformCallback(async (e) => {
      const r = {event: e.payload};
      r.call = await invoke('get_desktop_path').then((v) => 'ok', (e) => 'error: ' + e);
      fetch('/done/' + encodeURIComponent(JSON.stringify(r)));
    })}).then(() => { fetch('/loaded'); invoke('hold'); });
</script>)";

class RecoveryTest : public tests::EngineTest {
 protected:
  // Runs the program's application on `host` with a command "hold" that answers only at the
  // end of the run, and a log that the test reads. `on_log` sees each line (main thread).
  int run(ChromiumBackend& host, const LoopbackServer& server,
          std::function<void(const std::string&)> on_log = {}) {
    {
      std::lock_guard lock(mutex_);
      held_calls_ = 0;
      log_.clear();
    }
    const tests::HostRun result = tests::run_with_watchdog(host, 90s, [&] {
      app::Builder builder;
      builder.commands = commands::application_commands();
      builder.commands.add({"hold", [this](bridge::Invoke& invoke) {
                              bool first = false;
                              {
                                std::lock_guard lock(mutex_);
                                first = held_calls_++ == 0;
                                held_.push_back(std::move(invoke.reply));
                              }
                              if (first && on_first_hold_) on_first_hold_();
                            }});
      builder.log = [this, on_log](std::string_view line) {
        {
          std::lock_guard lock(mutex_);
          log_.emplace_back(line);
        }
        if (on_log) on_log(std::string(line));
      };
      builder.at_loop_end = [this](int) {
        std::lock_guard lock(mutex_);
        for (auto& reply : held_) std::move(reply).ok_json("\"the end\"");
        held_.clear();
      };
      return app::run_application(std::move(builder), tests::page_config(server), host);
    });
    timed_out_ = result.timed_out;
    return result.exit_code;
  }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  // Runs on the main thread when the page's first call of "hold" is with the host.
  std::function<void()> on_first_hold_;
  std::mutex mutex_;
  int held_calls_ = 0;
  std::vector<bridge::ReplyHandle> held_;
  std::vector<std::string> log_;
  bool timed_out_ = false;
};

TEST_F(RecoveryTest, AKilledRendererOrBrowserBringsThePageBackToldWhyWithItsCallFailed) {
  struct Case {
    const char* name;
    std::function<void(ChromiumBackend&)> kill;
    boost::json::object event;
  };
  const Case cases[] = {
      {"renderer",
       kill_renderers,
       {{"kind", "renderer-exited"}, {"reason", "killed"}, {"exitCode", SIGKILL}}},
      {"browser",
       [](ChromiumBackend& host) { ::kill(host.browser()->browser_pid(), SIGKILL); },
       {{"kind", "browser-exited"}, {"reason", "killed by signal 9"}, {"exitCode", 128 + SIGKILL}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChromiumBackend host(options_);
    LoopbackServer server;
    server.page("/", std::string(recovering_page));
    std::mutex results_mutex;
    std::string results;
    // Killed while the page's call is with the host.
    on_first_hold_ = [&] { c.kill(host); };
    server.on_request([&](const std::string& path) {
      if (!path.starts_with("/done/")) return;
      {
        std::lock_guard lock(results_mutex);
        results = tests::decode_after(path, "/done/");
      }
      host.post([&host] { tests::close_main_window(host); });
    });
    const int code = run(host, server);
    server.on_request({});
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(timed_out_);
    const auto got = boost::json::parse(results);
    ASSERT_TRUE(got.is_object()) << results;
    EXPECT_EQ(got.at("event"), c.event);
    EXPECT_EQ(got.at("call"), "ok");
    EXPECT_THAT(log(), Contains(HasSubstr("1 call(s) in flight failed")));
  }
}

TEST_F(RecoveryTest, ARendererKilledAgainAndAgainEndsInTheMessage) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", "<script>fetch('/loaded')</script>");
  std::atomic<int> loads = 0;
  std::atomic<int> loads_before_message = 0;
  server.on_request([&](const std::string& path) {
    if (path != "/loaded") return;
    // Killed at each load until the message has come; then its "Reload" brings the page back.
    if (++loads == loads_before_message + 1 && loads_before_message > 0)
      host.post([&host] { tests::close_main_window(host); });
    else
      host.post([&] { kill_renderers(host); });
  });
  const int code = run(host, server, [&](const std::string& line) {
    if (line.find("showing the message") == std::string::npos) return;
    loads_before_message = loads.load();
    // Waits for the message's document, as every script of the web view waits for the next
    // document while one is on its way.
    host.window("main")->webview()->evaluate_script("document.getElementById('reload').click()");
  });
  server.on_request({});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(timed_out_);
  // The first load and three reloads; the fourth crash shows the message, and the fifth load is
  // the user's.
  EXPECT_EQ(loads_before_message, 4);
  EXPECT_EQ(loads, 5);
}

// A page that stops answering: a script that keeps the renderer busy, asking the test's server
// between two stretches of work whether to go on, so that its end is the test's to choose.
constexpr std::string_view busy_page = R"(<script>
  const goOn = () => {
    const request = new XMLHttpRequest();
    request.open('GET', '/go-on', false);
    request.send();
    return request.responseText === 'yes';
  };
  setTimeout(() => {
    for (;;) {
      const until = Date.now() + 20;
      while (Date.now() < until) {}
      if (!goOn()) break;
    }
  });
</script>)";

class UnresponsiveTest : public RecoveryTest {
 protected:
  void SetUp() override {
    RecoveryTest::SetUp();
    options_.liveness = {200ms, 1s};
  }
};

TEST_F(UnresponsiveTest, ABusyPageIsAskedAboutAndTheQuestionWithdrawnWhenItAnswers) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  server.page("/", std::string(busy_page));
  server.page("/go-on", "yes");
  const int code = run(host, server, [&](const std::string& line) {
    // The page's script ends once the host has found it not answering.
    if (line.find("asking the user to wait or reload") != std::string::npos)
      server.page("/go-on", "no");
    if (line.find("the question is withdrawn") != std::string::npos)
      host.post([&host] { tests::close_main_window(host); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(timed_out_);
  const auto lines = log();
  const auto at = [&](std::string_view text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const auto& line) { return line.find(text) != std::string::npos; });
  };
  const auto asked = at("renderer-unresponsive (reason: not answering");
  const auto answered = at("renderer-responsive (reason: answering again");
  ASSERT_NE(asked, lines.end());
  ASSERT_NE(answered, lines.end());
  EXPECT_LT(asked, answered);
}

TEST_F(UnresponsiveTest, ReloadChosenForAPageStuckInAnEndlessLoopBringsItBack) {
  ChromiumBackend host(options_);
  LoopbackServer server;
  // The first load loops for good; the next one is the recovering page.
  server.page("/", "<script>setTimeout(() => { for (;;) {} })</script>");
  std::mutex results_mutex;
  std::string results;
  server.on_request([&](const std::string& path) {
    if (path == "/") server.page("/", std::string(recovering_page));
    if (!path.starts_with("/done/")) return;
    {
      std::lock_guard lock(results_mutex);
      results = tests::decode_after(path, "/done/");
    }
    host.post([&host] { tests::close_main_window(host); });
  });
  const int code = run(host, server, [&](const std::string& line) {
    if (line.find("asking the user to wait or reload") == std::string::npos) return;
    // The question is open once the host has asked it, after this line.
    host.post([&host] { host.window("main")->webview()->answer_question(true); });
  });
  server.on_request({});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(timed_out_);
  const auto got = boost::json::parse(results);
  ASSERT_TRUE(got.is_object()) << results;
  EXPECT_EQ(got.at("event").at("kind"), "renderer-unresponsive");
  EXPECT_EQ(got.at("call"), "ok");
  EXPECT_THAT(log(), Contains(HasSubstr("the user chose to reload")));
}

}  // namespace
}  // namespace lumerik::shell::chromium
