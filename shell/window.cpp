/*
 * Turns WindowSettings into size limits and configured flags, supplies the default menu presenter,
 * and finds or removes registry windows by label.
 */
#include "shell/window.h"

#include <algorithm>

namespace lumerik::shell {

MenuPresenter& Backend::menus() {
  // One static empty presenter serves every backend that does not override menus().
  static NoMenus none;
  return none;
}

SizeLimits size_limits(const WindowSettings& settings) {
  SizeLimits limits;
  if (settings.min_inner_size) {
    limits.min_width = settings.min_inner_size->width;
    limits.min_height = settings.min_inner_size->height;
  }
  if (settings.max_inner_size) {
    limits.max_width = settings.max_inner_size->width;
    limits.max_height = settings.max_inner_size->height;
  }
  return limits;
}

WindowFlags configured_flags(const WindowSettings& settings) {
  WindowFlags f;
  f.fullscreen = settings.fullscreen;
  f.maximized = settings.maximized;
  // Focused only when the window was to be focused, can take focus, and is shown.
  f.focused = settings.focused && settings.focusable && settings.visible;
  f.decorated = settings.decorations;
  f.resizable = settings.resizable;
  f.maximizable = settings.maximizable;
  f.minimizable = settings.minimizable;
  f.closable = settings.closable;
  f.visible = settings.visible;
  f.always_on_top = settings.always_on_top;
  return f;
}

// Linear search for the first window with the label; it is moved out before erase, and null means
// no such label.
WindowPtr WindowRegistry::remove(std::string_view label) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const WindowPtr& w) { return w->label() == label; });
  if (it == windows_.end()) return nullptr;
  WindowPtr removed = std::move(*it);
  windows_.erase(it);
  return removed;
}

WindowPtr WindowRegistry::find(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

}  // namespace lumerik::shell
