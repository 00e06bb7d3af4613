/*
 * Runs the whole application start-up on the in-memory headless backend and checks what it leaves
 * behind. run_host gives run_application a Builder holding the opener and any extra plugins, and
 * runs the test's callback on the main thread once the configured windows exist. The tests then
 * act as the page, sending requests over the ipc and shell schemes with invoke_request. They end
 * each run by posting a close of the main window onto the loop, then check the exit code, the
 * recorded windows, init scripts and answers. The death tests check that reserved plugin names and
 * a failing plugin set-up abort the process with a fixed message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "app/app_manager.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/headless/backend.h"
#include "tests/unit/recording_launcher.h"

namespace lumerik::app {
namespace {

using shell::headless::HeadlessBackend;
using testing::ElementsAre;
using testing::HasSubstr;

// A page of the main window invoking a command over the IPC scheme, as the page script does.
shell::SchemeRequest invoke_request(const std::string& key, const std::string& command,
                                    const std::string& body, int callback) {
  shell::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + command;
  // Shell-Callback and Shell-Error take `callback` and `callback + 1`, so callers space their
  // numbers two apart to keep each pair distinct. For example, i = 3 below gives 16 and 17.
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", "http://localhost:1420"},
                     {"Shell-Invoke-Key", key},
                     {"Shell-Callback", std::to_string(callback)},
                     {"Shell-Error", std::to_string(callback + 1)}};
  request.body = body;
  return request;
}

// The opener as the start function adds it, with a launcher that opens nothing.
bridge::Plugin opener() {
  // The second argument runs each task at once on the calling thread, so nothing the opener
  // schedules is deferred.
  return plugins::opener_plugin(std::make_shared<plugins::RecordingLauncher>(),
                                [](std::move_only_function<void()> task) { task(); });
}

// Runs the whole start-up on the in-memory backend; `at_ready` runs on the main thread once
// the configured windows exist. Returns the loop's exit code.
int run_host(HeadlessBackend& backend, std::function<void(AppManager&)> at_ready,
             Config config = compiled_config(), std::vector<bridge::Plugin> extra = {}) {
  Builder builder;
  builder.add_plugin(opener());
  for (auto& plugin : extra) builder.add_plugin(std::move(plugin));
  // The callback is moved into the set-up, and the set-up always reports success. A build can then
  // fail only through a plugin's own set-up, as in the death test at the end.
  builder.setup = [at_ready =
                       std::move(at_ready)](AppManager& app) -> std::expected<void, std::string> {
    at_ready(app);
    return {};
  };
  return run_application(std::move(builder), std::move(config), backend);
}

TEST(Startup, BuildsInOrderOpensMainAndEndsWithZeroWhenTheLastWindowCloses) {
  HeadlessBackend backend;
  std::vector<std::string> store;
  std::string key;
  int code = run_host(backend, [&](AppManager& app) {
    store = app.plugins().names();
    key = app.invoke_key();
    ASSERT_EQ(backend.windows().size(), 1u);
    // Posted onto the loop, so the close happens after set-up has returned. With no close
    // listener, request_close returns true, and closing the only window ends the loop with 0.
    app.loop().post([&] { EXPECT_TRUE(backend.windows()[0]->request_close()); });
  });
  EXPECT_EQ(code, 0);
  // The opener comes first because it was added to the builder before the build. The built-ins
  // follow, and the channel plugin is last.
  EXPECT_THAT(store, ElementsAre("opener", "path", "event", "window", "webview", "app", "resources",
                                 "image", "menu", "__SHELL_CHANNEL__"));

  const auto& window = *backend.windows()[0];
  EXPECT_EQ(window.label(), "main");
  EXPECT_EQ(window.settings().title, "Lumerik Studio - Desktop Lumerik Generator & Publisher");
  EXPECT_EQ(window.webview()->label(), "main");
  EXPECT_EQ(window.webview()->url(), "http://localhost:1420/");
  EXPECT_TRUE(window.destroyed());

  // The web view's posted-message sender for every frame, then the bridge scripts, then the
  // plugins' scripts in store order.
  const auto& all = window.webview()->init_scripts();
  // One sender script for every frame, plus eight main-frame scripts. Of the ten plugins, only
  // opener, path, event and window add scripts here.
  ASSERT_EQ(all.size(), 9u);
  EXPECT_THAT(all[0].script, HasSubstr("window.chrome.webview"));
  EXPECT_FALSE(all[0].main_frame_only);
  const std::vector<shell::InitScript> scripts(all.begin() + 1, all.end());
  EXPECT_THAT(scripts[0].script, HasSubstr("isShell"));
  EXPECT_THAT(scripts[1].script, HasSubstr(key));
  EXPECT_THAT(scripts[2].script, HasSubstr("currentWebview"));
  EXPECT_THAT(scripts[3].script, HasSubstr("__SHELL_PATTERN__"));
  EXPECT_THAT(scripts[4].script, HasSubstr("_blank"));                  // opener: link clicks
  EXPECT_THAT(scripts[5].script, HasSubstr("delimiter"));               // path
  EXPECT_THAT(scripts[6].script, HasSubstr("unregisterListener"));      // event
  EXPECT_THAT(scripts[7].script, HasSubstr("data-shell-drag-region"));  // window
  for (const auto& s : scripts) EXPECT_TRUE(s.main_frame_only);
  // Starting at 2, this checks that the key appears only in the second bridge script; scripts[0]
  // is not checked for it.
  for (std::size_t i = 2; i < scripts.size(); ++i)
    EXPECT_THAT(scripts[i].script, testing::Not(HasSubstr(key)));
}

TEST(Startup, EverySetUpReceivesNullAndAWindowNotToBeCreatedIsNotOpened) {
  HeadlessBackend backend;
  Config config = compiled_config();
  // A window entry with create false stays in the config but must not be opened, so the window
  // count below stays at 1.
  WindowEntry later;
  later.label = "later";
  later.create = false;
  config.windows.push_back(later);

  std::vector<std::string> configs;
  bridge::Plugin probe("probe", {}, std::nullopt, [&](const boost::json::value& value) {
    configs.push_back(boost::json::serialize(value));
    return std::expected<void, std::string>{};
  });
  int code = run_host(
      backend,
      [&](AppManager& app) { app.loop().post([&] { backend.windows()[0]->request_close(); }); },
      config, {std::move(probe)});
  EXPECT_EQ(code, 0);
  // The probe's set-up ran exactly once and received JSON null for its configuration.
  EXPECT_THAT(configs, ElementsAre("null"));
  ASSERT_EQ(backend.windows().size(), 1u);
  EXPECT_EQ(backend.windows()[0]->label(), "main");
}

TEST(Startup, AWindowTargetedCloseListenerKeepsTheWindowOpenAndAnAnyTargetedOneDoesNot) {
  HeadlessBackend backend;
  int code = run_host(backend, [&](AppManager& app) {
    auto& window = *backend.windows()[0];
    auto& page = *window.webview();
    auto listen = [&](const std::string& target, int callback) {
      auto response = page.send_scheme_request(
          "ipc", invoke_request(app.invoke_key(), "plugin%3Aevent%7Clisten",
                                R"({"event":"shell://close-requested","target":)" + target +
                                    R"(,"handler":9})",
                                callback));
      auto answer = response->wait();
      EXPECT_TRUE(answer && answer->status == 200);
      // The listen answer's body is the new event id as a JSON integer; -1 stands for no answer at
      // all.
      return answer ? boost::json::parse(answer->body).as_int64() : -1;
    };
    // Listen through the page's own route; the event commands answer from the workers.
    auto any = listen(R"({"kind":"Any"})", 1);
    // Callback 3 is used because the first listen used 1 and 2.
    auto own = listen(R"({"kind":"Window","label":"main"})", 3);
    EXPECT_EQ(own, any + 1) << "two listens in a row take consecutive ids";

    // `own` is captured by value so the posted task keeps the id after this callback returns.
    app.loop().post([&, own] {
      // The refused close still emits close-requested to the page, which shows up as the last
      // evaluated script.
      EXPECT_FALSE(window.request_close()) << "a window-targeted listener keeps it open";
      auto scripts = page.scripts();
      EXPECT_THAT(scripts.back(), HasSubstr("shell://close-requested"));
      page.send_scheme_request("ipc",
                               invoke_request(app.invoke_key(), "plugin%3Aevent%7Cunlisten",
                                              R"({"event":"shell://close-requested","eventId":)" +
                                                  std::to_string(own) + "}",
                                              5))
          ->wait();
      // After the unlisten with the window-targeted id, only the Any-targeted listener remains,
      // and that one does not veto the close.
      EXPECT_TRUE(window.request_close()) << "only an Any-targeted listener is left";
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(backend.windows()[0]->destroyed());
}

// A listener belongs to the document that made it: once the web view has a new top-level
// document, the old document's window-targeted close listener no longer keeps the window open.
TEST(Startup, ANewDocumentTakesTheOldDocumentsCloseListenerAway) {
  HeadlessBackend backend;
  int code = run_host(backend, [&](AppManager& app) {
    auto& window = *backend.windows()[0];
    auto& page = *window.webview();
    auto response = page.send_scheme_request(
        "ipc", invoke_request(app.invoke_key(), "plugin%3Aevent%7Clisten",
                              R"({"event":"shell://close-requested",)"
                              R"("target":{"kind":"Window","label":"main"},"handler":9})",
                              1));
    auto answer = response->wait();
    EXPECT_TRUE(answer && answer->status == 200);
    app.loop().post([&] {
      EXPECT_FALSE(window.request_close()) << "the listener keeps the window open";
      // A new top-level document drops the listeners registered by the old one.
      page.begin_document();
      EXPECT_TRUE(window.request_close()) << "the new document has no listener";
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(backend.windows()[0]->destroyed());
}

// The last window closes while worker commands are still queued or running. The application
// waits for them before it goes, so none reaches it afterwards (the sanitizer builds would catch
// that), each still gets its one answer, and those that need the main thread fail at once.
TEST(Startup, EndsCleanlyWhileWorkerCommandsAreInFlight) {
  // Repeated so that shutdown meets the queued and running commands at different points.
  for (int round = 0; round < 25; ++round) {
    HeadlessBackend backend;
    std::vector<std::shared_ptr<const shell::headless::RecordedResponse>> responses;
    const int code = run_host(backend, [&](AppManager& app) {
      auto& window = *backend.windows()[0];
      app.loop().post([&] {
        for (int i = 0; i < 40; ++i) {
          // Odd i are window commands, which need the main thread, and even i are event emits.
          // This gives 20 of each.
          const bool window_command = i % 2 == 1;
          responses.push_back(window.webview()->send_scheme_request(
              "ipc",
              invoke_request(
                  app.invoke_key(),
                  window_command ? "plugin%3Awindow%7Cis_maximized" : "plugin%3Aevent%7Cemit",
                  window_command ? "{}" : R"({"event":"tick","payload":[1]})", 10 + 2 * i)));
        }
        // The close comes in the same task that queued the 40 requests, so none of them can have
        // finished yet.
        EXPECT_TRUE(window.request_close());
      });
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(responses.size(), 40u);
    // Each request, including those refused because the main thread is gone, gets exactly one
    // answer and never a second.
    for (const auto& response : responses) EXPECT_EQ(response->answers(), 1);
  }
}

TEST(Startup, PluginsAddedBeforeTheBuildAreSetUpAfterTheBuiltInsAndTheChannelPlugin) {
  HeadlessBackend backend;
  Builder builder;
  builder.add_plugin(opener());
  auto context = build_context(compiled_config());
  ASSERT_TRUE(context);
  // The AppManager is built directly instead of through run_application, so the test can look at
  // each stage of plugin set-up.
  AppManager app(std::move(builder), std::move(*context), backend, Environment{});

  auto set_up = [&] {
    std::vector<std::pair<std::string, bool>> state;
    app.plugins().with_all([&](auto& all) {
      for (const auto& plugin : all) state.emplace_back(plugin.name(), plugin.is_set_up());
    });
    return state;
  };
  // Before the built-ins are added, only the builder's opener is present, and it is not yet set
  // up.
  EXPECT_THAT(set_up(), ElementsAre(std::pair<std::string, bool>{"opener", false}));
  app.add_builtin_plugins();
  auto after_builtins = set_up();
  ASSERT_EQ(after_builtins.size(), 10u);
  EXPECT_EQ(after_builtins.front(), (std::pair<std::string, bool>{"opener", false}));
  // Built-ins are set up as they are added, while the opener waits for initialize_plugins.
  for (std::size_t i = 1; i < after_builtins.size(); ++i)
    EXPECT_TRUE(after_builtins[i].second) << after_builtins[i].first << " is set up as it is added";
  // initialize_plugins sets up the plugins that were added earlier, so afterwards every entry is
  // set up.
  ASSERT_TRUE(app.initialize_plugins());
  for (const auto& [name, done] : set_up()) EXPECT_TRUE(done) << name;
}

TEST(Startup, TheAssetSchemeAnswersNotFound) {
  HeadlessBackend backend;
  run_host(backend, [&](AppManager& app) {
    auto& page = *backend.windows()[0]->webview();
    auto answer =
        page.send_scheme_request(
                "shell",
                {.method = "GET", .uri = "shell://localhost/a/b.js?x=1", .headers = {}, .body = {}})
            ->wait();
    ASSERT_TRUE(answer);
    // A missing asset answers 500, and the message names the path without the leading slash or the
    // query.
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body, "asset not found: a/b.js");
    // The CORS header names the development origin, because this config has a development URL.
    EXPECT_EQ(answer->headers.find("Access-Control-Allow-Origin"), "http://localhost:1420");
    app.loop().post([&] { backend.windows()[0]->request_close(); });
  });
}

TEST(Startup, ABuildCarryingItsUserInterfaceOpensItOnItsOwnSchemeAndTrustsOnlyThatOrigin) {
  static constexpr char page[] = "<!doctype html><script src=app.js></script>";
  static constexpr char script[] = "console.log(1)";
  // Each end pointer leaves out the string's terminating NUL, through sizeof minus 1.
  static constexpr EmbeddedFile files[] = {{"app.js", script, script + sizeof(script) - 1},
                                           {"index.html", page, page + sizeof(page) - 1}};
  const Config config = compiled_config(files);
  // A config with embedded files has no development URL, so the app URL moves to the host's own
  // origin.
  EXPECT_FALSE(config.dev_url);
  EXPECT_EQ(config.app_url().buffer(), "http://shell.localhost/");

  HeadlessBackend backend;
  std::vector<std::string> answers;
  int code = run_host(
      backend,
      [&](AppManager& app) {
        // The close only runs once this callback has returned, because the callback is already on
        // the main thread, so the requests below are answered first.
        app.loop().post([&] { backend.windows()[0]->request_close(); });
        auto& view = *backend.windows()[0]->webview();
        EXPECT_EQ(view.url(), "http://shell.localhost/");
        // "/" serves index.html, and the query on app.js is ignored when the file is looked up.
        for (const char* uri : {"shell://localhost/", "shell://localhost/app.js?v=2"}) {
          auto answer = view.send_scheme_request(
                                "shell", {.method = "GET", .uri = uri, .headers = {}, .body = {}})
                            ->wait();
          ASSERT_TRUE(answer) << uri;
          EXPECT_EQ(answer->status, 200) << uri;
          EXPECT_EQ(answer->headers.find("Access-Control-Allow-Origin"), "http://shell.localhost");
          answers.emplace_back(answer->bytes());
        }
        // The page of the host's own scheme is the application's; the development server's
        // address is just another local service now.
        for (const char* origin : {"http://shell.localhost", "http://localhost:1420"}) {
          auto request = invoke_request(app.invoke_key(), "plugin%3Aapp%7Cname", "{}", 1);
          request.headers.set("Origin", origin);
          auto answer = view.send_scheme_request("ipc", std::move(request))->wait();
          ASSERT_TRUE(answer) << origin;
          answers.push_back(std::string(origin) + ": " +
                            std::string(answer->headers.find("Shell-Response").value_or("")));
        }
      },
      config);
  EXPECT_EQ(code, 0);
  EXPECT_THAT(answers, ElementsAre(page, script, "http://shell.localhost: ok",
                                   "http://localhost:1420: error"));
}

TEST(StartupDeathTest, APluginNamedCoreOrShellCannotBeBuilt) {
  // The names core and shell are reserved, and the constructor aborts with a message beginning
  // "valid plugin".
  EXPECT_DEATH(bridge::Plugin("core"), "^valid plugin");
  EXPECT_DEATH(bridge::Plugin("shell"), "^valid plugin");
}

TEST(StartupDeathTest, AFailingSetUpStopsTheBuildWithThePluginsName) {
  EXPECT_DEATH(
      {
        HeadlessBackend backend;
        bridge::Plugin broken("broken", {}, std::nullopt, [](const boost::json::value&) {
          // A set-up that returns an error aborts the whole run, and the message carries both the
          // plugin's name and its error text.
          return std::expected<void, std::string>(std::unexpected("no disk"));
        });
        run_host(backend, [](AppManager&) {}, compiled_config(), {std::move(broken)});
      },
      "^error while running shell application: failed to initialize plugin `broken`: no disk");
}

}  // namespace
}  // namespace lumerik::app
