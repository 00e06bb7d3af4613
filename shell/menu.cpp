/*
 * Supplies the default labels and shortcuts of predefined entries and builds entries and the
 * standard menu bar from them. predefined_entry fills text and accelerator from predefined_text
 * and predefined_accelerator. standard_menu assembles File, Edit, View, Window and Help submenus
 * of such entries, with every token left 0.
 */
#include "shell/menu.h"

namespace lumerik::shell {

std::string_view predefined_text(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::separator:
      // A separator has no text; this empty text is also what any value outside the enumerators
      // gets.
      return "";
    case PredefinedMenuItem::copy:
      return "Copy";
    case PredefinedMenuItem::cut:
      return "Cut";
    case PredefinedMenuItem::paste:
      return "Paste";
    case PredefinedMenuItem::select_all:
      return "Select All";
    case PredefinedMenuItem::undo:
      return "Undo";
    case PredefinedMenuItem::redo:
      return "Redo";
    case PredefinedMenuItem::minimize:
      return "Minimize";
    case PredefinedMenuItem::maximize:
      return "Maximize";
    case PredefinedMenuItem::fullscreen:
      return "Toggle Full Screen";
    case PredefinedMenuItem::hide:
      return "Hide";
    case PredefinedMenuItem::hide_others:
      return "Hide Others";
    case PredefinedMenuItem::show_all:
      return "Show All";
    case PredefinedMenuItem::close_window:
      return "Close Window";
    case PredefinedMenuItem::quit:
      return "Quit";
    case PredefinedMenuItem::about:
      return "About";
    case PredefinedMenuItem::services:
      return "Services";
    case PredefinedMenuItem::bring_all_to_front:
      return "Bring All to Front";
  }
  // Reached only for a value outside the enumerators, such as a cast integer, since each
  // enumerator returns above.
  return "";
}

// Only copy, cut, paste, select_all, undo, redo and close_window have a shortcut; quit and
// fullscreen, among others, get none.
std::optional<std::string_view> predefined_accelerator(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::copy:
      return "Ctrl+C";
    case PredefinedMenuItem::cut:
      return "Ctrl+X";
    case PredefinedMenuItem::paste:
      return "Ctrl+V";
    case PredefinedMenuItem::select_all:
      return "Ctrl+A";
    case PredefinedMenuItem::undo:
      return "Ctrl+Z";
    case PredefinedMenuItem::redo:
      return "Ctrl+Y";
    case PredefinedMenuItem::close_window:
      return "Alt+F4";
    default:
      return std::nullopt;
  }
}

MenuEntry predefined_entry(PredefinedMenuItem item, std::string text) {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::predefined;
  entry.predefined = item;
  // An empty `text` means the default text, so for a separator the text stays empty either way.
  entry.text = text.empty() ? std::string(predefined_text(item)) : std::move(text);
  if (auto accelerator = predefined_accelerator(item))
    entry.accelerator = std::string(*accelerator);
  return entry;
}

MenuEntry submenu_entry(std::string text, std::vector<MenuEntry> items) {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::submenu;
  entry.text = std::move(text);
  entry.items = std::move(items);
  return entry;
}

MenuModel MenuPresenter::standard_menu(const AboutMetadata& about) {
  using P = PredefinedMenuItem;
  MenuEntry about_entry = predefined_entry(P::about);
  // With name "Notes" the text becomes "About Notes"; without a name it stays "About".
  if (about.name) about_entry.text += " " + *about.name;
  // The About entry carries the whole metadata, and it is the only entry in this menu that does.
  about_entry.about = about;

  MenuModel menu;
  // close_window appears here and again under Window, as two separate entries for the same
  // predefined item.
  menu.items.push_back(
      submenu_entry("File", {predefined_entry(P::close_window), predefined_entry(P::quit)}));
  menu.items.push_back(submenu_entry(
      "Edit", {predefined_entry(P::undo), predefined_entry(P::redo), predefined_entry(P::separator),
               predefined_entry(P::cut), predefined_entry(P::copy), predefined_entry(P::paste),
               predefined_entry(P::separator), predefined_entry(P::select_all)}));
  menu.items.push_back(submenu_entry("View", {predefined_entry(P::fullscreen)}));
  menu.items.push_back(
      submenu_entry("Window", {predefined_entry(P::minimize), predefined_entry(P::maximize),
                               predefined_entry(P::separator), predefined_entry(P::close_window)}));
  menu.items.push_back(submenu_entry("Help", {std::move(about_entry)}));
  return menu;
}

}  // namespace lumerik::shell
