/*
 * Turns each shell window notification into a page event name and a JSON payload written out by
 * hand, then delivers it through the EventChannel. page_event builds the pair with the helpers
 * here. deliver_window_event chooses a label-wide emit for drag events of a single-web-view window
 * and a window-addressed emit for the rest, and tells the caller whether a close request keeps the
 * window open.
 */
#include "bridge/host_events.h"

#include <charconv>
#include <optional>
#include <type_traits>

#include "bridge/event_name.h"
#include "bridge/json_write.h"

namespace lumerik::bridge {

namespace {

namespace we = shell::window_event;

constexpr std::string_view close_requested = "shell://close-requested";

// Writes an integer or a double as the shortest text that to_chars gives, such as 800, 1.5, or 2
// for 2.0; 32 bytes hold the longest such double.
template <class Number>
std::string number(Number n) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return std::string(buffer, end);
}

// Drag positions are always written with a fractional part (10.0, not 10).
std::string fractional(double n) {
  std::string text = number(n);
  // Only a plain integer text lacks '.', 'e' and 'n': 10.0 prints as "10" and becomes "10.0",
  // while 1.5, 1e+21 and the texts of infinity and NaN stay as they are.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

std::string position_json(const we::DragPosition& p) {
  return "{\"x\":" + fractional(p.x) + ",\"y\":" + fractional(p.y) + "}";
}

std::optional<std::string> paths_json(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (const auto& path : paths) {
    // One path that is not valid UTF-8 fails the whole list; drop_event then yields an empty name,
    // so the notification is not delivered.
    if (!is_valid_utf8(path)) return std::nullopt;
    // A size above 1 means an element already follows the bracket, so each path after the first
    // gets a comma; no paths give [].
    if (out.size() > 1) out += ',';
    out += json_string(path);
  }
  return out + "]";
}

PageEvent drop_event(std::string name, const std::vector<std::string>& paths,
                     const we::DragPosition& position) {
  auto list = paths_json(paths);
  if (!list) return {};
  return {std::move(name),
          "{\"paths\":" + *list + ",\"position\":" + position_json(position) + "}"};
}

}  // namespace

PageEvent page_event(const shell::WindowEvent& event) {
  return std::visit(
      [](const auto& e) -> PageEvent {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, we::Resized>) {
          // A size of 800 by 600 gives {"width":800,"height":600}.
          return {"shell://resize",
                  "{\"width\":" + number(e.width) + ",\"height\":" + number(e.height) + "}"};
        } else if constexpr (std::is_same_v<T, we::Moved>) {
          return {"shell://move", "{\"x\":" + number(e.x) + ",\"y\":" + number(e.y) + "}"};
        } else if constexpr (std::is_same_v<T, we::CloseRequested>) {
          return {std::string(close_requested), "null"};
        } else if constexpr (std::is_same_v<T, we::Destroyed>) {
          return {"shell://destroyed", "null"};
        } else if constexpr (std::is_same_v<T, we::Focused>) {
          return {e.focused ? "shell://focus" : "shell://blur", "null"};
        } else if constexpr (std::is_same_v<T, we::ScaleChanged>) {
          // Unlike drag positions, the scale goes through number alone: 2.0 becomes 2, as in
          // {"scaleFactor":2,"size":{"width":1600,"height":1200}}.
          return {"shell://scale-change", "{\"scaleFactor\":" + number(e.scale_factor) +
                                              ",\"size\":{\"width\":" + number(e.inner_width) +
                                              ",\"height\":" + number(e.inner_height) + "}}"};
        } else if constexpr (std::is_same_v<T, we::ThemeChanged>) {
          return {"shell://theme-changed",
                  e.theme == shell::Theme::dark ? "\"dark\"" : "\"light\""};
        } else if constexpr (std::is_same_v<T, we::DragEnter>) {
          return drop_event("shell://drag-enter", e.paths, e.position);
        } else if constexpr (std::is_same_v<T, we::DragOver>) {
          return {"shell://drag-over", "{\"position\":" + position_json(e.position) + "}"};
        } else if constexpr (std::is_same_v<T, we::DragDrop>) {
          return drop_event("shell://drag-drop", e.paths, e.position);
        } else {
          // Every alternative needs a branch: a new kind of notification fails to compile here
          // until it gets one.
          static_assert(std::is_same_v<T, we::DragLeave>);
          return {"shell://drag-leave", "null"};
        }
      },
      event);
}

bool deliver_window_event(EventChannel& events, const EventWindow& window,
                          const shell::WindowEvent& event) {
  const PageEvent page = page_event(event);
  if (page.name.empty()) return false;

  const bool drag =
      std::holds_alternative<we::DragEnter>(event) || std::holds_alternative<we::DragOver>(event) ||
      std::holds_alternative<we::DragDrop>(event) || std::holds_alternative<we::DragLeave>(event);
  // Drag events of a single-web-view window reach every listener whose target carries this label,
  // whatever its labelled kind, and never keep the window open.
  if (drag && window.single_webview) {
    events.emit_to(EventTarget::any_label(std::string(window.label)), page.name, page.payload);
    return false;
  }

  // Asked before the event goes out: a page that listens for the request decides the close.
  const bool keep_open = std::holds_alternative<we::CloseRequested>(event) &&
                         events.has_window_listener(window.label, close_requested);
  events.emit_to_window(window.label, page.name, page.payload);
  return keep_open;
}

void emit_window_created(EventChannel& events, std::string_view window_label) {
  // The label is escaped by json_string, so a"b is written as {"label":"a\"b"}.
  events.emit("shell://window-created", "{\"label\":" + json_string(window_label) + "}");
}

void emit_webview_created(EventChannel& events, std::string_view webview_label) {
  events.emit("shell://webview-created", "{\"label\":" + json_string(webview_label) + "}");
}

}  // namespace lumerik::bridge
