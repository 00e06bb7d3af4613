#include "shell/window.h"

#include <algorithm>

namespace lumerik::shell {

MenuPresenter& Backend::menus() {
  static NoMenus none;
  return none;
}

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
