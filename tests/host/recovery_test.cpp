// A page whose engine process fails, played through the in-memory web view: what the host
// does on every backend (the reload and its limit, the event to the reloaded page, the calls in
// flight, the question about an unresponsive page, the end when no browser can be started).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_manager.h"
#include "shell/headless/backend.h"

namespace lumerik::app {
namespace {

using shell::ProcessFailure;
using shell::ProcessFailureKind;
using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWebView;
using shell::headless::RecordedResponse;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// A host on the in-memory backend with a command that answers only when the test lets it, a
// log that the test reads and a clock that the test sets. The script runs on a thread of its
// own once the window is open; the host ends when the script has closed the windows or the
// host closed them itself.
class RecoveryHost {
 public:
  Clock::time_point now{};

  int run(std::function<void(RecoveryHost&)> script) {
    Builder builder;
    builder.commands.add({"hold", [this](bridge::Invoke& invoke) {
                            std::lock_guard lock(mutex_);
                            held_.push_back(std::move(invoke.reply));
                          }});
    builder.log = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    };
    builder.clock = [this] { return now; };
    std::thread script_thread;
    builder.setup = [&](AppManager& app) -> std::expected<void, std::string> {
      app_ = &app;
      script_thread = std::thread([&] {
        script(*this);
        app.loop().post([&] {
          for (const auto& window : backend.windows()) window->request_close();
        });
      });
      return {};
    };
    // The host may end the loop itself before the script is through: the script is waited for
    // while the application still stands.
    builder.at_loop_end = [&](int) { script_thread.join(); };
    return run_application(std::move(builder), compiled_config(), backend);
  }

  HeadlessWebView& view() { return *backend.windows()[0]->webview(); }

  // Runs `f` on the main thread and waits for it.
  void on_main(std::function<void()> f) {
    std::promise<void> done;
    app_->loop().post([&] {
      f();
      done.set_value();
    });
    done.get_future().get();
  }

  // The page calls `command` (a bare application command or plugin:name|command).
  std::shared_ptr<const RecordedResponse> call(const std::string& command,
                                               const std::string& body = "{}") {
    std::string path = command;
    if (auto bar = path.find('|'); bar != std::string::npos)
      path = "plugin%3A" + path.substr(7, bar - 7) + "%7C" + path.substr(bar + 1);
    shell::SchemeRequest request{.method = "POST",
                                 .uri = "ipc://localhost/" + path,
                                 .headers = {{"Content-Type", "application/json"},
                                             {"Origin", "http://localhost:1420"},
                                             {"Shell-Invoke-Key", app_->invoke_key()},
                                             {"Shell-Callback", "1"},
                                             {"Shell-Error", "2"}},
                                 .body = body};
    std::shared_ptr<const RecordedResponse> response;
    on_main([&] { response = view().send_scheme_request("ipc", std::move(request)); });
    return response;
  }

  // The page listens to the recovery event and waits until the host has registered it; returns
  // the scripts evaluated since.
  std::vector<std::string> listen_for_recovery() {
    const std::size_t before = view().scripts().size();
    auto answer =
        call("plugin:event|listen",
             R"({"event":"shell://webview-recovered","target":{"kind":"Any"},"handler":9})")
            ->wait();
    EXPECT_TRUE(answer && answer->headers.find("Shell-Response") == "ok");
    auto scripts = view().scripts();
    return {scripts.begin() + static_cast<std::ptrdiff_t>(before), scripts.end()};
  }

  void fail(ProcessFailure failure) {
    on_main([&] { view().fail_process(failure); });
  }

  // The commands' late answers to the calls they held.
  void answer_held() {
    std::vector<bridge::ReplyHandle> held;
    {
      std::lock_guard lock(mutex_);
      held = std::move(held_);
    }
    for (auto& reply : held) std::move(reply).ok_json("\"late\"");
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  HeadlessBackend backend;

 private:
  AppManager* app_ = nullptr;
  std::mutex mutex_;
  std::vector<bridge::ReplyHandle> held_;
  std::vector<std::string> log_;
};

// The error text that a call received, or "" when it succeeded or got no answer.
std::string error_of(const RecordedResponse& response) {
  auto answer = response.wait();
  if (!answer || answer->headers.find("Shell-Response") == "ok") return {};
  return answer->body;
}

TEST(Recovery, APageWhoseProcessWentIsLoadedAgainToldWhyAndItsCallsFail) {
  struct Case {
    const char* name;
    ProcessFailure failure;
    int reloads;  // the browser's own replacement loads the page without a reload
    const char* payload;
    const char* logged;
  };
  const Case cases[] = {
      {"renderer",
       {ProcessFailureKind::renderer_exited, "crashed", 139},
       1,
       R"({"kind":"renderer-exited","reason":"crashed","exitCode":139})",
       "renderer-exited (reason: crashed, exit code: 139)"},
      {"browser",
       {ProcessFailureKind::browser_exited, "killed", std::nullopt},
       0,
       R"({"kind":"browser-exited","reason":"killed","exitCode":null})",
       "browser-exited (reason: killed, exit code: none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryHost host;
    host.run([&](RecoveryHost& h) {
      // The old page listens and has a call in flight.
      h.listen_for_recovery();
      auto in_flight = h.call("hold");
      ASSERT_EQ(h.held(), 1u);
      const auto document = h.view().document();

      h.fail(c.failure);
      EXPECT_EQ(error_of(*in_flight), std::string("\"") + std::string(calls_lost_error) + "\"");
      EXPECT_EQ(h.view().reloads(), c.reloads);
      EXPECT_GT(h.view().document(), document);

      // The new page learns why as it listens, each of its listeners once; the old page's
      // listener is gone with it.
      const std::string emit = std::string("payload: ") + c.payload + "}, [";
      const auto first = h.listen_for_recovery();
      EXPECT_THAT(first, Contains(HasSubstr(emit)));
      const auto second = h.listen_for_recovery();
      EXPECT_THAT(second, Contains(HasSubstr(emit)));

      // The command's answer comes too late and goes nowhere: one answer only.
      h.answer_held();
      EXPECT_EQ(in_flight->answers(), 1);

      // A page loaded later by the user is told nothing.
      h.on_main([&] { h.view().begin_document(); });
      EXPECT_THAT(h.listen_for_recovery(), Not(Contains(HasSubstr("payload: {"))));

      EXPECT_THAT(h.log(), Contains(AllOf(HasSubstr("web view `main`"), HasSubstr(c.logged))));
    });
  }
}

TEST(Recovery, APageThatKeepsCrashingEndsInTheMessageNotInALoop) {
  // Crashes at these seconds; R: reloaded by itself, M: the message in its place. Three reloads
  // within a minute; the user's "Reload" from the message starts afresh.
  struct Case {
    const char* name;
    std::vector<int> seconds;
    std::string outcome;
  };
  const Case cases[] = {
      {"in a row", {0, 1, 2, 3, 4, 5, 6, 7}, "RRRMRRRM"},
      {"spread out", {0, 30, 61, 92, 123, 154}, "RRRRRR"},
      {"a pause frees one", {0, 1, 2, 60, 60}, "RRRRM"},
      {"not enough of a pause", {0, 1, 2, 30, 60}, "RRRMR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryHost host;
    host.run([&](RecoveryHost& h) {
      std::string outcome;
      for (int second : c.seconds) {
        h.now = Clock::time_point(std::chrono::seconds(second));
        const int reloads = h.view().reloads();
        const int shown = h.view().documents_shown();
        h.fail({ProcessFailureKind::renderer_exited, "out of <memory>", std::nullopt});
        if (h.view().reloads() == reloads + 1) outcome += 'R';
        if (h.view().documents_shown() == shown + 1) outcome += 'M';
        // The message's own document is no page of the application's: nothing is held for it.
        if (outcome.back() == 'M') {
          EXPECT_THAT(h.listen_for_recovery(), Not(Contains(HasSubstr("payload: {"))));
          h.on_main([&] { h.view().begin_document(); });  // the user clicks "Reload"
        }
      }
      EXPECT_EQ(outcome, c.outcome);
    });
    const std::string& message = host.backend.windows()[0]->webview()->shown_document();
    if (c.outcome.find('M') == std::string::npos) {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_THAT(message, HasSubstr(std::string(crashed_title)));
    EXPECT_THAT(message, HasSubstr("out of &lt;memory&gt;"));
    EXPECT_THAT(message, HasSubstr("<a id=\"reload\" href=\"http://localhost:1420/\">Reload</a>"));
    EXPECT_THAT(host.log(), Contains(HasSubstr("showing the message")));
  }
}

TEST(Recovery, AnUnresponsivePageIsAskedAboutOnceAndTheQuestionGoesWhenItAnswers) {
  // What happens after the page stopped answering (twice: the engine repeats itself).
  struct Case {
    const char* name;
    std::function<void(RecoveryHost&)> then;
    int reloads;
    bool call_failed;
  };
  const Case cases[] = {
      {"the page answers again",
       [](RecoveryHost& h) {
         h.fail({ProcessFailureKind::renderer_responsive, "", std::nullopt});
         // Withdrawn: an answer the user could still give does nothing.
         h.on_main([&] { h.view().answer_question(true); });
       },
       0, false},
      {"the user waits",
       [](RecoveryHost& h) { h.on_main([&] { h.view().answer_question(false); }); }, 0, false},
      {"the user reloads",
       [](RecoveryHost& h) { h.on_main([&] { h.view().answer_question(true); }); }, 1, true},
      {"the renderer ends",
       [](RecoveryHost& h) {
         h.fail({ProcessFailureKind::renderer_exited, "hung", 1});
       },
       1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryHost host;
    host.run([&](RecoveryHost& h) {
      auto in_flight = h.call("hold");
      h.fail({ProcessFailureKind::renderer_unresponsive, "", std::nullopt});
      h.fail({ProcessFailureKind::renderer_unresponsive, "", std::nullopt});
      EXPECT_TRUE(h.view().question_open());
      c.then(h);
      EXPECT_FALSE(h.view().question_open());
      EXPECT_EQ(h.view().reloads(), c.reloads);
      // A failed call is answered before the failure's handling returns.
      EXPECT_EQ(in_flight->answers(), c.call_failed ? 1 : 0);
      if (c.call_failed) {
        EXPECT_NE(error_of(*in_flight), "");
      }
      if (c.reloads > 0) {
        EXPECT_THAT(h.listen_for_recovery(), Contains(HasSubstr("payload: {\"kind\":")));
      }
      h.answer_held();
    });
    std::size_t asked = 0;
    for (const auto& line : host.log()) asked += line.find("asking the user") != std::string::npos;
    EXPECT_EQ(asked, 1u);
  }
}

TEST(Recovery, AFrameWhoseRendererWentLeavesThePageAsItIs) {
  RecoveryHost host;
  host.run([&](RecoveryHost& h) {
    auto in_flight = h.call("hold");
    const auto document = h.view().document();
    h.fail({ProcessFailureKind::frame_renderer_exited, "crashed", 11});
    EXPECT_EQ(h.view().document(), document);
    EXPECT_EQ(h.view().reloads(), 0);
    EXPECT_EQ(in_flight->answers(), 0);
    h.answer_held();
    EXPECT_EQ(error_of(*in_flight), "");
  });
  EXPECT_THAT(host.log(),
              Contains(HasSubstr("frame-renderer-exited (reason: crashed, exit code: 11)")));
}

TEST(Recovery, NoNewBrowserEndsTheApplicationWithItsCallsAnswered) {
  RecoveryHost host;
  std::shared_ptr<const RecordedResponse> in_flight;
  const int code = host.run([&](RecoveryHost& h) {
    in_flight = h.call("hold");
    h.fail({ProcessFailureKind::browser_lost, "the browser could not be started", std::nullopt});
  });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(host.backend.windows()[0]->destroyed());
  EXPECT_EQ(error_of(*in_flight), std::string("\"") + std::string(calls_lost_error) + "\"");
  EXPECT_THAT(host.log(),
              Contains(HasSubstr("browser-lost (reason: the browser could not be started")));
}

}  // namespace
}  // namespace lumerik::app
