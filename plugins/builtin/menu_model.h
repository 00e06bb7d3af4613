#pragma once
// Menus and menu items as the page builds them: nodes in the resource tables, each named by a
// resource id and a kind, and the snapshots of them that a backend presents.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel/channel_data.h"
#include "plugins/builtin/resource_table.h"
#include "shell/menu.h"

namespace lumerik::plugins {

enum class MenuKind { menu, submenu, item, predefined, check, icon };

// "Menu", "Submenu", "MenuItem", "Predefined", "Check", "Icon".
std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> parse_kind(std::string_view name);
// The reason for a kind name that is none of the six.
std::string unknown_kind(std::string_view name);

// The named entries of a predefined item, by the names the page uses ("Separator", "Copy", ...).
std::optional<shell::PredefinedMenuItem> parse_predefined(std::string_view name);
std::string unknown_predefined(std::string_view name);

// A menu (the top level), a submenu or an item. Every field is guarded by the menu service's
// lock; a node may appear in several menus and several resource tables.
class MenuNode final : public Resource {
 public:
  MenuNode(MenuKind node_kind, std::uint64_t node_token, std::string node_id)
      : kind(node_kind), token(node_token), id(std::move(node_id)) {}

  bool has_items() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
  // Whether `node` is this node or lies anywhere below it.
  bool reaches(const MenuNode* node) const;
  // The node below this one with the token / with the page id (depth first); nullptr if none.
  std::shared_ptr<MenuNode> find_token(std::uint64_t token) const;
  std::shared_ptr<MenuNode> find_id(std::string_view id) const;

  const MenuKind kind;
  const std::uint64_t token;  // names the node in the backend's click reports
  const std::string id;       // the page's id
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::shared_ptr<const shell::RgbaImage> icon;
  shell::PredefinedMenuItem predefined = shell::PredefinedMenuItem::separator;
  std::optional<shell::AboutMetadata> about;
  std::optional<bridge::PageChannel> handler;  // where clicks go
  std::vector<std::shared_ptr<MenuNode>> items;
};

// What a backend presents for a menu or a submenu.
shell::MenuModel snapshot(const MenuNode& menu);

// Nodes for a menu template (the platform's default menu): tokens from `next_token`, and ids
// from `next_id` where the template has none.
template <class NextToken, class NextId>
std::shared_ptr<MenuNode> nodes_from_model(const shell::MenuModel& model, NextToken&& next_token,
                                           NextId&& next_id);

// A predefined item with its default text and accelerator.
std::shared_ptr<MenuNode> predefined_node(shell::PredefinedMenuItem item, std::uint64_t token,
                                          std::string id);

// ---- implementation ----

template <class NextToken, class NextId>
std::shared_ptr<MenuNode> node_from_entry(const shell::MenuEntry& entry, NextToken& next_token,
                                          NextId& next_id) {
  static constexpr MenuKind kinds[] = {MenuKind::item, MenuKind::check, MenuKind::icon,
                                       MenuKind::predefined, MenuKind::submenu};
  auto node = std::make_shared<MenuNode>(kinds[static_cast<int>(entry.kind)], next_token(),
                                         entry.id.empty() ? next_id() : entry.id);
  node->text = entry.text;
  node->enabled = entry.enabled;
  node->checked = entry.checked;
  node->accelerator = entry.accelerator;
  node->icon = entry.icon;
  node->predefined = entry.predefined;
  node->about = entry.about;
  for (const auto& item : entry.items)
    node->items.push_back(node_from_entry(item, next_token, next_id));
  return node;
}

template <class NextToken, class NextId>
std::shared_ptr<MenuNode> nodes_from_model(const shell::MenuModel& model, NextToken&& next_token,
                                           NextId&& next_id) {
  auto menu = std::make_shared<MenuNode>(MenuKind::menu, next_token(),
                                         model.id.empty() ? next_id() : model.id);
  for (const auto& item : model.items)
    menu->items.push_back(node_from_entry(item, next_token, next_id));
  return menu;
}

}  // namespace lumerik::plugins
