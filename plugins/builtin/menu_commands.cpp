#include "plugins/builtin/menu_commands.h"

#include <algorithm>
#include <array>
#include <boost/json/serialize.hpp>

#include "bridge/decode.h"
#include "plugins/builtin/image_commands.h"
#include "plugins/builtin/nested_value.h"

namespace lumerik::plugins {
namespace {

template <class T>
using Result = std::expected<T, std::string>;
using NodePtr = std::shared_ptr<MenuNode>;

constexpr std::array<std::string_view, 22> kCommands = {
    "new",
    "create_default",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "is_checked",
    "set_checked",
    "set_icon",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
};

constexpr std::string_view kNoForm = "data did not match any form of menu item";
constexpr std::string_view kNoWebView = "failed to acquire webview reference";

std::string json_string(std::string_view text) {
  return boost::json::serialize(boost::json::value(boost::json::string(text)));
}

bool has_text(MenuKind kind) {
  return kind != MenuKind::menu;
}
bool can_enable(MenuKind kind) {
  return kind == MenuKind::submenu || kind == MenuKind::item || kind == MenuKind::check ||
         kind == MenuKind::icon;
}
bool has_accelerator(MenuKind kind) {
  return kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon;
}
bool has_icon(MenuKind kind) {
  return kind == MenuKind::icon || kind == MenuKind::submenu;
}
bool clickable(MenuKind kind) {
  return has_accelerator(kind);
}

}  // namespace

struct MenuService::Presentation {
  enum class Where { popup, window_menu, app_menu };
  Where where = Where::popup;
  std::string window;
  shell::MenuModel model;
  std::optional<shell::MenuPosition> at;
  shell::MenuClickHandler on_click;
};

// One menu command. Runs under the service's lock; presentations that it causes are collected
// in `pending` and carried out after the lock is released.
class MenuService::Call {
 public:
  Call(MenuService& service, bridge::Invoke& invoke) : s_(service), invoke_(invoke) {}

  Result<std::string> run();
  std::vector<Presentation> pending;
  bool deferred = false;  // a context menu: present and reply from a posted task

 private:
  const std::string& command() const { return invoke_.request.cmd; }
  std::unexpected<std::string> arg_error(std::string_view key, std::string_view reason) const {
    return std::unexpected(bridge::arg_error(command(), key, reason));
  }
  template <class Kind>
  Result<bridge::ArgType<Kind>> arg(std::string_view key) const {
    return bridge::decode_arg<Kind>(invoke_, key);
  }

  Result<MenuKind> kind_arg() const;
  Result<NodePtr> node(std::uint32_t rid, MenuKind kind) const;
  // `rid` and `kind`, the node they name, and whether `applies` lets the command act on it.
  Result<NodePtr> target(bool (*applies)(MenuKind));
  Result<std::string> window_arg() const;
  Result<std::optional<shell::MenuPosition>> position_arg() const;
  Result<bridge::PageChannel> channel(std::string_view text) const;

  // Building nodes from page payloads.
  Result<NodePtr> item(const boost::json::value& value, std::string_view key);
  Result<NodePtr> build(MenuKind kind, const boost::json::object& fields, std::string_view key,
                        bool payload, std::optional<bridge::PageChannel> handler);
  Result<std::vector<NodePtr>> item_list(const boost::json::value& value, std::string_view key);
  Result<shell::AboutMetadata> about(const boost::json::value& value, std::string_view key);
  Result<std::shared_ptr<const shell::RgbaImage>> image(const boost::json::value& value,
                                                        std::string_view key) const {
    return resolve_image(value, *s_.parts_.tables, label_, command(), key);
  }
  std::uint64_t token() { return s_.next_token_++; }
  std::string fresh_id() { return std::to_string(s_.next_id_++); }

  // The [rid, id, kind] that the page turns back into an item object.
  std::string triple(const NodePtr& node) const;
  std::string pair(const NodePtr& node) const;

  Result<std::string> add_items(const NodePtr& parent, std::vector<NodePtr> items,
                                std::size_t position);

  MenuService& s_;
  bridge::Invoke& invoke_;
  std::string label_;  // the calling web view's
};

std::shared_ptr<MenuService> MenuService::create(MenuServiceParts parts) {
  return std::shared_ptr<MenuService>(new MenuService(std::move(parts)));
}

bool MenuService::handle(bridge::Invoke& invoke) {
  if (std::find(kCommands.begin(), kCommands.end(), invoke.request.cmd) == kCommands.end())
    return false;
  Call call(*this, invoke);
  Result<std::string> outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = call.run();
  }
  // Presents what the command caused, then replies.
  struct Finish {
    std::shared_ptr<MenuService> self;
    std::vector<Presentation> pending;
    Result<std::string> outcome;
    bridge::ReplyHandle reply;
    void operator()() {
      self->present(pending);
      if (outcome) {
        std::move(reply).ok_json(std::move(*outcome));
      } else {
        std::move(reply).error_text(outcome.error());
      }
    }
  };
  auto finish = std::make_shared<Finish>(Finish{shared_from_this(), std::move(call.pending),
                                                std::move(outcome), std::move(invoke.reply)});
  if (!call.deferred) {
    (*finish)();
  } else if (!parts_.post([finish] { (*finish)(); })) {
    // The loop has ended: nothing can be shown any more.
    std::move(finish->reply).error_text("the event loop has ended");
  }
  return true;
}

void MenuService::forget_window(std::string_view label) {
  std::shared_ptr<MenuNode> dropped;  // released after the unlock
  std::lock_guard lock(mutex_);
  auto it = std::find_if(window_menus_.begin(), window_menus_.end(),
                         [&](const auto& entry) { return entry.first == label; });
  if (it == window_menus_.end()) return;
  dropped = std::move(it->second);
  window_menus_.erase(it);
}

void MenuService::present(std::vector<Presentation>& presentations) {
  for (auto& p : presentations) {
    switch (p.where) {
      case Presentation::Where::popup:
        parts_.presenter.popup(p.window, p.model, p.at, std::move(p.on_click));
        break;
      case Presentation::Where::window_menu:
        parts_.presenter.set_window_menu(p.window, p.model, std::move(p.on_click));
        break;
      case Presentation::Where::app_menu:
        parts_.presenter.set_app_menu(p.model, std::move(p.on_click));
        break;
    }
  }
}

shell::MenuClickHandler MenuService::click_handler(std::shared_ptr<MenuNode> root) {
  return [weak = weak_from_this(), root = std::move(root)](std::uint64_t token) {
    if (auto self = weak.lock()) self->on_click(root, token);
  };
}

MenuService::Presentation MenuService::window_menu(std::string window,
                                                   std::shared_ptr<MenuNode> menu) {
  auto model = snapshot(*menu);
  return {Presentation::Where::window_menu, std::move(window), std::move(model), std::nullopt,
          click_handler(std::move(menu))};
}

MenuService::Presentation MenuService::app_menu(std::shared_ptr<MenuNode> menu) {
  auto model = snapshot(*menu);
  return {Presentation::Where::app_menu,
          {},
          std::move(model),
          std::nullopt,
          click_handler(std::move(menu))};
}

void MenuService::refresh_locked(const MenuNode& changed, std::vector<Presentation>& out) {
  for (const auto& [window, menu] : window_menus_)
    if (menu->reaches(&changed)) out.push_back(window_menu(window, menu));
  if (app_menu_ && app_menu_->reaches(&changed)) out.push_back(app_menu(app_menu_));
}

void MenuService::on_click(const std::shared_ptr<MenuNode>& root, std::uint64_t token) {
  std::optional<bridge::PageChannel> handler;
  std::string id;
  std::vector<Presentation> pending;
  {
    std::lock_guard lock(mutex_);
    auto node = root->find_token(token);
    if (!node || !clickable(node->kind) || !node->enabled) return;
    if (node->kind == MenuKind::check) {
      // A click toggles a check item, as the user sees it do.
      node->checked = !node->checked;
      refresh_locked(*node, pending);
    }
    handler = node->handler;
    id = node->id;
  }
  present(pending);
  if (handler) handler->send(bridge::OkJson{json_string(id)});
}

// ---- one call ----

Result<MenuKind> MenuService::Call::kind_arg() const {
  auto name = arg<std::string>("kind");
  if (!name) return std::unexpected(name.error());
  auto kind = parse_kind(*name);
  if (!kind) return arg_error("kind", unknown_kind(*name));
  return *kind;
}

Result<NodePtr> MenuService::Call::node(std::uint32_t rid, MenuKind kind) const {
  auto found = s_.parts_.tables->get_as<MenuNode>(label_, rid, "a menu or a menu item");
  if (!found) return std::unexpected(found.error());
  if ((*found)->kind != kind)
    return std::unexpected("resource " + std::to_string(rid) + " is not a " +
                           std::string(kind_name(kind)));
  return *found;
}

Result<NodePtr> MenuService::Call::target(bool (*applies)(MenuKind)) {
  auto rid = arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto kind = kind_arg();
  if (!kind) return std::unexpected(kind.error());
  if (!applies(*kind))
    return std::unexpected("`" + command() + "` does not apply to a " +
                           std::string(kind_name(*kind)));
  return node(*rid, *kind);
}

Result<std::string> MenuService::Call::window_arg() const {
  auto label = arg<std::optional<std::string>>("window");
  if (!label) return std::unexpected(label.error());
  std::string window = label->value_or(invoke_.webview->window_label());
  if (!s_.parts_.window_exists(window)) return std::unexpected("window not found");
  return window;
}

Result<std::optional<shell::MenuPosition>> MenuService::Call::position_arg() const {
  auto value = arg<std::optional<boost::json::value>>("at");
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<shell::MenuPosition>{};
  const auto* object = (*value)->if_object();
  if (!object || object->size() != 1)
    return arg_error("at", bridge::invalid_type(bridge::describe(**value), "a position"));
  const auto& [name, inner] = *object->begin();
  if (name != "Physical" && name != "Logical")
    return arg_error(
        "at", "unknown variant `" + std::string(name) + "`, expected `Physical` or `Logical`");
  const auto* coordinates = inner.if_object();
  if (!coordinates)
    return arg_error("at", bridge::invalid_type(bridge::describe(inner), "a position"));
  auto x = required_field<double>(*coordinates, "x");
  if (!x) return arg_error("at", x.error());
  auto y = required_field<double>(*coordinates, "y");
  if (!y) return arg_error("at", y.error());
  return shell::MenuPosition{*x, *y, name == "Physical"};
}

Result<bridge::PageChannel> MenuService::Call::channel(std::string_view text) const {
  auto id = bridge::parse_channel_ref(text);
  if (!id)
    return std::unexpected("invalid channel value `" + std::string(text) +
                           "`, expected a string in the `" + std::string(bridge::kChannelPrefix) +
                           "ID` format");
  return bridge::PageChannel(s_.parts_.queue, s_.parts_.webviews, invoke_.webview, *id);
}

std::string MenuService::Call::triple(const NodePtr& node) const {
  const auto rid = s_.parts_.tables->find_or_add(label_, node);
  return "[" + std::to_string(rid) + "," + json_string(node->id) + "," +
         json_string(kind_name(node->kind)) + "]";
}

std::string MenuService::Call::pair(const NodePtr& node) const {
  const auto rid = s_.parts_.tables->find_or_add(label_, node);
  return "[" + std::to_string(rid) + "," + json_string(node->id) + "]";
}

Result<shell::AboutMetadata> MenuService::Call::about(const boost::json::value& value,
                                                      std::string_view key) {
  shell::AboutMetadata metadata;
  if (value.is_null()) return metadata;
  const auto* object = value.if_object();
  if (!object) return arg_error(key, bridge::invalid_type(bridge::describe(value), "a map"));
  const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
      {"name", &metadata.name},
      {"version", &metadata.version},
      {"shortVersion", &metadata.short_version},
      {"comments", &metadata.comments},
      {"copyright", &metadata.copyright},
      {"license", &metadata.license},
      {"website", &metadata.website},
      {"websiteLabel", &metadata.website_label},
      {"credits", &metadata.credits},
  };
  for (const auto& [field, target] : texts) {
    auto text = optional_field<std::string>(*object, field);
    if (!text) return arg_error(key, text.error());
    *target = std::move(*text);
  }
  if (const auto* authors = object->if_contains("authors"); authors && !authors->is_null()) {
    const auto* list = authors->if_array();
    if (!list)
      return arg_error(key, bridge::invalid_type(bridge::describe(*authors), "a sequence"));
    std::vector<std::string> names;
    for (const auto& author : *list) {
      auto name = decode_nested<std::string>(author);
      if (!name) return arg_error(key, name.error());
      names.push_back(std::move(*name));
    }
    metadata.authors = std::move(names);
  }
  if (const auto* icon = object->if_contains("icon"); icon && !icon->is_null()) {
    auto decoded = image(*icon, key);
    if (!decoded) return std::unexpected(decoded.error());
    metadata.icon = std::move(*decoded);
  }
  return metadata;
}

Result<std::vector<NodePtr>> MenuService::Call::item_list(const boost::json::value& value,
                                                          std::string_view key) {
  const auto* list = value.if_array();
  if (!list) return arg_error(key, bridge::invalid_type(bridge::describe(value), "a sequence"));
  std::vector<NodePtr> nodes;
  for (const auto& entry : *list) {
    auto built = item(entry, key);
    if (!built) return std::unexpected(built.error());
    nodes.push_back(std::move(*built));
  }
  return nodes;
}

// An entry of an item list: an existing item as [rid, kind], or the payload of a new one. The
// form of a payload follows from its keys: `items` makes a submenu, `item` a predefined item,
// `checked` a check item, `icon` an icon item and `text` alone a plain item.
Result<NodePtr> MenuService::Call::item(const boost::json::value& value, std::string_view key) {
  if (const auto* reference = value.if_array()) {
    if (reference->size() != 2 || !(*reference)[1].is_string()) return arg_error(key, kNoForm);
    auto rid = decode_nested<std::uint32_t>((*reference)[0]);
    if (!rid) return arg_error(key, rid.error());
    auto kind = parse_kind((*reference)[1].get_string());
    if (!kind) return arg_error(key, unknown_kind((*reference)[1].get_string()));
    return node(*rid, *kind);
  }
  const auto* object = value.if_object();
  if (!object) return arg_error(key, kNoForm);
  for (const auto& [field, kind] :
       {std::pair{"items", MenuKind::submenu}, std::pair{"item", MenuKind::predefined},
        std::pair{"checked", MenuKind::check}, std::pair{"icon", MenuKind::icon},
        std::pair{"text", MenuKind::item}}) {
    if (object->contains(field)) return build(kind, *object, key, true, std::nullopt);
  }
  return arg_error(key, kNoForm);
}

// A node of `kind` from its fields. A payload in an item list must carry the fields of its
// form; the options of `new` may leave any field out.
Result<NodePtr> MenuService::Call::build(MenuKind kind, const boost::json::object& fields,
                                         std::string_view key, bool payload,
                                         std::optional<bridge::PageChannel> handler) {
  auto id = optional_field<std::string>(fields, "id");
  if (!id) return arg_error(key, id.error());

  if (kind == MenuKind::predefined) {
    const auto* which = fields.if_contains("item");
    if (!which) return arg_error(key, missing_field("item"));
    shell::PredefinedMenuItem entry{};
    std::optional<shell::AboutMetadata> metadata;
    if (const auto* name = which->if_string()) {
      auto parsed = parse_predefined(*name);
      if (!parsed) return arg_error(key, unknown_predefined(*name));
      entry = *parsed;
      if (entry == shell::PredefinedMenuItem::about) metadata.emplace();
    } else if (const auto* tagged = which->if_object();
               tagged && tagged->size() == 1 && tagged->contains("About")) {
      auto decoded = about(tagged->at("About"), key);
      if (!decoded) return std::unexpected(decoded.error());
      entry = shell::PredefinedMenuItem::about;
      metadata = std::move(*decoded);
    } else {
      return arg_error(key, bridge::invalid_type(bridge::describe(*which), "a predefined item"));
    }
    auto text = optional_field<std::string>(fields, "text");
    if (!text) return arg_error(key, text.error());
    auto node = predefined_node(entry, token(), id->value_or(fresh_id()));
    node->about = std::move(metadata);
    if (*text) {
      node->text = std::move(**text);
    } else if (node->about && node->about->name) {
      node->text += " " + *node->about->name;
    }
    return node;
  }

  std::string text;
  if (has_text(kind)) {
    auto decoded = optional_field<std::string>(fields, "text");
    if (!decoded) return arg_error(key, decoded.error());
    if (!*decoded && payload) return arg_error(key, missing_field("text"));
    text = decoded->value_or("");
  }
  auto node = std::make_shared<MenuNode>(kind, token(), id->value_or(fresh_id()));
  node->text = std::move(text);
  if (can_enable(kind)) {
    auto enabled = optional_field<bool>(fields, "enabled");
    if (!enabled) return arg_error(key, enabled.error());
    node->enabled = enabled->value_or(true);
  }
  if (kind == MenuKind::check) {
    auto checked = optional_field<bool>(fields, "checked");
    if (!checked) return arg_error(key, checked.error());
    node->checked = checked->value_or(false);
  }
  if (has_accelerator(kind)) {
    auto accelerator = optional_field<std::string>(fields, "accelerator");
    if (!accelerator) return arg_error(key, accelerator.error());
    node->accelerator = std::move(*accelerator);
  }
  if (has_icon(kind)) {
    if (const auto* icon = fields.if_contains("icon"); icon && !icon->is_null()) {
      auto decoded = image(*icon, key);
      if (!decoded) return std::unexpected(decoded.error());
      node->icon = std::move(*decoded);
    }
  }
  if (clickable(kind)) {
    if (!handler) {
      auto reference = optional_field<std::string>(fields, "handler");
      if (!reference) return arg_error(key, reference.error());
      if (*reference) {
        auto opened = channel(**reference);
        if (!opened) return std::unexpected(opened.error());
        handler = std::move(*opened);
      }
    }
    node->handler = std::move(handler);
  }
  if (node->has_items()) {
    if (const auto* items = fields.if_contains("items"); items && !items->is_null()) {
      auto nodes = item_list(*items, key);
      if (!nodes) return std::unexpected(nodes.error());
      // The node is new, so nothing in the list can contain it.
      for (const auto& child : *nodes)
        if (child->kind == MenuKind::menu)
          return std::unexpected("a Menu cannot be an item of another menu");
      node->items = std::move(*nodes);
    }
  }
  return node;
}

Result<std::string> MenuService::Call::add_items(const NodePtr& parent, std::vector<NodePtr> items,
                                                 std::size_t position) {
  for (const auto& child : items) {
    if (child->kind == MenuKind::menu)
      return std::unexpected("a Menu cannot be an item of another menu");
    // A menu inside itself would have no end.
    if (child->reaches(parent.get()))
      return std::unexpected("a submenu cannot be an item of itself or of a menu inside it");
  }
  parent->items.insert(parent->items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                       items.end());
  s_.refresh_locked(*parent, pending);
  return "null";
}

Result<std::string> MenuService::Call::run() {
  if (!invoke_.webview) return std::unexpected(std::string(kNoWebView));
  label_ = invoke_.webview->label();
  const std::string& cmd = command();
  const auto containers = +[](MenuKind k) { return k == MenuKind::menu || k == MenuKind::submenu; };

  if (cmd == "new") {
    auto kind = kind_arg();
    if (!kind) return std::unexpected(kind.error());
    auto options = arg<std::optional<boost::json::value>>("options");
    if (!options) return std::unexpected(options.error());
    static const boost::json::object kNone;
    const boost::json::object* fields = &kNone;
    if (*options) {
      fields = (*options)->if_object();
      if (!fields)
        return arg_error("options", bridge::invalid_type(bridge::describe(**options), "a map"));
    }
    auto reference = arg<std::optional<std::string>>("handler");
    if (!reference) return std::unexpected(reference.error());
    std::optional<bridge::PageChannel> handler;
    if (*reference) {
      auto opened = channel(**reference);
      if (!opened) return std::unexpected(opened.error());
      handler = std::move(*opened);
    }
    auto built = build(*kind, *fields, "options", false, std::move(handler));
    if (!built) return std::unexpected(built.error());
    return pair(*built);
  }
  if (cmd == "create_default") {
    auto menu = nodes_from_model(
        s_.parts_.presenter.default_menu(s_.parts_.about), [this] { return token(); },
        [this] { return fresh_id(); });
    return pair(menu);
  }
  if (cmd == "append" || cmd == "prepend" || cmd == "insert") {
    auto parent = target(containers);
    if (!parent) return std::unexpected(parent.error());
    auto list = arg<boost::json::value>("items");
    if (!list) return std::unexpected(list.error());
    auto items = item_list(*list, "items");
    if (!items) return std::unexpected(items.error());
    std::size_t position = cmd == "append" ? (*parent)->items.size() : 0;
    if (cmd == "insert") {
      auto at = arg<std::uint32_t>("position");
      if (!at) return std::unexpected(at.error());
      if (*at > (*parent)->items.size())
        return std::unexpected("position " + std::to_string(*at) +
                               " is past the end of a menu of " +
                               std::to_string((*parent)->items.size()) + " items");
      position = *at;
    }
    return add_items(*parent, std::move(*items), position);
  }
  if (cmd == "remove") {
    auto parent = target(containers);
    if (!parent) return std::unexpected(parent.error());
    auto reference = arg<boost::json::value>("item");
    if (!reference) return std::unexpected(reference.error());
    const auto* pair_value = reference->if_array();
    if (!pair_value || pair_value->size() != 2 || !(*pair_value)[1].is_string())
      return arg_error(
          "item", bridge::invalid_type(bridge::describe(*reference), "a resource id and a kind"));
    auto rid = decode_nested<std::uint32_t>((*pair_value)[0]);
    if (!rid) return arg_error("item", rid.error());
    auto kind = parse_kind((*pair_value)[1].get_string());
    if (!kind) return arg_error("item", unknown_kind((*pair_value)[1].get_string()));
    auto child = node(*rid, *kind);
    if (!child) return std::unexpected(child.error());
    auto& items = (*parent)->items;
    auto it = std::find(items.begin(), items.end(), *child);
    if (it == items.end()) return std::unexpected("the item is not in this menu");
    items.erase(it);
    s_.refresh_locked(**parent, pending);
    return "null";
  }
  if (cmd == "remove_at") {
    auto parent = target(containers);
    if (!parent) return std::unexpected(parent.error());
    auto position = arg<std::uint32_t>("position");
    if (!position) return std::unexpected(position.error());
    auto& items = (*parent)->items;
    if (*position >= items.size()) return "null";
    auto removed = items[*position];
    items.erase(items.begin() + *position);
    s_.refresh_locked(**parent, pending);
    return triple(removed);
  }
  if (cmd == "items") {
    auto parent = target(containers);
    if (!parent) return std::unexpected(parent.error());
    std::string out = "[";
    for (const auto& child : (*parent)->items) {
      if (out.size() > 1) out += ",";
      out += triple(child);
    }
    return out + "]";
  }
  if (cmd == "get") {
    auto parent = target(containers);
    if (!parent) return std::unexpected(parent.error());
    auto id = arg<std::string>("id");
    if (!id) return std::unexpected(id.error());
    auto found = (*parent)->find_id(*id);
    return found ? triple(found) : "null";
  }
  if (cmd == "popup") {
    auto menu = target(containers);
    if (!menu) return std::unexpected(menu.error());
    auto window = window_arg();
    if (!window) return std::unexpected(window.error());
    auto at = position_arg();
    if (!at) return std::unexpected(at.error());
    pending.push_back({Presentation::Where::popup, std::move(*window), snapshot(**menu), *at,
                       s_.click_handler(*menu)});
    deferred = true;
    return "null";
  }
  if (cmd == "set_as_app_menu" || cmd == "set_as_window_menu") {
    auto rid = arg<std::uint32_t>("rid");
    if (!rid) return std::unexpected(rid.error());
    auto menu = node(*rid, MenuKind::menu);
    if (!menu) return std::unexpected(menu.error());
    NodePtr previous;
    if (cmd == "set_as_app_menu") {
      previous = std::exchange(s_.app_menu_, *menu);
      pending.push_back(s_.app_menu(*menu));
    } else {
      auto window = window_arg();
      if (!window) return std::unexpected(window.error());
      auto it = std::find_if(s_.window_menus_.begin(), s_.window_menus_.end(),
                             [&](const auto& entry) { return entry.first == *window; });
      if (it != s_.window_menus_.end()) {
        previous = std::exchange(it->second, *menu);
      } else {
        s_.window_menus_.emplace_back(*window, *menu);
      }
      pending.push_back(s_.window_menu(*window, *menu));
    }
    return previous ? pair(previous) : "null";
  }
  if (cmd == "text" || cmd == "set_text") {
    auto item = target(has_text);
    if (!item) return std::unexpected(item.error());
    if (cmd == "text") return json_string((*item)->text);
    auto text = arg<std::string>("text");
    if (!text) return std::unexpected(text.error());
    (*item)->text = std::move(*text);
    s_.refresh_locked(**item, pending);
    return "null";
  }
  if (cmd == "is_enabled" || cmd == "set_enabled") {
    auto item = target(can_enable);
    if (!item) return std::unexpected(item.error());
    if (cmd == "is_enabled") return (*item)->enabled ? "true" : "false";
    auto enabled = arg<bool>("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    (*item)->enabled = *enabled;
    s_.refresh_locked(**item, pending);
    return "null";
  }
  if (cmd == "set_accelerator") {
    auto item = target(has_accelerator);
    if (!item) return std::unexpected(item.error());
    auto accelerator = arg<std::optional<std::string>>("accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    (*item)->accelerator = std::move(*accelerator);
    s_.refresh_locked(**item, pending);
    return "null";
  }
  if (cmd == "is_checked" || cmd == "set_checked") {
    auto item = target(+[](MenuKind k) { return k == MenuKind::check; });
    if (!item) return std::unexpected(item.error());
    if (cmd == "is_checked") return (*item)->checked ? "true" : "false";
    auto checked = arg<bool>("checked");
    if (!checked) return std::unexpected(checked.error());
    (*item)->checked = *checked;
    s_.refresh_locked(**item, pending);
    return "null";
  }
  if (cmd == "set_icon") {
    auto item = target(has_icon);
    if (!item) return std::unexpected(item.error());
    auto icon = arg<std::optional<boost::json::value>>("icon");
    if (!icon) return std::unexpected(icon.error());
    std::shared_ptr<const shell::RgbaImage> decoded;
    if (*icon) {
      auto resolved = image(**icon, "icon");
      if (!resolved) return std::unexpected(resolved.error());
      decoded = std::move(*resolved);
    }
    (*item)->icon = std::move(decoded);
    s_.refresh_locked(**item, pending);
    return "null";
  }
  // set_as_windows_menu_for_nsapp, set_as_help_menu_for_nsapp: menus of another platform's
  // application menu bar; nothing to do here.
  auto rid = arg<std::uint32_t>("rid");
  if (!rid) return std::unexpected(rid.error());
  return "null";
}

bridge::Plugin menu_plugin(std::shared_ptr<MenuService> service) {
  bridge::CommandTable commands;
  for (std::string_view name : kCommands)
    commands.add(
        {std::string(name), [service](bridge::Invoke& invoke) { service->handle(invoke); }});
  return bridge::Plugin("menu", std::move(commands));
}

}  // namespace lumerik::plugins
