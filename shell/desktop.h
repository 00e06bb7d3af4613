#pragma once
// What a backend tells about the screens, the pointer and its windows: the records behind the
// window and web view queries that pages make. Every query runs on the main thread; sizes and
// positions are physical pixels in the desktop's coordinates.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/geometry.h"

namespace lumerik::shell {

struct Monitor {
  std::optional<std::string> name;  // the system's device name, when it has one
  PixelRect rect;                   // the whole monitor
  PixelRect work_area;              // without the taskbar and docked bars
  double scale_factor = 1;          // effective DPI / 96
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The pointer's position on the desktop; fractional where the system reports it so.
struct CursorPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Every monitor, in the system's order. Main thread.
  virtual std::vector<Monitor> monitors() const = 0;
  // The monitor that holds the desktop's origin; none when the system names none.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Fails with the system's error text.
  virtual std::expected<CursorPosition, std::string> cursor_position() const = 0;
};

// Where a window is. The inner rectangle is the client area, which the web views fill.
struct WindowGeometry {
  PhysicalPosition inner_position;
  PhysicalSize inner_size;
  PhysicalPosition outer_position;
  PhysicalSize outer_size;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// A window's state as the system reports it now.
struct WindowFlags {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
  friend bool operator==(const WindowFlags&, const WindowFlags&) = default;
};

// A web view's rectangle within its window's client area.
struct WebViewBounds {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const WebViewBounds&, const WebViewBounds&) = default;
};

// The first monitor whose rectangle holds the point (left and top edges inside, right and
// bottom outside).
std::optional<std::size_t> monitor_containing(std::span<const Monitor> monitors, double x,
                                              double y);

// The monitor that a window counts as being on: the one that its outer rectangle overlaps
// most, else (a window off every screen) the nearest one. None only without monitors.
std::optional<std::size_t> monitor_of_window(std::span<const Monitor> monitors,
                                             const WindowGeometry& geometry);

// What toggling maximisation (a double press on the title bar or a drag region) makes of a
// window: restored when it is maximised, maximised when it is not and may be; a window that
// cannot be resized is left alone. Returns the new maximised state, or none for no change.
std::optional<bool> toggled_maximized(const WindowFlags& flags);

}  // namespace lumerik::shell
