/*
 * Records each popup, window menu and application menu call in presented_, in call order, and
 * replaces nothing. click() acts as the user: it searches the records newest first, and each menu
 * depth first, for a non-submenu entry with the page id, then calls that record's handler with the
 * entry's token.
 */
#include "shell/headless/menus.h"

namespace lumerik::shell::headless {
namespace {

// A submenu is never matched itself, only searched, so an id shared by a submenu and an entry
// inside it finds the inner entry.
const MenuEntry* find_entry(const std::vector<MenuEntry>& items, std::string_view id) {
  for (const auto& entry : items) {
    if (entry.id == id && entry.kind != MenuEntry::Kind::submenu) return &entry;
    if (const auto* inner = find_entry(entry.items, id)) return inner;
  }
  return nullptr;
}

}  // namespace

void HeadlessMenus::popup(std::string_view window, const MenuModel& menu,
                          std::optional<MenuPosition> at, MenuClickHandler on_click) {
  presented_.push_back(
      {PresentedMenu::Where::popup, std::string(window), menu, at, std::move(on_click)});
}

void HeadlessMenus::set_window_menu(std::string_view window, const MenuModel& menu,
                                    MenuClickHandler on_click) {
  presented_.push_back({PresentedMenu::Where::window_menu, std::string(window), menu, std::nullopt,
                        std::move(on_click)});
}

void HeadlessMenus::set_app_menu(const MenuModel& menu, MenuClickHandler on_click) {
  presented_.push_back(
      {PresentedMenu::Where::app_menu, {}, menu, std::nullopt, std::move(on_click)});
}

bool HeadlessMenus::click(std::string_view id) {
  // Newest first, so when the same menu was presented twice, the click goes to the handler of the
  // later presentation.
  for (auto it = presented_.rbegin(); it != presented_.rend(); ++it) {
    if (const auto* entry = find_entry(it->menu.items, id)) {
      // Copied first: the handler may present again, which grows presented_.
      const auto token = entry->token;
      auto on_click = it->on_click;
      if (on_click) on_click(token);
      return true;
    }
  }
  return false;
}

}  // namespace lumerik::shell::headless
