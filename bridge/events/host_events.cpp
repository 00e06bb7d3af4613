#include "bridge/events/host_events.h"

#include <optional>
#include <span>
#include <type_traits>

#include "bridge/events/event_name.h"
#include "bridge/routing/geometry_json.h"
#include "json/json_write.h"

namespace lumerik::bridge {

namespace {

namespace we = shell::window_event;

// Shared by page_event, which names the event, and deliver_window_event, which asks whether a page
// listens for it, so both see the same text.
constexpr std::string_view close_requested = "shell://close-requested";

// The payloads' records, in the order their members are written.
struct ScalePayload {
  JsonShortestDouble scale_factor;
  shell::PhysicalSize size;
};
// Drag positions are always written with a fractional part (10.0, not 10).
struct FractionalPosition {
  JsonShortestDouble x;
  JsonShortestDouble y;
  explicit FractionalPosition(const we::DragPosition& p) : x{p.x, true}, y{p.y, true} {}
};
struct DragOverPayload {
  FractionalPosition position;
};
struct DropPayload {
  std::span<const std::string> paths;
  FractionalPosition position;
};
struct LabelPayload {
  std::string_view label;
};

}  // namespace

// Each specialization pairs a record's members with their JSON keys; to_json writes them in tuple
// order, so reordering entries reorders the output.
template <>
inline constexpr auto json_fields<ScalePayload> =
    std::tuple{json_field("scaleFactor", &ScalePayload::scale_factor),
               json_field("size", &ScalePayload::size)};
template <>
inline constexpr auto json_fields<FractionalPosition> =
    std::tuple{json_field("x", &FractionalPosition::x), json_field("y", &FractionalPosition::y)};
template <>
inline constexpr auto json_fields<DragOverPayload> =
    std::tuple{json_field("position", &DragOverPayload::position)};
template <>
inline constexpr auto json_fields<DropPayload> = std::tuple{
    json_field("paths", &DropPayload::paths), json_field("position", &DropPayload::position)};
template <>
inline constexpr auto json_fields<LabelPayload> =
    std::tuple{json_field("label", &LabelPayload::label)};

namespace {

// One path that is not valid UTF-8 drops the whole notification: the empty PageEvent makes
// deliver_window_event return false without emitting anything.
PageEvent drop_event(std::string name, const std::vector<std::string>& paths,
                     const we::DragPosition& position) {
  for (const auto& path : paths)
    if (!is_valid_utf8(path)) return {};
  return {std::move(name), to_json(DropPayload{paths, FractionalPosition(position)})};
}

}  // namespace

PageEvent page_event(const shell::WindowEvent& event) {
  // Dispatches on the notification's alternative at compile time; each branch yields the event
  // name and its payload text.
  return std::visit(
      [](const auto& e) -> PageEvent {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, we::Resized>) {
          return {"shell://resize", to_json(shell::PhysicalSize{e.width, e.height})};
        } else if constexpr (std::is_same_v<T, we::Moved>) {
          return {"shell://move", to_json(shell::PhysicalPosition{e.x, e.y})};
        } else if constexpr (std::is_same_v<T, we::CloseRequested>) {
          return {std::string(close_requested), "null"};
        } else if constexpr (std::is_same_v<T, we::Destroyed>) {
          return {"shell://destroyed", "null"};
        } else if constexpr (std::is_same_v<T, we::Focused>) {
          // One notification kind yields two event names, chosen by the flag, and neither carries
          // a payload.
          return {e.focused ? "shell://focus" : "shell://blur", "null"};
        } else if constexpr (std::is_same_v<T, we::ScaleChanged>) {
          return {"shell://scale-change",
                  to_json(ScalePayload{{e.scale_factor}, {e.inner_width, e.inner_height}})};
        } else if constexpr (std::is_same_v<T, we::ThemeChanged>) {
          // The payload is a JSON string, so the quotes are part of the text.
          return {"shell://theme-changed",
                  e.theme == shell::Theme::dark ? "\"dark\"" : "\"light\""};
        } else if constexpr (std::is_same_v<T, we::DragEnter>) {
          return drop_event("shell://drag-enter", e.paths, e.position);
        } else if constexpr (std::is_same_v<T, we::DragOver>) {
          return {"shell://drag-over", to_json(DragOverPayload{FractionalPosition(e.position)})};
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
  // whatever its labelled kind, and never hold the window open.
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
  // Goes to every listener of the name whatever its target, with a payload such as
  // {"label":"main"}.
  events.emit("shell://window-created", to_json(LabelPayload{window_label}));
}

void emit_webview_created(EventChannel& events, std::string_view webview_label) {
  events.emit("shell://webview-created", to_json(LabelPayload{webview_label}));
}

}  // namespace lumerik::bridge
