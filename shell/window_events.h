#pragma once
// The notifications that a window delivers to its listeners, on the main thread. Sizes and
// positions are physical pixels.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "shell/appearance.h"

namespace lumerik::shell {

namespace window_event {

// The inner (client) size changed.
struct Resized {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The outer position changed.
struct Moved {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The user or the system asks to close the window. A listener prevents the close by answering
// so; see the close check of the event channel.
struct CloseRequested {};

struct Destroyed {};

// Focus gained (true) or lost (false).
struct Focused {
  bool focused = false;
};

struct ScaleChanged {
  double scale_factor = 1.0;
  std::uint32_t inner_width = 0;
  std::uint32_t inner_height = 0;
};

struct ThemeChanged {
  Theme theme = Theme::light;
};

// Relative to the web view's top-left corner.
struct DragPosition {
  double x = 0;
  double y = 0;
};

// Paths are absolute native paths in UTF-8, in the order in which the system reported them.
// A path that was not valid Unicode (an unpaired UTF-16 surrogate) is carried in its
// generalised UTF-8 form, which is not valid UTF-8; the event channel refuses such a payload.
struct DragEnter {
  std::vector<std::string> paths;
  DragPosition position;
};

struct DragOver {
  DragPosition position;
};

struct DragDrop {
  std::vector<std::string> paths;
  DragPosition position;
};

struct DragLeave {};

}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleChanged,
                 window_event::ThemeChanged, window_event::DragEnter, window_event::DragOver,
                 window_event::DragDrop, window_event::DragLeave>;

}  // namespace lumerik::shell
