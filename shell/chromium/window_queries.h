#pragma once
// The Linux host's answers to the window queries of pages.
//
// The browser tells, for a page, the id, outer bounds and state of the browser window that
// shows it (Browser.getWindowForTarget), and can maximise or restore that window
// (Browser.setWindowBounds). Its bounds are device-independent pixels. It tells nothing about
// the pointer or the system's theme, and a page sees only the screen it is on: the desktop is
// a fixed one (by default one 1920 x 1080 monitor at 100 %, the pointer at 0,0, a light
// theme) whose monitor the host replaces with the screen that its first page measures.

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shell/chromium/devtools_connection.h"
#include "shell/desktop.h"
#include "shell/window.h"
#include "shell/window_events.h"

namespace lumerik::shell::chromium {

enum class BrowserWindowState { normal, minimized, maximized, fullscreen };

struct BrowserWindow {
  std::int64_t window_id = 0;
  PixelRect bounds;  // the outer rectangle
  BrowserWindowState state = BrowserWindowState::normal;
};

// Reads the result of Browser.getWindowForTarget; fails with a text naming what is missing.
std::expected<BrowserWindow, std::string> parse_browser_window(const boost::json::object& result);

// The parameters of Browser.setWindowBounds that maximise or restore a window.
boost::json::object window_state_params(std::int64_t window_id, bool maximized);

// Asks the browser for the window of a page (its target id) and runs the main thread's loop
// until the answer is in. Main thread.
std::expected<BrowserWindow, std::string> query_browser_window(
    DevToolsConnection& connection, std::string_view target_id,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The room that the browser's own frame (toolbar, borders) takes around the page, in
// device-independent pixels: the host measures it once as the window's outer size less the
// page's viewport.
struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The geometry of a browser window for the seam, in physical pixels. The browser does not
// tell where its frame lies: the width is split evenly between the side borders, the bottom
// border is as thick as a side one and the rest lies above the page. A fullscreen window has
// no frame.
WindowGeometry window_geometry(const BrowserWindow& window, double scale_factor = 1,
                               FrameSize frame = {});
// The browser's state of the window, with what the window was configured to be for what the
// browser does not tell (decorations, which buttons it has, focus).
WindowFlags window_flags(const BrowserWindow& window, const WindowSettings& settings);

// A desktop that is not measured: what the host is told at start.
class FixedDesktop final : public Desktop {
 public:
  std::vector<Monitor> screens = {{std::nullopt, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};
  CursorPosition cursor;
  Theme theme = Theme::light;

  std::vector<Monitor> monitors() const override { return screens; }
  std::optional<Monitor> primary_monitor() const override;
  std::expected<CursorPosition, std::string> cursor_position() const override { return cursor; }
};

}  // namespace lumerik::shell::chromium
