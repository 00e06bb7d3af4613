// The path and app plugins as the page reaches them: POST requests on the IPC scheme, through
// the key check, the access gate and the router to the plugin. First the host as it starts on
// this system, then the path plugin in the Windows style with the folders of a Windows account.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>

#include "app/app_manager.h"
#include "bridge/channel/invoke_channel.h"
#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "bridge/routing/router.h"
#include "plugins/builtin/path_commands.h"
#include "shell/headless/backend.h"
#include "shell/headless/webview.h"

namespace lumerik {
namespace {

// Mirrors the page's view of an answer: ok is true only when the Shell-Response header reads "ok",
// and value holds the parsed body, which is the result on success and the error text otherwise.
struct Answer {
  bool ok;
  boost::json::value value;
};

// Sends one command as the page of window main on the development server would.
Answer invoke(shell::headless::HeadlessWebView& page, const std::string& key,
              const std::string& command, const std::string& body) {
  // One counter shared by every call in the process, in both the running host and
  // WindowsStyleHost; each call takes two numbers in turn (100 and 101, then 102 and 103), so no
  // two requests reuse a callback or error id.
  static int callback = 100;
  shell::SchemeRequest request{.method = "POST",
                               .uri = "ipc://localhost/" + command,
                               .headers = {{"Content-Type", "application/json"},
                                           {"Origin", "http://localhost:1420"},
                                           {"Shell-Invoke-Key", key},
                                           {"Shell-Callback", std::to_string(callback++)},
                                           {"Shell-Error", std::to_string(callback++)}},
                               .body = body};
  // Blocks until the recorded response holds an answer; an absent one fails the test and comes
  // back as not ok with a null value, so later checks fail instead of reading a missing body.
  auto answer = page.send_scheme_request("ipc", std::move(request))->wait();
  EXPECT_TRUE(answer);
  if (!answer) return {false, nullptr};
  // The body is parsed as JSON in both cases, so an error arrives as a JSON string that the tests
  // compare directly with plain text.
  return {answer->headers.find("Shell-Response") == "ok", boost::json::parse(answer->body)};
}

#ifndef _WIN32
// The Linux host's folders come from the XDG variables, set here for one test.
// Sets environment variables for the life of the object and restores them afterwards.
class ScopedEnvironment {
 public:
  // Saves the earlier value, or its absence, before overwriting; if one name is set twice, both
  // saves are kept and the reverse restore below leaves the value from before the object.
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // Restoring newest first means the oldest saved entry for a name is applied last, which brings
    // back the value from before this object.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      // A variable that did not exist before is removed rather than left as an empty string.
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PathAndAppCommands, AnswerThePageOfTheRunningHost) {
  // The random seed in the folder name keeps runs with different seeds from sharing one temporary
  // home.
  const auto home =
      std::filesystem::temp_directory_path() /
      ("lumerik-path-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(home / ".config");
  // Points the desktop folder at $HOME/Schreibtisch, so directory 18 below resolves to
  // home/Schreibtisch/book.txt rather than a default desktop name.
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  ScopedEnvironment environment;
  environment.set("HOME", home.string());
  environment.set("XDG_CONFIG_HOME", (home / ".config").string());
  // The value that directory 19 is expected to return.
  environment.set("XDG_BIN_HOME", "/opt/bin");

  shell::headless::HeadlessBackend backend;
  app::Builder builder;
  // Every call is made inside setup and the close is posted last, so the loop ends only after all
  // the checks have had their answers.
  builder.setup = [&](app::AppManager& app) -> std::expected<void, std::string> {
    auto& page = *backend.windows()[0]->webview();
    auto call = [&](const std::string& command, const std::string& body = "{}") {
      return invoke(page, app.invoke_key(), command, body);
    };
    const std::string desktop = (home / "Schreibtisch" / "book.txt").string();

    auto found = call("plugin:path|resolve_directory", R"({"directory":18,"path":"book.txt"})");
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(found.value, boost::json::value(desktop));
    // The Linux host has a folder for the user's programs, which Windows does not.
    EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":19})").value, "/opt/bin");
    // 24 is one past the accepted range of 1 to 23, so it is refused while the arguments are read,
    // before any folder lookup.
    auto beyond = call("plugin:path|resolve_directory", R"({"directory":24})");
    EXPECT_FALSE(beyond.ok);
    EXPECT_EQ(beyond.value,
              "invalid args `directory` for command `resolve_directory`: invalid value: integer "
              "`24`, expected a base directory number from 1 to 23");

    // The "./" segment is dropped, giving "docs/book.txt".
    EXPECT_EQ(call("plugin:path|join", R"({"paths":["docs","./book.txt"]})").value,
              "docs/book.txt");
    auto mistyped = call("plugin:path|join", R"({"paths":["docs",7]})");
    EXPECT_FALSE(mistyped.ok);
    EXPECT_EQ(mistyped.value,
              "invalid args `paths` for command `join`: invalid type: integer `7`, expected a "
              "string");
    // "a" followed by ".." cancels out, so resolving yields the current folder itself.
    EXPECT_EQ(call("plugin:path|resolve", R"({"paths":["a",".."]})").value,
              boost::json::value(std::filesystem::current_path().string()));
    // The root has no parent; the error text is the answer's value, and only that text is checked
    // here.
    EXPECT_EQ(call("plugin:path|dirname", R"({"path":"/"})").value, "path does not have a parent");
    EXPECT_EQ(call("plugin:path|basename", R"({"path":"/docs/book.txt","ext":".txt"})").value,
              "book");
    EXPECT_EQ(call("plugin:path|is_absolute", R"({"path":"/docs"})").value, true);
    auto missing = call("plugin:path|extname", "{}");
    EXPECT_EQ(missing.value,
              "invalid args `path` for command `extname`: command extname missing required key "
              "path");

    // These values come from compiled_config(), the configuration this build carries.
    EXPECT_EQ(call("plugin:app|identifier").value, "com.quillstack.lumerikstudio");
    EXPECT_EQ(call("plugin:app|version").value, "1.0.0");
    EXPECT_EQ(call("plugin:app|name").value, "Lumerik Studio");
    EXPECT_EQ(call("plugin:app|shell_version").value, "2.12.0");
    auto bundle = call("plugin:app|bundle_type");
    EXPECT_TRUE(bundle.ok);
    EXPECT_TRUE(bundle.value.is_null());
    EXPECT_EQ(call("plugin:app|supports_multiple_windows").value, true);
    // Granted, but not served: the router's reply names the plugin-local command.
    for (const std::string command : {"register_listener", "remove_listener"}) {
      auto refused = call("plugin:app|" + command, R"({"event":"x","handler":1})");
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.value, boost::json::value("Command " + command + " not found"));
    }

    app.loop().post([&] { backend.windows()[0]->request_close(); });
    return {};
  };
  // Returns 0 once the posted close has ended the loop.
  EXPECT_EQ(app::run_application(std::move(builder), app::compiled_config(), backend), 0);
  // The error_code overload keeps a failed cleanup from throwing; the environment is restored
  // afterwards, when the ScopedEnvironment is destroyed at the end of the test.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

#endif  // _WIN32

// The Windows style of the shipped host, on this system: the plugin behind the real channel and
// router, with a Windows account's folders and the given current folder.
class WindowsStyleHost {
 public:
  // Members are built in declaration order: router_ before channel_, whose handler forwards to
  // router_, and page_ last because it needs channel_'s handlers. The access function grants every
  // request as local with empty permissions.
  explicit WindowsStyleHost(plugins::CurrentFolder current)
      : router_(
            [](auto&&...) {
              return bridge::AccessDecision{.permissions = bridge::ResolvedPermissions{},
                                            .local_origin = true};
            },
            false, plugins_, commands_),
        channel_(std::string(invoke_key), registry_,
                 [this](bridge::InvokeRequest request, shell::WebViewPtr webview,
                        bridge::Responder respond) {
                   router_.route(std::move(request), std::move(webview), std::move(respond));
                 }),
        page_(std::make_shared<shell::headless::HeadlessWebView>("main", "main",
                                                                 channel_.handlers("main"))) {
    // Registered in the body after every member exists; the plugin gets the Windows style, the
    // identifier, the folder table below and the given current-folder source.
    plugins_.register_plugin(plugins::path_plugin(
        {plugins::PathStyle::windows, "com.quillstack.lumerikstudio", folder, std::move(current)}));
    // Adds the page to the registry that channel_ was given.
    registry_.add(page_);
  }

  Answer call(const std::string& command, const std::string& body) {
    return invoke(*page_, std::string(invoke_key), command, body);
  }

 private:
  // The one key used both to send and to check calls, so every request passes the key check.
  static constexpr std::string_view invoke_key = "0123456789abcdefghij";

  // Only desktop and config have account paths; the three folders answered with nullopt have none,
  // and every other folder maps to C:\other.
  static std::optional<std::string> folder(plugins::Folder folder) {
    switch (folder) {
      case plugins::Folder::desktop:
        return "C:\\Users\\me\\Desktop";
      case plugins::Folder::config:
        return "C:\\Users\\me\\AppData\\Roaming";
      case plugins::Folder::executable:
      case plugins::Folder::font:
      case plugins::Folder::runtime:
        return std::nullopt;
      default:
        return "C:\\other";
    }
  }

  shell::WebViewRegistry registry_;
  bridge::PluginStore plugins_;
  bridge::CommandTable commands_;
  bridge::Router router_;
  bridge::InvokeChannel channel_;
  std::shared_ptr<shell::headless::HeadlessWebView> page_;
};

TEST(PathCommandsWindowsStyle, FoldersAndArithmeticWithBackslashes) {
  WindowsStyleHost host([]() -> std::expected<std::string, std::string> { return "C:\\work"; });
  auto call = [&](const std::string& command, const std::string& body) {
    return host.call(command, body);
  };
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":18,"path":"book.txt"})").value,
            "C:\\Users\\me\\Desktop\\book.txt");
  // A null path yields the bare config folder with the identifier appended.
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory":13,"path":null})").value,
            "C:\\Users\\me\\AppData\\Roaming\\com.quillstack.lumerikstudio");
  // The tests expect each of these three numbers to report "unknown path".
  for (int number : {19, 20, 22}) {
    auto unknown =
        call("plugin:path|resolve_directory", R"({"directory":)" + std::to_string(number) + "}");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "unknown path") << number;
  }
  EXPECT_EQ(call("plugin:path|join", R"({"paths":["docs","book.txt"]})").value, "docs\\book.txt");
  // Starting from C:\work, "a" gives C:\work\a, "\x" is rooted on the same drive and gives C:\x,
  // and ".." then leaves C:\.
  EXPECT_EQ(call("plugin:path|resolve", R"({"paths":["a","\\x",".."]})").value, "C:\\");
  // Slashes become backslashes, "." is dropped, "b/.." cancels, and the trailing separator is
  // kept.
  EXPECT_EQ(call("plugin:path|normalize", R"({"path":"a/./b/../c/"})").value, "a\\c\\");
  EXPECT_EQ(call("plugin:path|dirname", R"({"path":"C:\\"})").value, "path does not have a parent");
  // A name that only starts with a dot, such as .profile, is treated as having no extension.
  EXPECT_EQ(call("plugin:path|extname", R"({"path":"C:\\a\\.profile"})").value,
            "path does not have an extension");
  // A share root such as \\srv\share has no final name to return.
  EXPECT_EQ(call("plugin:path|basename", R"({"path":"\\\\srv\\share"})").value,
            "path does not have a basename");
  EXPECT_EQ(call("plugin:path|is_absolute", R"({"path":"\\\\srv\\share\\x"})").value, true);
  // The router's reply names the plugin-local command, without the "plugin:path|" prefix.
  EXPECT_EQ(call("plugin:path|nosuch", "{}").value, "Command nosuch not found");
}

TEST(PathCommandsWindowsStyle, ResolveReportsAnUnreadableCurrentFolder) {
  WindowsStyleHost host([]() -> std::expected<std::string, std::string> {
    return std::unexpected("Access is denied. (os error 5)");
  });
  // Even an empty list of paths needs the current folder, so its failure is reported under the
  // "failed to read current dir:" prefix.
  auto refused = host.call("plugin:path|resolve", R"({"paths":[]})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "failed to read current dir: Access is denied. (os error 5)");
}

}  // namespace
}  // namespace lumerik
