#include "shell/chromium/window_queries.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace lumerik::shell::chromium {
namespace json = boost::json;

namespace {

std::optional<std::int64_t> integer_member(const json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_int64()) return value->as_int64();
  if (value->is_uint64() && value->as_uint64() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(value->as_uint64());
  return std::nullopt;
}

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
  const std::int64_t width = std::max<std::int64_t>(0, integer_member(bounds, "width").value_or(0));
  const std::int64_t height =
      std::max<std::int64_t>(0, integer_member(bounds, "height").value_or(0));
  window.bounds = {to_int32(left), to_int32(top), to_int32(left + width), to_int32(top + height)};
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

std::expected<BrowserWindow, std::string> query_browser_window(ChromiumBackend& backend,
                                                               std::string_view target_id,
                                                               std::chrono::milliseconds timeout) {
  auto answer = std::make_shared<std::optional<ProtocolResult>>();
  backend.send("Browser.getWindowForTarget", json::object{{"targetId", target_id}}, {},
               [answer](ProtocolResult result) { *answer = std::move(result); });
  if (!backend.loop().run_for([&] { return answer->has_value(); }, timeout))
    return std::unexpected(std::string("the browser did not tell the window in time"));
  if (!**answer) return std::unexpected((**answer).error().message);
  return parse_browser_window(***answer);
}

WindowGeometry window_geometry(const BrowserWindow& window) {
  const PhysicalPosition position{window.bounds.left, window.bounds.top};
  const PhysicalSize size{static_cast<std::uint32_t>(window.bounds.width()),
                          static_cast<std::uint32_t>(window.bounds.height())};
  return {position, size, position, size};
}

WindowFlags window_flags(const BrowserWindow& window) {
  WindowFlags flags;
  flags.minimized = window.state == BrowserWindowState::minimized;
  flags.maximized = window.state == BrowserWindowState::maximized;
  flags.fullscreen = window.state == BrowserWindowState::fullscreen;
  flags.visible = !flags.minimized;
  return flags;
}

std::optional<Monitor> FixedDesktop::primary_monitor() const {
  if (screens.empty()) return std::nullopt;
  return screens.front();
}

}  // namespace lumerik::shell::chromium
