/*
 * Runs window and web-view commands through a page against an in-memory backend and checks what
 * each returns. Each test first sets the backend's desktop (monitors, cursor, theme) and the
 * application config, then hands both to run_page and queries by plugin and command name,
 * optionally with a JSON argument object whose label picks the window or web view. Results are
 * compared as parsed JSON values, or as the raw body where key order and number forms matter.
 * Failures are compared by their exact error text.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <future>
#include <thread>

#include "app/app_manager.h"
#include "shell/headless/backend.h"
#include "tests/host/page_client.h"

namespace lumerik::app {
namespace {

namespace json = boost::json;
using shell::Monitor;
using shell::headless::HeadlessBackend;

using testing::Page;
using testing::run_page;

// Builds the monitor object as the page receives it, with width and height rather than edges. The
// keys are inserted in the same order the raw body in the first test shows.
json::value monitor_json(std::string_view name, int x, int y, int width, int height, int work_x,
                         int work_y, int work_width, int work_height, double scale) {
  return json::value{{"name", name},
                     {"size", {{"width", width}, {"height", height}}},
                     {"position", {{"x", x}, {"y", y}}},
                     {"workArea",
                      {{"position", {{"x", work_x}, {"y", work_y}}},
                       {"size", {{"width", work_width}, {"height", work_height}}}}},
                     {"scaleFactor", scale}};
}

// A 150 % primary monitor with a taskbar, and a 100 % one to its right.
void two_monitors(HeadlessBackend& backend) {
  // Each rectangle holds left, top, right and bottom edges, which the page sees as position and
  // size. For the second monitor, 4480 − 2560 gives a width of 1920.
  backend.desktop().screens = {
      Monitor{"\\\\.\\DISPLAY1", {0, 0, 2560, 1440}, {0, 0, 2560, 1380}, 1.5},
      Monitor{"\\\\.\\DISPLAY2", {2560, 0, 4480, 1080}, {2560, 0, 4480, 1080}, 1.0}};
}

TEST(WindowCommands, TheMainWindowOnA150PercentMonitor) {
  HeadlessBackend backend;
  two_monitors(backend);
  // The cursor sits on the second monitor, yet current_monitor below still reports the first, so
  // the current monitor does not follow the cursor.
  backend.desktop().cursor = {3000.5, 7};
  run_page(backend, compiled_config(), [](Page& page) {
    EXPECT_EQ(page.value("window", "inner_size"), (json::value{{"width", 1920}, {"height", 1275}}));
    EXPECT_EQ(page.value("window", "scale_factor"), json::value(1.5));
    EXPECT_EQ(page.value("window", "title"),
              json::value("Lumerik Studio - Desktop Lumerik Generator & Publisher"));
    // Centred on the work area with the frame's width and caption (at 150 %: 12 and 47).
    EXPECT_EQ(page.value("window", "outer_position"), (json::value{{"x", 308}, {"y", 29}}));
    EXPECT_EQ(page.value("window", "inner_position"), (json::value{{"x", 320}, {"y", 76}}));
    // The frame adds 12 on each side and the caption 47 on top: 1920 + 2 × 12 = 1944 and 1275 + 47
    // + 12 = 1334. Horizontally, (2560 − 1944) / 2 = 308, and the inner x is 308 + 12 = 320; the
    // inner y is 29 + 47 = 76.
    EXPECT_EQ(page.value("window", "outer_size"), (json::value{{"width", 1944}, {"height", 1334}}));
    EXPECT_EQ(page.value("webview", "webview_size"),
              (json::value{{"width", 1920}, {"height", 1275}}));
    // The web view fills the client area, so it has the inner size and starts at the client
    // origin.
    EXPECT_EQ(page.value("webview", "webview_position"), (json::value{{"x", 0}, {"y", 0}}));

    const auto first = monitor_json("\\\\.\\DISPLAY1", 0, 0, 2560, 1440, 0, 0, 2560, 1380, 1.5);
    // The second monitor's rectangle runs from x 2560 to 4480, which reaches the page as a width
    // of 1920.
    const auto second =
        monitor_json("\\\\.\\DISPLAY2", 2560, 0, 1920, 1080, 2560, 0, 1920, 1080, 1.0);
    EXPECT_EQ(page.value("window", "current_monitor"), first);
    EXPECT_EQ(page.value("window", "primary_monitor"), first);
    EXPECT_EQ(page.value("window", "available_monitors"), (json::array{first, second}));
    // Left and top edges belong to a monitor, right and bottom ones do not.
    EXPECT_EQ(page.value("window", "monitor_from_point", R"({"x":2560,"y":0})"), second);
    EXPECT_EQ(page.value("window", "monitor_from_point", R"({"x":2559.5,"y":1439})"), first);
    // A point on the right edge x = 4480 lies on no monitor, so the result is JSON null.
    EXPECT_EQ(page.value("window", "monitor_from_point", R"({"x":4480,"y":10})"), json::value());
    EXPECT_EQ(page.value("window", "monitor_from_point", R"({"x":-0.5,"y":10})"), json::value());
    // The cursor is a pair of floating-point numbers, so y is written as 7.0 and not as 7.
    EXPECT_EQ(page.invoke("window", "cursor_position").body, R"({"x":3000.5,"y":7.0})");

    // Key order and number forms as the page receives them.
    EXPECT_EQ(page.invoke("window", "primary_monitor").body,
              R"({"name":"\\\\.\\DISPLAY1","size":{"width":2560,"height":1440},)"
              R"("position":{"x":0,"y":0},"workArea":{"position":{"x":0,"y":0},)"
              R"("size":{"width":2560,"height":1380}},"scaleFactor":1.5})");
  });
}

TEST(WindowCommands, FlagsOfTheMainWindow) {
  HeadlessBackend backend;
  run_page(backend, compiled_config(), [](Page& page) {
    // These are the flags of the main window under the compiled config on a desktop left at its
    // defaults.
    const std::pair<const char*, bool> expected[] = {
        {"is_fullscreen", false}, {"is_minimized", false},  {"is_maximized", false},
        {"is_focused", true},     {"is_decorated", true},   {"is_resizable", true},
        {"is_maximizable", true}, {"is_minimizable", true}, {"is_closable", true},
        {"is_visible", true},     {"is_enabled", true},     {"is_always_on_top", false}};
    // The command name is streamed into the failure message so a failing flag can be told apart.
    for (const auto& [command, value] : expected)
      EXPECT_EQ(page.value("window", command), json::value(value)) << command;
  });
}

TEST(WindowCommands, TheLabelSelectsAnotherWindowOrWebView) {
  HeadlessBackend backend;
  // The desktop's app theme is dark. Only the tools window sets its own theme, light, which the
  // theme queries below contrast.
  backend.desktop().theme = shell::Theme::dark;
  Config config = compiled_config();
  WindowEntry tools;
  tools.label = "tools";
  tools.title = "Tools";
  tools.width = 400;
  tools.height = 300;
  tools.x = 200;
  tools.y = 100;
  tools.theme = shell::Theme::light;
  tools.always_on_top = true;
  config.windows.push_back(tools);

  // Windows are listed in config order, main first. Each web view carries the label of its window.
  run_page(backend, config, [](Page& page) {
    EXPECT_EQ(page.value("window", "get_all_windows"), (json::array{"main", "tools"}));
    EXPECT_EQ(
        page.invoke("webview", "get_all_webviews").body,
        R"([{"window_label":"main","label":"main"},{"window_label":"tools","label":"tools"}])");

    EXPECT_EQ(page.value("window", "title", R"({"label":"tools"})"), json::value("Tools"));
    // A null label falls back to the main window, just as when no label is given.
    EXPECT_EQ(page.value("window", "title", R"({"label":null})"),
              json::value("Lumerik Studio - Desktop Lumerik Generator & Publisher"));
    // The system's dark app theme, unless the window has a theme of its own.
    EXPECT_EQ(page.value("window", "theme"), json::value("dark"));
    EXPECT_EQ(page.value("window", "theme", R"({"label":"tools"})"), json::value("light"));
    EXPECT_EQ(page.value("window", "is_always_on_top", R"({"label":"tools"})"), json::value(true));
    EXPECT_EQ(page.value("window", "outer_position", R"({"label":"tools"})"),
              (json::value{{"x", 200}, {"y", 100}}));
    EXPECT_EQ(page.value("webview", "webview_size", R"({"label":"tools"})"),
              (json::value{{"width", 400}, {"height", 300}}));

    EXPECT_EQ(page.error("window", "title", R"({"label":"nosuch"})"), "window not found");
    // Labels match by case, so "Main" does not find "main".
    EXPECT_EQ(page.error("window", "internal_toggle_maximize", R"({"label":"Main"})"),
              "window not found");
    EXPECT_EQ(page.error("webview", "webview_position", R"({"label":"nosuch"})"),
              "webview not found");
    // A label of the wrong JSON type is refused with a message naming the argument and the
    // command.
    EXPECT_EQ(page.error("window", "title", R"({"label":5})"),
              "invalid args `label` for command `title`: invalid type: integer `5`, expected a "
              "string");
    // A missing coordinate is refused before any monitor lookup is made.
    EXPECT_EQ(page.error("window", "monitor_from_point", R"({"x":1})"),
              "invalid args `y` for command `monitor_from_point`: command monitor_from_point "
              "missing required key y");
  });
}

TEST(WindowCommands, ToggleMaximizeOnlyResizesWhatMayBeResized) {
  HeadlessBackend backend;
  Config config = compiled_config();
  // Adds a window to the config with only the label and the three maximise-related flags set. The
  // four windows added below cover each flag refusing alone, starting maximised and starting
  // unmaximised.
  auto add = [&](std::string label, bool resizable, bool maximizable, bool maximized) {
    WindowEntry entry;
    entry.label = std::move(label);
    entry.resizable = resizable;
    entry.maximizable = maximizable;
    entry.maximized = maximized;
    config.windows.push_back(entry);
  };
  add("fixed", false, true, false);
  add("fixed-max", false, true, true);
  add("no-max", true, false, false);
  add("no-max-max", true, false, true);

  run_page(backend, config, [](Page& page) {
    struct Case {
      const char* label;
      bool before, after;
    };
    // The cases run in order and each toggles its window once, so main is maximised by its first
    // case and restored by its second. A window that is not resizable keeps its state either way.
    // A window that is not maximizable cannot be maximised but can still be restored: no-max-max
    // goes from true to false.
    const Case cases[] = {{"main", false, true},    {"main", true, false},
                          {"fixed", false, false},  {"fixed-max", true, true},
                          {"no-max", false, false}, {"no-max-max", true, false}};
    for (const auto& c : cases) {
      // Builds {"label":"<label>"} for the case at hand.
      const std::string args = std::string(R"({"label":")") + c.label + "\"}";
      EXPECT_EQ(page.value("window", "is_maximized", args), json::value(c.before)) << c.label;
      // The toggle returns nothing, which the page receives as null.
      EXPECT_EQ(page.value("window", "internal_toggle_maximize", args), json::value()) << c.label;
      EXPECT_EQ(page.value("window", "is_maximized", args), json::value(c.after)) << c.label;
    }
    // Maximised, the client area covers the work area below the caption.
    page.value("window", "internal_toggle_maximize");
    EXPECT_EQ(page.value("window", "inner_size"), (json::value{{"width", 1920}, {"height", 1017}}));
    EXPECT_EQ(page.value("window", "inner_position"), (json::value{{"x", 0}, {"y", 23}}));
  });
}

// Each of these commands appears among the grants tested in acl_test.cpp, yet no handler answers
// it.
TEST(WindowCommands, GrantedCommandsThatAreNotServed) {
  HeadlessBackend backend;
  run_page(backend, compiled_config(), [](Page& page) {
    EXPECT_EQ(page.error("webview", "internal_toggle_devtools"),
              "Command internal_toggle_devtools not found");
    EXPECT_EQ(page.error("window", "activity_name"), "Command activity_name not found");
    EXPECT_EQ(page.error("window", "scene_identifier"), "Command scene_identifier not found");
    // No tray plugin is registered, so even a call with arguments fails at the plugin lookup
    // rather than at the command.
    EXPECT_EQ(page.error("tray", "new"), "plugin tray not found");
    EXPECT_EQ(page.error("tray", "set_tooltip", R"({"rid":1})"), "plugin tray not found");
  });
}

}  // namespace
}  // namespace lumerik::app
