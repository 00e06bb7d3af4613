/*
 * Drives the request router with a fake webview, a command table and a plugin store. The checks
 * cover which commands pass the access gate, how "plugin:name|command" names are split and looked
 * up, and how arguments are decoded from the payload. They also check that every route answers
 * exactly once without dropping its reply handle. The access callback given to the router records
 * what it was asked and builds its decision from the fixture's flags. Separate plugin store tests
 * cover registration order, one-time set-up, navigation hooks and reserved names.
 */
#include "bridge/routing/router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/url/parse.hpp>
#include <thread>

#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"

namespace lumerik::bridge {
namespace {

// A webview with fixed labels that ignores scripts and always reports document 0.
class TestWebView : public shell::WebView {
 public:
  TestWebView(std::string label, std::string window)
      : label_(std::move(label)), window_(std::move(window)) {}
  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_; }
  void evaluate_script(std::string) override {}
  shell::DocumentId document() const override { return 0; }
  // Any mark resolves to the single document.
  std::optional<shell::DocumentId> document_marked(const std::string&) override {
    return document();
  }
  void evaluate_script_in(shell::DocumentId, std::string) override {}

 private:
  std::string label_, window_;
};

// A page that calls commands and records the one answer of each call.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    // A command with no arguments. save_file_text declares the keys path and content in that
    // order, and argument errors follow that order.
    table.add(command("get_desktop_path", [] { return "D"; }));
    table.add(command(
        "save_file_text", {"path", "content"},
        [](std::string path, std::string content) { return "saved " + content + " to " + path; }));
    // Serves "title" and the empty name, answering with the local name it was given.
    auto echo = [this](Invoke& invoke) {
      // Records the name the handler sees after the plugin prefix is removed, and whether an ACL
      // reached it.
      seen_local_name = invoke.request.cmd;
      seen_acl = invoke.acl.has_value();
      std::move(invoke.reply).ok_json("\"" + invoke.request.cmd + "\"");
    };
    // The "" entry is what "plugin:window|" and a bare "plugin:window" reach.
    plugins.register_plugin(Plugin("window", CommandTable({{"title", echo}, {"", echo}})));
  }

  // Routes `command` with `body` and returns the error text or the success JSON text.
  std::string call(const std::string& command, Payload body = JsonText::empty_object()) {
    // A new router is built on each call, so changes to the fixture flags between calls take
    // effect.
    Router router(
        [this](std::string_view cmd, std::string_view window, std::string_view view,
               const boost::urls::url& url) {
          asked = std::string(cmd) + " " + std::string(window) + " " + std::string(view) + " " +
                  std::string(url.buffer());
          AccessDecision decision;
          // Only the presence of resolved permissions matters here; an empty set counts as
          // permitted.
          if (permitted) decision.permissions = ResolvedPermissions{};
          decision.local_origin = local;
          return decision;
        },
        app_manifest, plugins, table);
    InvokeRequest request;
    request.cmd = command;
    // The URL is fixed, which is why the recorded access question always ends in it.
    request.url = boost::urls::url("http://localhost:1420/");
    request.body = std::move(body);
    int answers = 0;
    std::string result;
    auto dropped = dropped_reply_handles();
    router.route(std::move(request), webview, [&](InvokeResponse response) {
      ++answers;
      if (auto* ok = std::get_if<OkJson>(&response)) result = ok->text;
      // Every refusal in these tests carries a string value, so as_string() is what reads it.
      if (auto* err = std::get_if<Err>(&response))
        result = "error: " + std::string(err->value.as_string());
    });
    // Errors must also come back through the handle: one answer, and no rise in the dropped
    // counter.
    EXPECT_EQ(answers, 1) << command;
    EXPECT_EQ(dropped_reply_handles(), dropped);
    return result;
  }

  CommandTable table;
  PluginStore plugins;
  shell::WebViewPtr webview = std::make_shared<TestWebView>("view", "win");
  // The defaults describe a local origin that is not permitted and whose application declares no
  // command permissions.
  bool permitted = false, local = true, app_manifest = false;
  std::string asked, seen_local_name;
  bool seen_acl = false;
};

TEST_F(RouterTest, AccessDecisionIsAskedWithTheRequestsLabelsAndUrl) {
  call("get_desktop_path");
  // The access callback is given the command, then the window label, then the webview label, then
  // the URL.
  EXPECT_EQ(asked, "get_desktop_path win view http://localhost:1420/");
}

TEST_F(RouterTest, AccessGate) {
  struct Case {
    bool permitted, local, app_manifest;
    std::string command, expected;
  };
  const std::string refused_app = "error: Command get_desktop_path not allowed by ACL";
  const std::string refused_plugin = "error: Command plugin:window|title not allowed by ACL";
  const std::string refused_fetch =
      "error: Command plugin:__SHELL_CHANNEL__|fetch not allowed by ACL";
  // __SHELL_CHANNEL__ is not registered in this store, so passing the gate shows up as "plugin
  // __SHELL_CHANNEL__ not found".
  const Case cases[] = {
      // application commands pass without a permission only from a local origin and when the
      // application declares no command permissions of its own
      {false, true, false, "get_desktop_path", "\"D\""},
      {false, false, false, "get_desktop_path", refused_app},
      {false, true, true, "get_desktop_path", refused_app},
      {true, false, true, "get_desktop_path", "\"D\""},
      // plugin commands always need one, and the refusal comes before any plugin lookup
      {false, true, false, "plugin:window|title", refused_plugin},
      {false, true, false, "plugin:nosuch|x", "error: Command plugin:nosuch|x not allowed by ACL"},
      {true, false, false, "plugin:window|title", "\"title\""},
      // the channel fetch command needs no permission from a local origin, and is refused to
      // a remote one whatever was resolved (a remote frame must not take the page's bodies)
      {false, true, true, "plugin:__SHELL_CHANNEL__|fetch",
       "error: plugin __SHELL_CHANNEL__ not found"},
      {true, true, false, "plugin:__SHELL_CHANNEL__|fetch",
       "error: plugin __SHELL_CHANNEL__ not found"},
      {false, false, false, "plugin:__SHELL_CHANNEL__|fetch", refused_fetch},
      {true, false, false, "plugin:__SHELL_CHANNEL__|fetch", refused_fetch},
  };
  for (const auto& c : cases) {
    permitted = c.permitted;
    local = c.local;
    app_manifest = c.app_manifest;
    EXPECT_EQ(call(c.command), c.expected) << c.command;
  }
}

TEST_F(RouterTest, PluginSplitAndNotFoundTexts) {
  permitted = true;
  // Text after a second bar is ignored. A missing or empty command part means the empty local
  // name. Plugin names are matched with case, and an empty name produces two spaces in the
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {"plugin:window|title", "\"title\""},
      {"plugin:window|title|ignored", "\"title\""},
      {"plugin:window|nosuch", "error: Command nosuch not found"},
      {"plugin:window|", "\"\""},
      {"plugin:window", "\"\""},
      {"plugin:Window|title", "error: plugin Window not found"},
      {"plugin:|title", "error: plugin  not found"},
      {"plugin:opener|open_url", "error: plugin opener not found"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(call(command), expected) << command;
  call("plugin:window|title");
  EXPECT_EQ(seen_local_name, "title");
  // Because the call was permitted, the resolved permissions reach the handler as invoke.acl.
  EXPECT_TRUE(seen_acl);
}

TEST_F(RouterTest, ApplicationCommandsMatchExactly) {
  // A local origin with no manifest permissions passes the gate. So each near miss (trailing
  // space, other case, prefix, empty, "plugin" without a colon) fails only as an unknown command.
  for (std::string command : {"save_file_text ", "Save_File_Text", "save_file", "", "plugin"}) {
    EXPECT_EQ(call(command), "error: Command " + command + " not found");
  }
}

TEST_F(RouterTest, ArgumentsAreDecodedInOrderAndTheFirstErrorWins) {
  auto json = [](const char* text) { return Payload(*JsonText::parse(text)); };
  // Arguments are looked up by key, so their order in the object does not matter.
  EXPECT_EQ(call("save_file_text", json(R"({"content":"c","path":"p"})")), "\"saved c to p\"");
  // With both keys missing, only the first declared key, path, is reported.
  EXPECT_EQ(call("save_file_text", json("{}")),
            "error: invalid args `path` for command `save_file_text`: command save_file_text "
            "missing required key path");
  EXPECT_EQ(call("save_file_text", json(R"({"path":"p","content":1})")),
            "error: invalid args `content` for command `save_file_text`: invalid type: integer "
            "`1`, expected a string");
  // A bytes payload cannot supply named keys, so the first key fails with its own message.
  EXPECT_EQ(call("save_file_text", Bytes("raw")),
            "error: invalid args `path` for command `save_file_text`: command save_file_text "
            "expected a value for key path but the IPC call used a bytes payload");
  // An array has no keys, so it reads as a missing key rather than as a type error.
  EXPECT_EQ(call("save_file_text", json("[1]")),
            "error: invalid args `path` for command `save_file_text`: command save_file_text "
            "missing required key path");
  // An entry without arguments never looks at the payload.
  EXPECT_EQ(call("get_desktop_path", Bytes("raw")), "\"D\"");
  EXPECT_EQ(call("get_desktop_path", json("[1,2]")), "\"D\"");
}

TEST_F(RouterTest, PluginHandlerRunsUnderTheStoreLock) {
  permitted = true;
  std::atomic<bool> registered{false};
  std::thread other;
  plugins.register_plugin(Plugin(
      "lock", CommandTable({{"x", [&](Invoke& invoke) {
                               // Another thread's registration must wait for this handler to
                               // return.
                               other = std::thread([&] {
                                 plugins.register_plugin(Plugin("late"));
                                 registered = true;
                               });
                               // If registering did not wait for the store lock, the other thread
                               // would almost surely finish within these 50 ms and the answer
                               // would be "early".
                               std::this_thread::sleep_for(std::chrono::milliseconds(50));
                               bool early = registered;
                               std::move(invoke.reply).ok_json(early ? "\"early\"" : "\"waited\"");
                             }}})));
  EXPECT_EQ(call("plugin:lock|x"), "\"waited\"");
  // Joined only after route() returns, because the registration can finish only once the handler
  // has released the store.
  other.join();
  EXPECT_TRUE(registered);
}

TEST(PluginStore, LastRegistrationWinsAndGoesLast) {
  PluginStore store;
  store.register_plugin(Plugin("a"));
  store.register_plugin(Plugin("b"));
  // Registering "a" again replaces the first "a" and moves it to the end of the names.
  store.register_plugin(Plugin("a", CommandTable({{"", [](Invoke&) {}}})));
  EXPECT_EQ(store.names(), (std::vector<std::string>{"b", "a"}));
  Invoke invoke;
  // with_plugin passes nullptr for a missing name. handle() returns false for "b", which has no
  // commands, and true for the "" entry of the new "a".
  EXPECT_TRUE(store.with_plugin("a", [&](Plugin* p) { return p && p->handle(invoke); }));
  EXPECT_FALSE(store.with_plugin("b", [&](Plugin* p) { return p && p->handle(invoke); }));
  EXPECT_FALSE(store.with_plugin("A", [](Plugin* p) { return p != nullptr; }));
}

TEST(PluginStore, SetUpRunsAtMostOnce) {
  int runs = 0;
  // The set-up callback fails on its first run.
  Plugin plugin("p", {}, InitScript{"x", true}, [&](const boost::json::value& config) {
    ++runs;
    EXPECT_TRUE(config.is_null());
    return std::expected<void, std::string>(std::unexpected("failed"));
  });
  EXPECT_EQ(plugin.set_up(nullptr).error(), "failed");
  // The second set_up returns success without running the callback again, so a failure is reported
  // only once.
  EXPECT_TRUE(plugin.set_up(nullptr).has_value());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(plugin.is_set_up());
}

TEST(PluginStore, NavigationHooksAreAskedInRegistrationOrderUntilOneRefuses) {
  PluginStore store;
  std::vector<std::string> asked;
  auto hooked = [&](std::string name, bool allow) {
    Plugin plugin(name);
    // The hook captures name and allow by value, because the plugin outlives this lambda's call.
    plugin.set_navigation_hook([&asked, &store, name, allow](const std::string& url) {
      asked.push_back(name + " " + url);
      // Calling the store from inside a hook must not block on the store's own lock.
      store.names();  // the store is usable from a hook
      return allow;
    });
    return plugin;
  };
  EXPECT_TRUE(store.allows_navigation("http://a/")) << "no hooks: every navigation proceeds";
  store.register_plugin(hooked("first", true));
  store.register_plugin(Plugin("without"));
  store.register_plugin(hooked("refuses", false));
  store.register_plugin(hooked("last", true));
  // Asking stops at the first refusal, so "last" is never asked. "without" has no hook and is
  // passed over.
  EXPECT_FALSE(store.allows_navigation("http://b/"));
  EXPECT_EQ(asked, (std::vector<std::string>{"first http://b/", "refuses http://b/"}));

  // Re-registering moves "refuses" behind "last", and it now allows, so all three hooks are asked.
  store.register_plugin(hooked("refuses", true));  // re-registered: now after "last"
  asked.clear();
  EXPECT_TRUE(store.allows_navigation("http://c/"));
  EXPECT_EQ(asked,
            (std::vector<std::string>{"first http://c/", "last http://c/", "refuses http://c/"}));
}

TEST(PluginStore, ReservedNamesAreFatal) {
  // "core" and "shell" are reserved names. Constructing a plugin with either one aborts with a
  // message containing "valid plugin".
  EXPECT_DEATH(Plugin("core"), "valid plugin");
  EXPECT_DEATH(Plugin("shell"), "valid plugin");
}

}  // namespace
}  // namespace lumerik::bridge
