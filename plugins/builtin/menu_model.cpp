/*
 * Converts between menu kinds or predefined items and the names the page uses, builds error texts
 * that list every accepted name, and turns a MenuNode tree into the shell's MenuModel. The name
 * tables follow enum order, so a kind indexes its own row, while parsing scans the rows linearly.
 * snapshot copies the top menu's id and hands each item to entry, which copies a node's fields and
 * recurses into its children.
 */
#include "plugins/builtin/menu_model.h"

#include <array>
#include <utility>

namespace lumerik::plugins {
namespace {

// Rows follow MenuKind's declaration order because kind_name indexes this table by the enum value.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names{{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::item, "MenuItem"},
    {MenuKind::predefined, "Predefined"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
}};

using shell::PredefinedMenuItem;
constexpr std::array<std::pair<PredefinedMenuItem, std::string_view>, 18> predefined_names{{
    {PredefinedMenuItem::separator, "Separator"},
    {PredefinedMenuItem::copy, "Copy"},
    {PredefinedMenuItem::cut, "Cut"},
    {PredefinedMenuItem::paste, "Paste"},
    {PredefinedMenuItem::select_all, "SelectAll"},
    {PredefinedMenuItem::undo, "Undo"},
    {PredefinedMenuItem::redo, "Redo"},
    {PredefinedMenuItem::minimize, "Minimize"},
    {PredefinedMenuItem::maximize, "Maximize"},
    {PredefinedMenuItem::fullscreen, "Fullscreen"},
    {PredefinedMenuItem::hide, "Hide"},
    {PredefinedMenuItem::hide_others, "HideOthers"},
    {PredefinedMenuItem::show_all, "ShowAll"},
    {PredefinedMenuItem::close_window, "CloseWindow"},
    {PredefinedMenuItem::quit, "Quit"},
    {PredefinedMenuItem::about, "About"},
    {PredefinedMenuItem::services, "Services"},
    {PredefinedMenuItem::bring_all_to_front, "BringAllToFront"},
}};

// Lists the table's names in row order: Foo against kind_names gives unknown variant `Foo`,
// expected one of `Menu`, `Submenu`, `MenuItem`, `Predefined`, `Check`, `Icon`.
template <class Table>
std::string expected_one_of(std::string_view name, const Table& table) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(table[i].second) + "`";
  }
  return text;
}

shell::MenuEntry entry(const MenuNode& node) {
  // Indexed by MenuKind's value, so the rows keep that enum's order.
  static constexpr shell::MenuEntry::Kind kinds[] = {
      shell::MenuEntry::Kind::submenu,  // menu: never an entry
      shell::MenuEntry::Kind::submenu,    shell::MenuEntry::Kind::item,
      shell::MenuEntry::Kind::predefined, shell::MenuEntry::Kind::check,
      shell::MenuEntry::Kind::icon,
  };
  shell::MenuEntry e;
  e.kind = kinds[static_cast<int>(node.kind)];
  e.token = node.token;
  e.id = node.id;
  e.text = node.text;
  e.enabled = node.enabled;
  e.checked = node.checked;
  e.accelerator = node.accelerator;
  e.icon = node.icon;
  e.predefined = node.predefined;
  e.about = node.about;
  for (const auto& item : node.items) e.items.push_back(entry(*item));
  return e;
}

}  // namespace

std::string_view kind_name(MenuKind kind) {
  return kind_names[static_cast<int>(kind)].second;
}

std::optional<MenuKind> parse_kind(std::string_view name) {
  // The match is exact and case-sensitive, so "Item" and "menuitem" are both rejected.
  for (const auto& [kind, text] : kind_names)
    if (text == name) return kind;
  return std::nullopt;
}

std::string unknown_kind(std::string_view name) {
  return expected_one_of(name, kind_names);
}

std::optional<shell::PredefinedMenuItem> parse_predefined(std::string_view name) {
  for (const auto& [item, text] : predefined_names)
    if (text == name) return item;
  return std::nullopt;
}

std::string unknown_predefined(std::string_view name) {
  return expected_one_of(name, predefined_names);
}

// Searches depth first over every descendant. A node counts as reaching itself, so placing A under
// B would make a cycle exactly when A reaches B.
bool MenuNode::reaches(const MenuNode* node) const {
  if (node == this) return true;
  for (const auto& item : items)
    if (item->reaches(node)) return true;
  return false;
}

// Pre-order search: each child is compared before its subtree, so the first match in menu order
// wins. This node's own token is never compared.
std::shared_ptr<MenuNode> MenuNode::find_token(std::uint64_t wanted) const {
  for (const auto& item : items) {
    if (item->token == wanted) return item;
    if (auto inner = item->find_token(wanted)) return inner;
  }
  return nullptr;
}

std::shared_ptr<MenuNode> MenuNode::find_id(std::string_view wanted) const {
  for (const auto& item : items) {
    if (item->id == wanted) return item;
    if (auto inner = item->find_id(wanted)) return inner;
  }
  return nullptr;
}

// Only the menu's id and its items reach the model; the top node's text and flags are not copied.
shell::MenuModel snapshot(const MenuNode& menu) {
  shell::MenuModel model;
  model.id = menu.id;
  for (const auto& item : menu.items) model.items.push_back(entry(*item));
  return model;
}

std::shared_ptr<MenuNode> predefined_node(shell::PredefinedMenuItem item, std::uint64_t token,
                                          std::string id) {
  auto node = std::make_shared<MenuNode>(MenuKind::predefined, token, std::move(id));
  node->predefined = item;
  node->text = std::string(shell::predefined_text(item));
  // The accelerator is set only when the shell defines one for the item; otherwise it stays empty.
  if (auto accelerator = shell::predefined_accelerator(item))
    node->accelerator = std::string(*accelerator);
  return node;
}

}  // namespace lumerik::plugins
