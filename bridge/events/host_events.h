#pragma once
// The events that the host itself emits: window notifications turned into page events, and
// the announcements of new windows and web views.

#include <string>
#include <string_view>

#include "bridge/events/events.h"
#include "shell/window_events.h"

namespace lumerik::bridge {

// The window a notification comes from.
struct EventWindow {
  std::string_view label;
  // Whether the window's content is its single web view, as for the main window. Drag events
  // of such a window go to every listener of the label, not only the window-addressed ones.
  bool single_webview = true;
};

// Delivers the page event of one notification. Returns whether the window must stay open: for a
// close request, when some page listens to `shell://close-requested` with a Window or
// WebviewWindow target of this window (then the page decides); false for every other kind.
bool deliver_window_event(EventChannel& events, const EventWindow& window,
                          const shell::WindowEvent& event);

// The page event that a notification becomes, without delivering it. `payload` is JSON text.
// Empty `name` when the notification has no event (a drag payload with a path that is not
// valid Unicode).
struct PageEvent {
  std::string name;
  std::string payload;
};
PageEvent page_event(const shell::WindowEvent& event);

void emit_window_created(EventChannel& events, std::string_view window_label);
void emit_webview_created(EventChannel& events, std::string_view webview_label);

}  // namespace lumerik::bridge
