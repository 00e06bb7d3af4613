#pragma once
// Native menus as the portable core hands them to a backend: a menu is described as a plain
// tree of entries (a snapshot), and the backend turns it into whatever the platform shows:
// a context menu, a window's menu bar or the application menu. When the page changes a menu
// that is on show, the core presents the new snapshot again.
//
// A click on an entry is reported back with the entry's token, on the main thread, through the
// click handler that came with the presentation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::shell {

// An RGBA image, 4 bytes per pixel, rows from top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The entries whose action the platform carries out itself.
enum class PredefinedMenuItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  about,
  services,
  bring_all_to_front,
};

// What the About entry shows. Every field is optional.
struct AboutMetadata {
  std::optional<std::string> name{};
  std::optional<std::string> version{};
  std::optional<std::string> short_version{};
  std::optional<std::vector<std::string>> authors{};
  std::optional<std::string> comments{};
  std::optional<std::string> copyright{};
  std::optional<std::string> license{};
  std::optional<std::string> website{};
  std::optional<std::string> website_label{};
  std::optional<std::string> credits{};
  std::shared_ptr<const RgbaImage> icon{};
};

struct MenuEntry {
  enum class Kind { item, check, icon, predefined, submenu };
  Kind kind = Kind::item;
  // Names the entry in click reports; unique within the process.
  std::uint64_t token = 0;
  std::string id;  // the page's id of the entry
  std::string text;
  bool enabled = true;
  bool checked = false;                    // check entries
  std::optional<std::string> accelerator;  // as the page wrote it, such as "CmdOrCtrl+S"
  std::shared_ptr<const RgbaImage> icon;   // icon entries and submenus
  PredefinedMenuItem predefined = PredefinedMenuItem::separator;  // predefined entries
  std::optional<AboutMetadata> about;                             // the About entry
  std::vector<MenuEntry> items;                                   // submenus
};

// A predefined entry with its usual text (or `text`, when given) and shortcut.
MenuEntry predefined_entry(PredefinedMenuItem item, std::string text = {});
MenuEntry submenu_entry(std::string text, std::vector<MenuEntry> items);

// A menu: the top level of a menu bar or of a context menu.
struct MenuModel {
  std::string id;
  std::vector<MenuEntry> items;
};

// Where a context menu opens, relative to the client area of its window. Logical positions
// are scaled by the window's scale factor.
struct MenuPosition {
  double x = 0;
  double y = 0;
  bool physical = false;
};

using MenuClickHandler = std::function<void(std::uint64_t token)>;

class MenuPresenter {
 public:
  virtual ~MenuPresenter() = default;

  // Shows `menu` as a context menu of window `window`, at `at` or at the cursor, and returns
  // when it has closed. Main thread.
  virtual void popup(std::string_view window, const MenuModel& menu, std::optional<MenuPosition> at,
                     MenuClickHandler on_click) = 0;
  // Makes `menu` the menu bar of window `window`, replacing the one it had. Main thread.
  virtual void set_window_menu(std::string_view window, const MenuModel& menu,
                               MenuClickHandler on_click) = 0;
  // Makes `menu` the application's menu, replacing the one it had. Main thread.
  virtual void set_app_menu(const MenuModel& menu, MenuClickHandler on_click) = 0;
  // The platform's default menu bar; tokens are left 0 for the core to assign.
  virtual MenuModel default_menu(const AboutMetadata& about) const { return standard_menu(about); }

  // The usual menu bar: File, Edit, View, Window and Help with the predefined entries.
  static MenuModel standard_menu(const AboutMetadata& about);
};

// Presents nothing: for backends without native menus. Clicks never come.
class NoMenus final : public MenuPresenter {
 public:
  void popup(std::string_view, const MenuModel&, std::optional<MenuPosition>,
             MenuClickHandler) override {}
  void set_window_menu(std::string_view, const MenuModel&, MenuClickHandler) override {}
  void set_app_menu(const MenuModel&, MenuClickHandler) override {}
};

// The entry's default text and accelerator when the page gives none.
std::string_view predefined_text(PredefinedMenuItem item);
std::optional<std::string_view> predefined_accelerator(PredefinedMenuItem item);

}  // namespace lumerik::shell
