#pragma once
// Native menus for the Windows backend: menu bars set on top-level windows (the window's own
// menu, else the application menu), context menus shown with TrackPopupMenuEx, and the
// keyboard accelerators of a window's menu.
//
// Each menu snapshot becomes a fresh HMENU tree. Entries get command ids from 1 up, counted
// per tree; a WM_COMMAND with such an id (from a click or from the accelerator table) is
// mapped back to the entry and reported through the presentation's click handler, or, for a
// predefined entry, carried out here. Predefined entries that Windows has no counterpart for
// (full screen, hide, hide others, show all, services, bring all to front) are left out.
//
// Everything runs on the main thread. Windows are made known with add_window(); each is
// subclassed so that its WM_COMMAND messages arrive here, and it is forgotten when it is
// destroyed.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.h"

namespace lumerik::shell::win32 {

class Win32Menus final : public MenuPresenter {
 public:
  Win32Menus();
  ~Win32Menus() override;
  Win32Menus(const Win32Menus&) = delete;
  Win32Menus& operator=(const Win32Menus&) = delete;

  void popup(std::string_view window, const MenuModel& menu, std::optional<MenuPosition> at,
             MenuClickHandler on_click) override;
  void set_window_menu(std::string_view window, const MenuModel& menu,
                       MenuClickHandler on_click) override;
  // Shown as the menu bar of every window that has no menu of its own, now and later.
  void set_app_menu(const MenuModel& menu, MenuClickHandler on_click) override;
  // The usual menu bar without the entries that do nothing here.
  MenuModel default_menu(const AboutMetadata& about) const override;

  // A top-level window of this label now exists; it shows the application menu if there is
  // one. Unknown windows cannot carry menus.
  void add_window(std::string_view label, HWND window);

  // Takes the menu bar off the window, or puts it back; the menu and its accelerators stay.
  // False for a window that is not known.
  bool hide_window_menu(std::string_view window);
  bool show_window_menu(std::string_view window);
  // Whether the window shows a menu bar now.
  bool is_window_menu_visible(std::string_view window) const;

  // For the message loop, before it translates a message: a key of the accelerator table of
  // the menu that the message's top-level window carries is turned into that entry's
  // WM_COMMAND, and Alt with the mnemonic of an entry of its menu bar opens the bar there.
  // True when the message was used so.
  bool translate_accelerator(MSG& message);

 private:
  struct Built;
  struct Attached;
  class Delivery;  // marks the time in which a command is being delivered
  static LRESULT CALLBACK subclass_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam, UINT_PTR id, DWORD_PTR data);
  Attached* find(std::string_view label);
  const Attached* find(std::string_view label) const;
  Attached* find(HWND window);
  // Puts `built` on the window (when its menu is not hidden) and drops what it replaced.
  void attach(Attached& attached, std::unique_ptr<Built> built, MenuClickHandler on_click);
  void retire(std::unique_ptr<Built> built);
  // A WM_COMMAND of the window's menu; false when the id is not one of its entries.
  bool on_command(HWND window, WORD id);
  void forget(HWND window);

  std::vector<std::unique_ptr<Attached>> windows_;
  std::optional<MenuModel> app_menu_;
  MenuClickHandler app_on_click_;
  // While a command is being delivered, menus that a new presentation replaces are kept here
  // instead of being destroyed: the code that delivered it may still hold their handles.
  int delivering_ = 0;
  std::vector<std::unique_ptr<Built>> retired_;
};

}  // namespace lumerik::shell::win32
