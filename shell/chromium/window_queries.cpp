/*
 * Turns the browser's answer to Browser.getWindowForTarget into a BrowserWindow, and that record
 * into the seam's geometry and flags. query_browser_window sends the request and runs the
 * connection's loop until the reply callback fills a shared slot or the timeout passes. It then
 * hands the result object to parse_browser_window. window_geometry and window_flags read the
 * parsed window, and window_state_params builds the request that changes its state.
 */
#include "shell/chromium/window_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace lumerik::shell::chromium {
namespace json = boost::json;

namespace {

// Yields a member only when it is an integer that fits int64. A missing key, a fraction, a string
// or a uint64 above INT64_MAX all give none, so callers fall back to their defaults.
std::optional<std::int64_t> integer_member(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_int64()) return value->as_int64();
  if (value->is_uint64() && value->as_uint64() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(value->as_uint64());
  return std::nullopt;
}

// Saturates rather than wraps: 3000000000 becomes 2147483647, and -3000000000 becomes the int32
// minimum.
std::int32_t to_int32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::expected<BrowserWindow, std::string> parse_browser_window(const json::object& result) {
  BrowserWindow window;
  const auto id = integer_member(result, "windowId");
  if (!id) return std::unexpected(std::string("the browser named no window id"));
  window.window_id = *id;
  const auto* bounds_value = result.if_contains("bounds");
  if (!bounds_value || !bounds_value->is_object())
    return std::unexpected(std::string("the browser named no window bounds"));
  const auto& bounds = bounds_value->as_object();
  // A minimised or fullscreen window may come without a rectangle; it then counts as empty.
  const std::int64_t left = integer_member(bounds, "left").value_or(0);
  const std::int64_t top = integer_member(bounds, "top").value_or(0);
  // A negative width or height counts as zero, so the far edge never lies before the near one.
  const std::int64_t width = std::max<std::int64_t>(0, integer_member(bounds, "width").value_or(0));
  const std::int64_t height =
      std::max<std::int64_t>(0, integer_member(bounds, "height").value_or(0));
  // Edges are summed in 64 bits before clamping, so left 2147483000 with width 1000 saturates at
  // 2147483647 instead of overflowing.
  window.bounds = {to_int32(left), to_int32(top), to_int32(left + width), to_int32(top + height)};
  // A state that is missing, not a string, "normal" or unknown leaves the default normal state.
  if (const auto* state = bounds.if_contains("windowState"); state && state->is_string()) {
    const std::string_view s = state->as_string();
    if (s == "minimized") window.state = BrowserWindowState::minimized;
    if (s == "maximized") window.state = BrowserWindowState::maximized;
    if (s == "fullscreen") window.state = BrowserWindowState::fullscreen;
  }
  return window;
}

json::object window_state_params(std::int64_t window_id, bool maximized) {
  return json::object{
      {"windowId", window_id},
      {"bounds", json::object{{"windowState", maximized ? "maximized" : "normal"}}}};
}

std::expected<BrowserWindow, std::string> query_browser_window(DevToolsConnection& connection,
                                                               std::string_view target_id,
                                                               std::chrono::milliseconds timeout) {
  // The slot is shared with the callback, so a reply that arrives after the timeout still writes
  // into live storage.
  auto answer = std::make_shared<std::optional<ProtocolResult>>();
  connection.send("Browser.getWindowForTarget", json::object{{"targetId", target_id}}, {},
                  [answer](ProtocolResult result) { *answer = std::move(result); });
  if (!connection.loop().run_for([&] { return answer->has_value(); }, timeout))
    return std::unexpected(std::string("the browser did not tell the window in time"));
  // The outer optional holds the reply, and the reply holds either a protocol error, whose message
  // is returned, or the result object.
  if (!**answer) return std::unexpected((**answer).error().message);
  return parse_browser_window(***answer);
}

WindowGeometry window_geometry(const BrowserWindow& window, double scale_factor, FrameSize frame) {
  // Dropping the frame makes the inner rectangle equal the outer one.
  if (window.state == BrowserWindowState::fullscreen) frame = {};
  auto physical = [scale_factor](std::int64_t dip) {
    return to_int32(std::llround(static_cast<double>(dip) * scale_factor));
  };
  // A negative size, as when the frame is larger than the window, becomes zero before the unsigned
  // conversion.
  auto size = [](std::int32_t width, std::int32_t height) {
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width)),
                        static_cast<std::uint32_t>(std::max(0, height))};
  };
  const PixelRect& outer = window.bounds;
  // Example at scale 1.5: frame 16 x 87 and outer left 10, top 20, 800 x 600 give side 8 and above
  // 79. The inner position is (27, 149), since llround takes 148.5 away from zero. The inner size
  // is 1176 x 770, the outer position (15, 30) and the outer size 1200 x 900.
  const std::int32_t side = frame.width / 2;
  // Clamped at zero when the frame is shorter than half its width.
  const std::int32_t above = std::max(0, frame.height - side);
  const PhysicalPosition outer_position{physical(outer.left), physical(outer.top)};
  const PhysicalPosition inner_position{physical(outer.left + side), physical(outer.top + above)};
  return {inner_position,
          size(physical(outer.width() - frame.width), physical(outer.height() - frame.height)),
          outer_position, size(physical(outer.width()), physical(outer.height()))};
}

// Only the state flags come from the browser. A minimised window is reported hidden, and only a
// visible window can be focused.
WindowFlags window_flags(const BrowserWindow& window, const WindowSettings& settings) {
  WindowFlags flags = configured_flags(settings);
  flags.minimized = window.state == BrowserWindowState::minimized;
  flags.maximized = window.state == BrowserWindowState::maximized;
  flags.fullscreen = window.state == BrowserWindowState::fullscreen;
  flags.visible = flags.visible && !flags.minimized;
  flags.focused = flags.focused && flags.visible;
  return flags;
}

// The first configured screen counts as primary, and an empty list has none.
std::optional<Monitor> FixedDesktop::primary_monitor() const {
  if (screens.empty()) return std::nullopt;
  return screens.front();
}

}  // namespace lumerik::shell::chromium
