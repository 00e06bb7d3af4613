#pragma once
// The in-memory menus: every presentation is recorded, and a test acts as the user by clicking
// an entry of what was presented.

#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.h"

namespace lumerik::shell::headless {

struct PresentedMenu {
  enum class Where { popup, window_menu, app_menu };
  Where where = Where::popup;
  std::string window;  // empty for the application menu
  MenuModel menu;
  std::optional<MenuPosition> at;
  MenuClickHandler on_click;
};

// Main thread only.
class HeadlessMenus final : public MenuPresenter {
 public:
  void popup(std::string_view window, const MenuModel& menu, std::optional<MenuPosition> at,
             MenuClickHandler on_click) override;
  void set_window_menu(std::string_view window, const MenuModel& menu,
                       MenuClickHandler on_click) override;
  void set_app_menu(const MenuModel& menu, MenuClickHandler on_click) override;

  // Every presentation so far, in order.
  const std::vector<PresentedMenu>& presented() const { return presented_; }

  // The user clicks the entry whose page id is `id` in the latest presentation that has one
  // (searched depth first). False when no presentation has such an entry.
  bool click(std::string_view id);

 private:
  std::vector<PresentedMenu> presented_;
};

}  // namespace lumerik::shell::headless
