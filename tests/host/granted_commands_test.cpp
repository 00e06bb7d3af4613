// Every command that this build grants the page, sent over the IPC scheme as the page bridge
// sends it: from the local development page of window `main` each gets its answer; from a
// remote page, or from a window with another label, each is refused by the access check.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <map>
#include <set>

#include "app/app_manager.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/headless/backend.h"
#include "shell/worker_pool.h"
#include "tests/host/page_client.h"
#include "tests/unit/file_test_support.h"
#include "tests/unit/recording_launcher.h"

namespace lumerik::app {
namespace {

namespace json = boost::json;
using shell::headless::HeadlessBackend;
using testing::Page;

// One command and what the page gets. `body` may name the answers of earlier steps as `$name`;
// `keep` names this step's answer (its first element when it is an array). `answer` is
// "ok: " and the JSON text, "ok: #" for any number, or "error: " and the text.
struct Step {
  // The part before the bar is the plugin and the part after it is the command name; both tests
  // split the string at the first bar.
  std::string command;  // plugin|command
  // JSON text in which every kept `$name` is replaced before the request is sent.
  std::string body;
  std::string answer;
  // Left empty when the step's answer is not needed by a later step.
  std::string keep = {};
};

// Names are replaced in the map's key order, and each one is replaced until no occurrence remains.
// For example, with kept["$image"] set to "5", {"rid":$image} becomes {"rid":5}. A name that has
// no entry stays as literal text.
std::string replace_all(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), value);
  }
  return text;
}

// A successful answer keeps its raw JSON body. An error body that parses to a JSON string is shown
// unquoted, so "\"plugin tray not found\"" becomes "error: plugin tray not found". Any other error
// body is shown as it is.
std::string describe(const testing::Answer& answer) {
  if (answer.ok) return "ok: " + answer.body;
  const json::value value = answer.value();
  return "error: " + (value.is_string() ? std::string(value.as_string()) : answer.body);
}

// The order of the steps matters. Later steps use ids kept by earlier ones, and some steps check
// state that an earlier step changed: is_maximized is false before internal_toggle_maximize and
// true after it, and image|size fails once resources|close has released the image. resource_folder
// is only used in the non-Windows table.
std::vector<Step> granted_steps(const std::string& file,
                                [[maybe_unused]] const std::string& resource_folder) {
  // The tray commands are granted, but the build does not serve the tray plugin, so each one gets
  // this same error.
  const std::string not_served = "error: plugin tray not found";
  const std::string window = R"({"label":"main"})";
  // Worked window numbers: the outer width is 1280 + 2 × 8 = 1296, and the outer height is 850 +
  // 31 + 8 = 889. The outer x is (1920 − 1296) / 2 = 312. The outer y is (1040 − (889 − 8)) / 2 =
  // 79.5, truncated to 79. The inner position adds the frame on the left and the caption on top,
  // giving 320 and 110.
  return {
      {"app|version", "{}", R"(ok: "1.0.0")"},
      {"app|name", "{}", R"(ok: "Lumerik Studio")"},
      {"app|shell_version", "{}", R"(ok: "2.12.0")"},
      {"app|identifier", "{}", R"(ok: "com.quillstack.lumerikstudio")"},
      {"app|bundle_type", "{}", "ok: null"},
      {"app|supports_multiple_windows", "{}", "ok: true"},
      {"app|register_listener", "{}", "error: Command register_listener not found"},
      {"app|remove_listener", "{}", "error: Command remove_listener not found"},

      {"event|listen", R"({"event":"book-saved","target":{"kind":"Any"},"handler":7})", "ok: #",
       "$listener"},
      {"event|emit", R"({"event":"book-saved","payload":{"pages":3}})", "ok: null"},
      {"event|emit_to", R"({"target":{"kind":"Any"},"event":"book-saved"})", "ok: null"},
      {"event|unlisten", R"({"event":"book-saved","eventId":$listener})", "ok: null"},

      {"image|new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})", "ok: #", "$image"},
      {"image|rgba", R"({"rid":$image})", "ok: [1,2,3,4,5,6,7,8]"},
      {"image|size", R"({"rid":$image})", R"(ok: {"width":2,"height":1})"},
      {"image|from_bytes", R"({"bytes":[137,80,78,71]})",
       "error: decoding image files is not available in this build"},
      {"image|from_path", R"({"path":"cover.png"})",
       "error: decoding image files is not available in this build"},

      {"menu|new", R"({"kind":"Menu","options":{"id":"bar","items":[]}})", R"(ok: [#,"bar"])",
       "$menu"},
      {"menu|new", R"({"kind":"MenuItem","options":{"id":"save","text":"Save"}})",
       R"(ok: [#,"save"])", "$item"},
      {"menu|new", R"({"kind":"Check","options":{"id":"wrap","text":"Wrap","checked":true}})",
       R"(ok: [#,"wrap"])", "$check"},
      {"menu|new", R"({"kind":"Submenu","options":{"id":"file","text":"File","items":[]}})",
       R"(ok: [#,"file"])", "$submenu"},
      {"menu|append", R"({"rid":$menu,"kind":"Menu","items":[[$submenu,"Submenu"]]})", "ok: null"},
      {"menu|append", R"({"rid":$submenu,"kind":"Submenu","items":[[$item,"MenuItem"]]})",
       "ok: null"},
      {"menu|prepend", R"({"rid":$submenu,"kind":"Submenu","items":[{"item":"Separator"}]})",
       "ok: null"},
      {"menu|insert",
       R"({"rid":$submenu,"kind":"Submenu","items":[[$check,"Check"]],"position":1})", "ok: null"},
      {"menu|items", R"({"rid":$menu,"kind":"Menu"})", R"(ok: [[#,"file","Submenu"]])"},
      {"menu|get", R"({"rid":$menu,"kind":"Menu","id":"save"})", R"(ok: [#,"save","MenuItem"])"},
      {"menu|remove_at", R"({"rid":$submenu,"kind":"Submenu","position":0})",
       R"(ok: [#,"#","Predefined"])"},
      {"menu|remove", R"({"rid":$submenu,"kind":"Submenu","item":[$check,"Check"]})", "ok: null"},
      {"menu|text", R"({"rid":$item,"kind":"MenuItem"})", R"(ok: "Save")"},
      {"menu|set_text", R"({"rid":$item,"kind":"MenuItem","text":"Save as"})", "ok: null"},
      {"menu|is_enabled", R"({"rid":$item,"kind":"MenuItem"})", "ok: true"},
      {"menu|set_enabled", R"({"rid":$item,"kind":"MenuItem","enabled":false})", "ok: null"},
      {"menu|set_accelerator", R"({"rid":$item,"kind":"MenuItem","accelerator":"Ctrl+S"})",
       "ok: null"},
      {"menu|is_checked", R"({"rid":$check,"kind":"Check"})", "ok: true"},
      {"menu|set_checked", R"({"rid":$check,"kind":"Check","checked":false})", "ok: null"},
      {"menu|set_icon", R"({"rid":$submenu,"kind":"Submenu","icon":$image})", "ok: null"},
      {"menu|set_as_window_menu", R"({"rid":$menu,"window":"main"})", "ok: null"},
      {"menu|set_as_app_menu", R"({"rid":$menu})", R"(ok: null)"},
      {"menu|popup", R"({"rid":$submenu,"kind":"Submenu","window":"main"})", "ok: null"},
      {"menu|create_default", "{}", R"(ok: [#,"#"])"},
      {"menu|set_as_windows_menu_for_nsapp", R"({"rid":$submenu})", "ok: null"},
      {"menu|set_as_help_menu_for_nsapp", R"({"rid":$submenu})", "ok: null"},
      {"resources|close", R"({"rid":$image})", "ok: null"},
      {"image|size", R"({"rid":$image})", "error: no resource with id $image"},

      {"opener|open_url", R"({"url":"https://example.com/help"})", "ok: null"},
      {"opener|reveal_item_in_dir", R"({"paths":[)" + json::serialize(json::value(file)) + "]}",
       "ok: null"},

#ifdef _WIN32
      {"path|join", R"({"paths":["books","draft.txt"]})", R"(ok: "books\\draft.txt")"},
      {"path|normalize", R"({"path":"books/./old/../draft.txt"})", R"(ok: "books\\draft.txt")"},
      {"path|resolve", R"({"paths":["C:\\books","draft.txt"]})", R"(ok: "C:\\books\\draft.txt")"},
      {"path|dirname", R"({"path":"C:\\books\\draft.txt"})", R"(ok: "C:\\books")"},
      {"path|extname", R"({"path":"C:\\books\\draft.txt"})", R"(ok: "txt")"},
      {"path|basename", R"({"path":"C:\\books\\draft.txt","ext":".txt"})", R"(ok: "draft")"},
      {"path|is_absolute", R"({"path":"C:\\books\\draft.txt"})", "ok: true"},
      {"path|resolve_directory", R"({"directory":19})", "error: unknown path"},
#else
      {"path|join", R"({"paths":["books","draft.txt"]})", R"(ok: "books/draft.txt")"},
      {"path|normalize", R"({"path":"books/./old/../draft.txt"})", R"(ok: "books/draft.txt")"},
      {"path|resolve", R"({"paths":["/books","draft.txt"]})", R"(ok: "/books/draft.txt")"},
      {"path|dirname", R"({"path":"/books/draft.txt"})", R"(ok: "/books")"},
      {"path|extname", R"({"path":"/books/draft.txt"})", R"(ok: "txt")"},
      {"path|basename", R"({"path":"/books/draft.txt","ext":".txt"})", R"(ok: "draft")"},
      {"path|is_absolute", R"({"path":"/books/draft.txt"})", "ok: true"},
      {"path|resolve_directory", R"({"directory":11,"path":"cover.png"})",
       "ok: " + json::serialize(json::value(resource_folder + "/cover.png"))},
#endif

      {"webview|get_all_webviews", "{}", R"(ok: [{"window_label":"main","label":"main"}])"},
      {"webview|webview_position", "{}", R"(ok: {"x":0,"y":0})"},
      {"webview|webview_size", R"({"label":"main"})", R"(ok: {"width":1280,"height":850})"},
      {"webview|internal_toggle_devtools", "{}",
       "error: Command internal_toggle_devtools not found"},

      // One 1920 x 1080 monitor with a 40 pixel taskbar; the window, with a frame of 8 pixels
      // and a caption of 31, centred on its work area (the bottom edge left out of the sum).
      {"window|get_all_windows", "{}", R"(ok: ["main"])"},
      {"window|scale_factor", "{}", "ok: 1.0"},
      {"window|inner_size", "{}", R"(ok: {"width":1280,"height":850})"},
      {"window|outer_size", window, R"(ok: {"width":1296,"height":889})"},
      {"window|outer_position", "{}", R"(ok: {"x":312,"y":79})"},
      {"window|inner_position", "{}", R"(ok: {"x":320,"y":110})"},
      {"window|title", "{}", R"(ok: "Lumerik Studio - Desktop Lumerik Generator & Publisher")"},
      {"window|theme", "{}", R"(ok: "light")"},
      {"window|is_fullscreen", "{}", "ok: false"},
      {"window|is_minimized", "{}", "ok: false"},
      {"window|is_maximized", "{}", "ok: false"},
      {"window|is_focused", "{}", "ok: true"},
      {"window|is_decorated", "{}", "ok: true"},
      {"window|is_resizable", "{}", "ok: true"},
      {"window|is_maximizable", "{}", "ok: true"},
      {"window|is_minimizable", "{}", "ok: true"},
      {"window|is_closable", "{}", "ok: true"},
      {"window|is_visible", "{}", "ok: true"},
      {"window|is_enabled", "{}", "ok: true"},
      {"window|is_always_on_top", "{}", "ok: false"},
      {"window|cursor_position", "{}", R"(ok: {"x":0.0,"y":0.0})"},
      {"window|available_monitors", "{}", "ok: [$monitor]"},
      {"window|primary_monitor", "{}", "ok: $monitor"},
      {"window|current_monitor", "{}", "ok: $monitor"},
      {"window|monitor_from_point", R"({"x":100,"y":200})", "ok: $monitor"},
      {"window|monitor_from_point", R"({"x":-1,"y":200})", "ok: null"},
      {"window|internal_toggle_maximize", "{}", "ok: null"},
      {"window|is_maximized", "{}", "ok: true"},
      {"window|activity_name", "{}", "error: Command activity_name not found"},
      {"window|scene_identifier", "{}", "error: Command scene_identifier not found"},

      {"tray|new", "{}", not_served},
      {"tray|get_by_id", "{}", not_served},
      {"tray|remove_by_id", "{}", not_served},
      {"tray|set_icon", "{}", not_served},
      {"tray|set_icon_as_template", "{}", not_served},
      {"tray|set_icon_with_as_template", "{}", not_served},
      {"tray|set_menu", "{}", not_served},
      {"tray|set_show_menu_on_left_click", "{}", not_served},
      {"tray|set_temp_dir_path", "{}", not_served},
      {"tray|set_title", "{}", not_served},
      {"tray|set_tooltip", "{}", not_served},
      {"tray|set_visible", "{}", not_served},
  };
}

// "#" in `expected` stands for any JSON number in `actual`.
bool matches(std::string_view expected, std::string_view actual) {
  // Both strings are walked in step. A '#' in expected consumes the longest run of digits, '.',
  // 'e', 'E' and '-' in actual. For example, [#,"bar"] matches [12,"bar"] because '#' takes "12"
  // and the rest is compared literally. A quoted "#" likewise matches a quoted number such as
  // "17".
  while (!expected.empty()) {
    if (expected.front() == '#') {
      std::size_t digits = 0;
      while (digits < actual.size() &&
             (std::isdigit(static_cast<unsigned char>(actual[digits])) || actual[digits] == '.' ||
              actual[digits] == 'E' || actual[digits] == 'e' || actual[digits] == '-'))
        ++digits;
      // If '#' stands where actual has no number, the strings do not match.
      if (digits == 0) return false;
      expected.remove_prefix(1);
      actual.remove_prefix(digits);
      continue;
    }
    // Outside a '#', every character must be equal, and actual must not run out first.
    if (actual.empty() || expected.front() != actual.front()) return false;
    expected.remove_prefix(1);
    actual.remove_prefix(1);
  }
  // Extra text at the end of actual prevents a match.
  return actual.empty();
}

// The kept value is the serialized first element of an array answer, or the whole answer
// otherwise. For example, the menu|new answer [3,"bar"] is kept as "3".
std::string first_number(const json::value& value) {
  const json::value& first = value.is_array() ? value.as_array().at(0) : value;
  return json::serialize(first);
}

// The opener plugin gets a recording launcher, so open_url and reveal_item_in_dir are only
// recorded, and the plugin's tasks run through shell::spawn.
Builder with_recording_opener(std::shared_ptr<plugins::RecordingLauncher> launcher) {
  Builder builder;
  builder.add_plugin(plugins::opener_plugin(
      std::move(launcher),
      [](std::move_only_function<void()> task) { shell::spawn(std::move(task)); }));
  return builder;
}

TEST(GrantedCommands, EachAnswersTheLocalPageOfTheMainWindow) {
  // The scratch file exists on disk, so reveal_item_in_dir is given a real path.
  commands::testing::ScratchFolder scratch;
  const std::string file = scratch.at("draft.txt");
  commands::testing::write_all(file, "x");
#ifdef _WIN32
  // The Windows steps use an unknown directory and never read this folder.
  const std::string resource_folder;  // the Windows table is checked with a folder it lacks
#else
  // On Linux, the link gives the running executable, whose folder the resolve_directory step
  // expects as the base of cover.png.
  const std::string resource_folder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
#endif
  const std::vector<Step> steps = granted_steps(file, resource_folder);

  // Repeated commands, such as menu|new (four times) or image|size (twice), count once. Adding a
  // granted command without a step therefore changes the count and fails this assertion before
  // anything is sent.
  std::set<std::string> covered;
  for (const Step& step : steps) covered.insert(step.command);
  ASSERT_EQ(covered.size(), 94u) << "every granted command, each at least once";

  auto launcher = std::make_shared<plugins::RecordingLauncher>();
  HeadlessBackend backend;
  testing::run_host(
      backend, compiled_config(), with_recording_opener(launcher), [&](AppManager& app) {
        // No origin is passed, unlike the remote page in the next test.
        Page page(app, *backend.windows()[0]->webview());
        // $monitor is preset rather than kept; it is the single virtual monitor, substituted into
        // the expected answers of the monitor queries.
        std::map<std::string, std::string> kept = {
            {"$monitor",
             R"({"name":"Virtual 1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
             R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},)"
             R"("scaleFactor":1.0})"}};
        for (const Step& step : steps) {
          const std::size_t bar = step.command.find('|');
          // Kept ids are substituted into the body, so each step sends the ids that earlier steps
          // returned.
          const testing::Answer answer =
              page.invoke(step.command.substr(0, bar), step.command.substr(bar + 1),
                          replace_all(step.body, kept));
          const std::string got = describe(answer);
          // Expected answers are substituted too. For example, "error: no resource with id $image"
          // expects the image's actual id.
          const std::string expected = replace_all(step.answer, kept);
          EXPECT_TRUE(matches(expected, got)) << step.command << " " << step.body << "\n  expected "
                                              << expected << "\n  got      " << got;
          // Only successful answers are kept. After a failed step, later bodies carry the literal
          // `$name`, and those steps fail as well.
          if (!step.keep.empty() && answer.ok) kept[step.keep] = first_number(answer.value());
        }
      });
  // Only the two opener steps reach the launcher, and they reach it in step order. The reveal is
  // recorded as the folder followed by the file.
  EXPECT_EQ(launcher->calls(),
            (std::vector<std::string>{"open https://example.com/help",
                                      "show " + scratch.path().string() + ": " + file}));
}

// From a remote page, or from a window not labelled `main`, no granted command gets through.
TEST(GrantedCommands, RefusedToRemotePagesAndOtherWindows) {
  commands::testing::ScratchFolder scratch;
  // Only the command names are used here, so an empty resource folder is enough.
  const std::vector<Step> steps = granted_steps(scratch.at("draft.txt"), "");
  // Each distinct command is sent once, whatever bodies the table gives it.
  std::set<std::string> commands;
  for (const Step& step : steps) commands.insert(step.command);

  Config config = compiled_config();
  // The added window becomes the second window of the backend, with a label other than `main`.
  WindowEntry tools;
  tools.label = "tools";
  config.windows.push_back(tools);

  auto launcher = std::make_shared<plugins::RecordingLauncher>();
  HeadlessBackend backend;
  testing::run_host(
      backend, std::move(config), with_recording_opener(launcher), [&](AppManager& app) {
        // The main window, but with a remote origin.
        Page remote(app, *backend.windows()[0]->webview(), "https://example.com");
        // The other window, with the default origin.
        Page other(app, *backend.windows()[1]->webview());
        for (const std::string& command : commands) {
          const std::size_t bar = command.find('|');
          const std::string plugin = command.substr(0, bar);
          const std::string name = command.substr(bar + 1);
          // For example, this gives "Command plugin:menu|new not allowed by ACL". Commands that
          // answer "not found" or "plugin tray not found" locally get this same refusal, so the
          // access check runs before the command lookup.
          const std::string refused = "Command plugin:" + command + " not allowed by ACL";
          EXPECT_EQ(remote.error(plugin, name), refused);
          EXPECT_EQ(other.error(plugin, name), refused);
        }
      });
  // No opener request got through, so nothing was recorded.
  EXPECT_TRUE(launcher->calls().empty());
}

}  // namespace
}  // namespace lumerik::app
