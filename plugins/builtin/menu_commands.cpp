/*
 * Serves the "menu" plugin. Menus and their items are MenuNode trees kept in per-web-view resource
 * tables, edited by page commands and shown through a presenter. Each command runs as a
 * MenuService::Call under the service mutex. Anything that must be shown (a popup, a newly set
 * window or app menu, or a refreshed copy of a menu already on show) is queued in the call as a
 * Presentation holding a snapshot, and is presented after the lock is released and before the
 * reply. Clicks come back by token through click_handler; they toggle check items and send the
 * item's id to its page channel.
 */
#include "plugins/builtin/menu_commands.h"

#include <algorithm>
#include <tuple>

#include "bridge/routing/command_table.h"
#include "plugins/builtin/image_commands.h"
#include "plugins/builtin/nested_value.h"
#include "shell/try.h"

namespace lumerik::plugins {
namespace {

template <class T>
using Result = std::expected<T, std::string>;
using NodePtr = std::shared_ptr<MenuNode>;

// What the page turns back into an item object: [rid, id] and [rid, id, kind].
using ItemPair = std::tuple<ResourceId, std::string>;
using ItemTriple = std::tuple<ResourceId, std::string, std::string_view>;

// The error for an item-list entry that is neither an [rid, kind] pair nor an object with one of
// the recognised keys.
constexpr std::string_view no_form = "data did not match any form of menu item";

// These predicates decide which commands and payload fields apply to a kind. A plain menu has no
// text; every other kind does.
bool has_text(MenuKind kind) {
  return kind != MenuKind::menu;
}
// Menus and predefined items have no enabled flag; their `enabled` field is never read.
bool can_enable(MenuKind kind) {
  return kind == MenuKind::submenu || kind == MenuKind::item || kind == MenuKind::check ||
         kind == MenuKind::icon;
}
// Only plain, check and icon items take accelerators. The same three are the clickable kinds, so a
// click on a submenu or predefined item is ignored by on_click.
bool has_accelerator(MenuKind kind) {
  return kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon;
}
// Icons belong to icon items and to submenus; build and set_icon read an icon only for these two
// kinds.
bool has_icon(MenuKind kind) {
  return kind == MenuKind::icon || kind == MenuKind::submenu;
}
bool clickable(MenuKind kind) {
  return has_accelerator(kind);
}
// Container kinds are the only ones accepted as the parent in append, prepend, insert, remove,
// remove_at, items, get and popup.
bool is_container(MenuKind kind) {
  return kind == MenuKind::menu || kind == MenuKind::submenu;
}
bool is_check(MenuKind kind) {
  return kind == MenuKind::check;
}

}  // namespace

// A showing that waits for the lock to be released. It records where the menu appears, which
// window (empty for the app menu), a snapshot of the tree taken when queued, a position for
// popups, and the handler that maps click tokens back to the live tree.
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
  // A Call holds references to the service and to the invoke, so it must not outlive the run that
  // created it.
  Call(MenuService& service, bridge::Invoke& invoke) : s_(service), invoke_(invoke) {}

  std::vector<Presentation> pending;
  // Only popup sets this. run then carries out the presentations and the reply from a task posted
  // to the loop, instead of doing them at once.
  bool deferred = false;  // a context menu: present and reply from a posted task

  const bridge::Invoke& invoke() const { return invoke_; }
  const std::string& command() const { return invoke_.request.cmd; }
  void set_label(std::string label) { label_ = std::move(label); }
  std::unexpected<std::string> arg_error(std::string_view key, std::string_view reason) const {
    return std::unexpected(bridge::arg_error(command(), key, reason));
  }

  Result<NodePtr> node(std::uint32_t rid, MenuKind kind) const;
  bool window_exists(const std::string& label) const { return s_.parts_.window_exists(label); }
  Result<bridge::PageChannel> channel(std::string_view text) const;

  // Building nodes from page payloads.
  Result<NodePtr> item(const boost::json::value& value, std::string_view key);
  Result<NodePtr> build(MenuKind kind, const boost::json::object& fields, std::string_view key,
                        bool payload, std::optional<bridge::PageChannel> handler);
  Result<std::vector<NodePtr>> item_list(const boost::json::value& value, std::string_view key);
  Result<shell::AboutMetadata> about(const boost::json::value& value, std::string_view key);
  Result<std::shared_ptr<const shell::RgbaImage>> image(const boost::json::value& value,
                                                        std::string_view key) const {
    // Images are resolved in the calling web view's table through label_, which run sets before
    // the command body runs.
    return resolve_image(value, *s_.parts_.tables, label_, command(), key);
  }
  // Tokens and generated ids come from counters on the service, so they are unique across all
  // calls and web views. They are only advanced under the service lock, for example next_id_ 7
  // yields "7" and moves the counter to 8.
  std::uint64_t token() { return s_.next_token_++; }
  std::string fresh_id() { return std::to_string(s_.next_id_++); }

  ItemTriple triple(const NodePtr& node) const;
  ItemPair pair(const NodePtr& node) const;

  Result<void> add_items(const NodePtr& parent, std::vector<NodePtr> items, std::size_t position);
  // The menus on show that `changed` is part of are presented anew.
  void refresh(const MenuNode& changed) { s_.refresh_locked(changed, pending); }

  const MenuServiceParts& parts() const { return s_.parts_; }
  // Shows `menu` as a context menu of `window`, once the command has replied.
  void popup(const NodePtr& menu, std::string window, std::optional<shell::MenuPosition> at);
  // Puts `menu` on show; returns the menu it replaces, if any.
  NodePtr set_app_menu(NodePtr menu);
  NodePtr set_window_menu(const std::string& window, NodePtr menu);

 private:
  MenuService& s_;
  bridge::Invoke& invoke_;
  std::string label_;  // the calling web view's
};

// The constructor is reached only through this function, so the service is always owned by a
// shared_ptr. run's shared_from_this and click_handler's weak_from_this both depend on that.
std::shared_ptr<MenuService> MenuService::create(MenuServiceParts parts) {
  return std::shared_ptr<MenuService>(new MenuService(std::move(parts)));
}

void MenuService::run(bridge::Invoke& invoke, const Command& command) {
  // The reply is moved out before the command runs, so the body cannot answer by itself; Finish
  // answers only after presenting.
  bridge::ReplyHandle reply = std::move(invoke.reply);
  Call call(*this, invoke);
  bridge::InvokeResponse outcome;
  {
    std::lock_guard lock(mutex_);
    // Without a web view there is no label to choose a table, so the command body is not run and
    // the outcome is an error.
    if (!invoke.webview) {
      outcome = bridge::Err{boost::json::string(bridge::no_web_view_error)};
    } else {
      call.set_label(invoke.webview->label());
      // The bound command decodes its arguments and runs its body with `call`, still under the
      // lock; any presentations it queues land in call.pending.
      outcome = command(invoke, call);
    }
  }
  // Presents what the command caused, then replies.
  struct Finish {
    std::shared_ptr<MenuService> self;
    std::vector<Presentation> pending;
    bridge::InvokeResponse outcome;
    bridge::ReplyHandle reply;
    void operator()() {
      self->present(pending);
      std::move(reply).respond(std::move(outcome));
    }
  };
  // Finish is shared so that a posted task can own it. Its strong service pointer keeps the
  // service alive until the reply is sent.
  auto finish = std::make_shared<Finish>(
      Finish{shared_from_this(), std::move(call.pending), std::move(outcome), std::move(reply)});
  // When the post is refused, the queued presentations are never shown, and the command's outcome
  // is replaced by the error text.
  if (!call.deferred) {
    (*finish)();
  } else if (!parts_.post([finish] { (*finish)(); })) {
    // The loop has ended: nothing can be shown any more.
    std::move(finish->reply).error_text("the event loop has ended");
  }
}

void MenuService::forget_window(std::string_view label) {
  // Declared before the lock guard, so it is destroyed after the guard. If this held the tree's
  // last reference, the tree is freed after the mutex is released.
  std::shared_ptr<MenuNode> dropped;  // released after the unlock
  std::lock_guard lock(mutex_);
  auto it = std::find_if(window_menus_.begin(), window_menus_.end(),
                         [&](const auto& entry) { return entry.first == label; });
  // A window that never had a menu set leaves the list unchanged.
  if (it == window_menus_.end()) return;
  dropped = std::move(it->second);
  window_menus_.erase(it);
}

void MenuService::present(std::vector<Presentation>& presentations) {
  for (auto& p : presentations) {
    switch (p.where) {
      case Presentation::Where::popup:
        // The click handler is moved out of the presentation, so each entry of `presentations` can
        // be presented only once.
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
  // The handler keeps its root tree alive but holds only a weak pointer to the service. A menu on
  // show therefore does not keep the service alive, and clicks that arrive after the service is
  // gone are dropped.
  return [weak = weak_from_this(), root = std::move(root)](std::uint64_t token) {
    if (auto self = weak.lock()) self->on_click(root, token);
  };
}

MenuService::Presentation MenuService::window_menu(std::string window,
                                                   std::shared_ptr<MenuNode> menu) {
  // The snapshot is taken now, under the lock, so later edits do not change what this presentation
  // shows; each later edit queues its own refresh.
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

// Every window menu, and the app menu, whose tree reaches the changed node is queued again. For
// example, set_text on an item shared by two window menus queues two presentations. A popup
// already open is not refreshed.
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
    // Unknown tokens, kinds that are not clickable, and disabled items end the click here; the
    // guard releases the lock on return.
    if (!node || !clickable(node->kind) || !node->enabled) return;
    if (node->kind == MenuKind::check) {
      // A click toggles a check item, as the user sees it do.
      node->checked = !node->checked;
      // The toggled check item is shown anew in every menu on show that contains it, so the
      // snapshot agrees with the new state.
      refresh_locked(*node, pending);
    }
    // The handler and id are copied out so that presenting and sending both happen after the lock
    // is released.
    handler = node->handler;
    id = node->id;
  }
  present(pending);
  // The page receives the item's id as a JSON string; an id of 7 is sent as "7" in quotes. Items
  // without a handler send nothing.
  if (handler) handler->send(bridge::OkJson{bridge::json_string(id)});
}

// ---- one call ----

Result<NodePtr> MenuService::Call::node(std::uint32_t rid, MenuKind kind) const {
  auto found =
      LUMERIK_TRY(s_.parts_.tables->get_as<MenuNode>(label_, rid, "a menu or a menu item"));
  // The table lookup only checks that the resource is a menu node. This test also checks the kind
  // that the page claimed, so a pair naming the wrong kind fails even when the rid exists.
  if (found->kind != kind)
    return std::unexpected("resource " + std::to_string(rid) + " is not a " +
                           std::string(kind_name(kind)));
  return found;
}

Result<bridge::PageChannel> MenuService::Call::channel(std::string_view text) const {
  // A handler text that parse_channel_ref rejects fails here, before any node is built or any
  // token is used.
  auto id = bridge::parse_channel_ref(text);
  if (!id)
    return std::unexpected("invalid channel value `" + std::string(text) +
                           "`, expected a string in the `" + std::string(bridge::channel_prefix) +
                           "ID` format");
  // The channel is bound to the calling web view, so clicks are delivered to the page that created
  // the handler.
  return bridge::PageChannel(s_.parts_.queue, s_.parts_.webviews, invoke_.webview, *id);
}

void MenuService::Call::popup(const NodePtr& menu, std::string window,
                              std::optional<shell::MenuPosition> at) {
  pending.push_back(
      {Presentation::Where::popup, std::move(window), snapshot(*menu), at, s_.click_handler(menu)});
  deferred = true;
}

NodePtr MenuService::Call::set_app_menu(NodePtr menu) {
  // The app menu is swapped under the lock, and the old one is returned so the command can hand it
  // back to the page as a pair.
  NodePtr previous = std::exchange(s_.app_menu_, menu);
  pending.push_back(s_.app_menu(std::move(menu)));
  return previous;
}

// Window menus are a list searched by label. Setting a menu again for the same window replaces the
// entry in place instead of adding a second one.
NodePtr MenuService::Call::set_window_menu(const std::string& window, NodePtr menu) {
  NodePtr previous;
  auto& menus = s_.window_menus_;
  auto it = std::find_if(menus.begin(), menus.end(),
                         [&](const auto& entry) { return entry.first == window; });
  if (it != menus.end()) {
    previous = std::exchange(it->second, menu);
  } else {
    menus.emplace_back(window, menu);
  }
  pending.push_back(s_.window_menu(window, std::move(menu)));
  return previous;
}

ItemTriple MenuService::Call::triple(const NodePtr& node) const {
  // The node's resource id in the caller's table comes from find_or_add, together with its id and
  // its kind name.
  return {s_.parts_.tables->find_or_add(label_, node), node->id, kind_name(node->kind)};
}

ItemPair MenuService::Call::pair(const NodePtr& node) const {
  // Like triple, but without the kind name.
  return {s_.parts_.tables->find_or_add(label_, node), node->id};
}

Result<shell::AboutMetadata> MenuService::Call::about(const boost::json::value& value,
                                                      std::string_view key) {
  shell::AboutMetadata metadata;
  // A null value gives metadata with every field left unset.
  if (value.is_null()) return metadata;
  const auto* object = value.if_object();
  if (!object) return arg_error(key, bridge::invalid_type(bridge::describe(value), "a map"));
  // Each key feeds one metadata field. A key that is present but of the wrong type stops the
  // decoding with an argument error under `key`.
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
  // When authors is absent or null, authors stays unset. Otherwise it must be an array, and each
  // of its entries must decode as a string.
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
  // The icon is resolved like any image argument: a stored image id or an inline RGBA object.
  if (const auto* icon = object->if_contains("icon"); icon && !icon->is_null()) {
    metadata.icon = LUMERIK_TRY(image(*icon, key));
  }
  return metadata;
}

Result<std::vector<NodePtr>> MenuService::Call::item_list(const boost::json::value& value,
                                                          std::string_view key) {
  const auto* list = value.if_array();
  if (!list) return arg_error(key, bridge::invalid_type(bridge::describe(value), "a sequence"));
  std::vector<NodePtr> nodes;
  for (const auto& entry : *list) {
    // The first entry that fails aborts the whole list. Nodes built before it are discarded, but
    // the tokens and ids they took are not given back.
    auto built = LUMERIK_TRY(item(entry, key));
    nodes.push_back(std::move(built));
  }
  return nodes;
}

// An entry of an item list: an existing item as [rid, kind], or the payload of a new one. The
// form of a payload follows from its keys: `items` makes a submenu, `item` a predefined item,
// `checked` a check item, `icon` an icon item and `text` alone a plain item.
Result<NodePtr> MenuService::Call::item(const boost::json::value& value, std::string_view key) {
  if (const auto* reference = value.if_array()) {
    // A reference must be exactly two entries: a value that decodes as a rid, then a string that
    // names a kind.
    if (reference->size() != 2 || !(*reference)[1].is_string()) return arg_error(key, no_form);
    auto rid = decode_nested<std::uint32_t>((*reference)[0]);
    if (!rid) return arg_error(key, rid.error());
    auto kind = parse_kind((*reference)[1].get_string());
    if (!kind) return arg_error(key, unknown_kind((*reference)[1].get_string()));
    return node(*rid, *kind);
  }
  const auto* object = value.if_object();
  if (!object) return arg_error(key, no_form);
  // The key order settles objects with several keys. `items` beats `item`, `checked` beats `icon`,
  // and `text` counts only when none of the others is present; for example,
  // {"text":"Open","icon":5} builds an icon item.
  for (const auto& [field, kind] :
       {std::pair{"items", MenuKind::submenu}, std::pair{"item", MenuKind::predefined},
        std::pair{"checked", MenuKind::check}, std::pair{"icon", MenuKind::icon},
        std::pair{"text", MenuKind::item}}) {
    // payload is true, so the fields of the form (for instance `text`) are required.
    if (object->contains(field)) return build(kind, *object, key, true, std::nullopt);
  }
  return arg_error(key, no_form);
}

// A node of `kind` from its fields. A payload in an item list must carry the fields of its
// form; the options of `new` may leave any field out.
Result<NodePtr> MenuService::Call::build(MenuKind kind, const boost::json::object& fields,
                                         std::string_view key, bool payload,
                                         std::optional<bridge::PageChannel> handler) {
  auto id = optional_field<std::string>(fields, "id");
  if (!id) return arg_error(key, id.error());

  // A predefined item's `item` is either a name string or {"About": metadata}. Naming about by
  // string gives empty metadata rather than none.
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
      auto decoded = LUMERIK_TRY(about(tagged->at("About"), key));
      entry = shell::PredefinedMenuItem::about;
      metadata = std::move(decoded);
    } else {
      return arg_error(key, bridge::invalid_type(bridge::describe(*which), "a predefined item"));
    }
    auto text = optional_field<std::string>(fields, "text");
    if (!text) return arg_error(key, text.error());
    // value_or evaluates fresh_id() even when an id is given, so the id counter advances in both
    // cases.
    auto node = predefined_node(entry, token(), id->value_or(fresh_id()));
    node->about = std::move(metadata);
    // An explicit text wins. Otherwise, when the about metadata has a name, that name is appended
    // after a space to the text that predefined_node gave.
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
    // A payload in an item list must have text; the options of `new` may leave it out, which gives
    // empty text.
    if (!*decoded && payload) return arg_error(key, missing_field("text"));
    text = decoded->value_or("");
  }
  auto node = std::make_shared<MenuNode>(kind, token(), id->value_or(fresh_id()));
  node->text = std::move(text);
  if (can_enable(kind)) {
    auto enabled = optional_field<bool>(fields, "enabled");
    if (!enabled) return arg_error(key, enabled.error());
    // enabled defaults to true when absent, and checked (below) defaults to false.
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
    // An absent accelerator stays an empty optional.
    node->accelerator = std::move(*accelerator);
  }
  if (has_icon(kind)) {
    if (const auto* icon = fields.if_contains("icon"); icon && !icon->is_null()) {
      node->icon = LUMERIK_TRY(image(*icon, key));
    }
  }
  // A handler passed to `new` as its own argument wins; only without one is the `handler` field of
  // the options read.
  if (clickable(kind)) {
    if (!handler) {
      auto reference = optional_field<std::string>(fields, "handler");
      if (!reference) return arg_error(key, reference.error());
      if (*reference) {
        handler = LUMERIK_TRY(channel(**reference));
      }
    }
    node->handler = std::move(handler);
  }
  // Only node kinds that hold items read `items`, and a null value there is the same as an absent
  // one.
  if (node->has_items()) {
    if (const auto* items = fields.if_contains("items"); items && !items->is_null()) {
      auto nodes = LUMERIK_TRY(item_list(*items, key));
      // The node is new, so nothing in the list can contain it.
      for (const auto& child : nodes)
        if (child->kind == MenuKind::menu)
          return std::unexpected("a Menu cannot be an item of another menu");
      node->items = std::move(nodes);
    }
  }
  return node;
}

Result<void> MenuService::Call::add_items(const NodePtr& parent, std::vector<NodePtr> items,
                                          std::size_t position) {
  for (const auto& child : items) {
    // A Menu is never a child, and no child may reach the parent, since the result would be a tree
    // with no end. Every item is checked before any is inserted, so a failure leaves the parent
    // unchanged.
    if (child->kind == MenuKind::menu)
      return std::unexpected("a Menu cannot be an item of another menu");
    // A menu inside itself would have no end.
    if (child->reaches(parent.get()))
      return std::unexpected("a submenu cannot be an item of itself or of a menu inside it");
  }
  // The caller checks the position: append passes the size, prepend passes 0, and insert allows
  // anything up to the size. Position 2 in a menu of 3 puts the new items before the third item.
  parent->items.insert(parent->items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                       items.end());
  // Menus on show that contain the parent are queued to be presented again with the new items.
  refresh(*parent);
  return {};
}

// ---- arguments ----

namespace {

using Call = MenuService::Call;

// The menu or menu item that `rid` and `kind` name, when the command applies to that kind.
template <bool (*Applies)(MenuKind)>
struct Target {
  // Target takes the two names rid and kind from the command's key list, so a command's names are
  // the sum of its argument structs' keys (for example append: 2 + 1 + 0 = 3 names).
  static constexpr std::size_t keys = 2;
  NodePtr node;

  static Result<Target> read(bridge::ArgReader& args, Call& call) {
    auto rid = LUMERIK_TRY(args.next<std::uint32_t>());
    auto kind = LUMERIK_TRY(args.next<MenuKind>());
    // The kind is checked against the command before the table lookup. Asking for `set_checked` on
    // a plain item fails without reading the table.
    if (!Applies(kind))
      return std::unexpected("`" + call.command() + "` does not apply to a " +
                             std::string(kind_name(kind)));
    auto node = LUMERIK_TRY(call.node(rid, kind));
    return Target{std::move(node)};
  }
};

// The menu that `rid` names.
struct MenuRef {
  static constexpr std::size_t keys = 1;
  NodePtr node;

  static Result<MenuRef> read(bridge::ArgReader& args, Call& call) {
    auto rid = LUMERIK_TRY(args.next<std::uint32_t>());
    auto node = LUMERIK_TRY(call.node(rid, MenuKind::menu));
    return MenuRef{std::move(node)};
  }
};

// A window that exists: the optional argument, or the calling web view's window.
struct WindowLabel {
  static constexpr std::size_t keys = 1;
  std::string label;

  static Result<WindowLabel> read(bridge::ArgReader& args, Call& call) {
    auto label = LUMERIK_TRY(args.next<std::optional<std::string>>());
    // Without a window argument, the calling web view's window is used; run has already ensured
    // that a web view exists. Either way, the window must exist.
    std::string window = label.value_or(call.invoke().webview->window_label());
    if (!call.window_exists(window)) return std::unexpected("window not found");
    return WindowLabel{std::move(window)};
  }
};

// An item list: existing items and payloads of new ones, built in order.
struct ItemList {
  static constexpr std::size_t keys = 1;
  std::vector<NodePtr> nodes;

  static Result<ItemList> read(bridge::ArgReader& args, Call& call) {
    // The key is taken before next is called, so errors about the list name this argument.
    const std::string_view key = args.key();
    auto list = LUMERIK_TRY(args.next<boost::json::value>());
    auto nodes = LUMERIK_TRY(call.item_list(list, key));
    return ItemList{std::move(nodes)};
  }
};

// An existing item as [rid, kind].
struct ItemRef {
  static constexpr std::size_t keys = 1;
  NodePtr node;

  static Result<ItemRef> read(bridge::ArgReader& args, Call& call) {
    const std::string_view key = args.key();
    auto reference = LUMERIK_TRY(args.next<boost::json::value>());
    const auto* pair_value = reference.if_array();
    // Anything other than a two-entry array whose second entry is a string is reported as the
    // wrong type.
    if (!pair_value || pair_value->size() != 2 || !(*pair_value)[1].is_string())
      return call.arg_error(
          key, bridge::invalid_type(bridge::describe(reference), "a resource id and a kind"));
    auto rid = decode_nested<std::uint32_t>((*pair_value)[0]);
    if (!rid) return call.arg_error(key, rid.error());
    auto kind = parse_kind((*pair_value)[1].get_string());
    if (!kind) return call.arg_error(key, unknown_kind((*pair_value)[1].get_string()));
    auto node = LUMERIK_TRY(call.node(*rid, *kind));
    return ItemRef{std::move(node)};
  }
};

}  // namespace
}  // namespace lumerik::plugins

namespace lumerik::bridge {

template <>
struct ArgDecoder<plugins::MenuKind> {
  // A MenuKind arrives as its name string; a name that parse_kind does not know gives
  // unknown_kind's error.
  static std::expected<plugins::MenuKind, std::string> decode(const JsonText& value) {
    auto name = LUMERIK_TRY(decode_value<std::string>(value));
    auto kind = plugins::parse_kind(name);
    if (!kind) return std::unexpected(plugins::unknown_kind(name));
    return *kind;
  }
};

// The options of a new item: a map.
template <>
struct ArgDecoder<boost::json::object> {
  static std::expected<boost::json::object, std::string> decode(const JsonText& value) {
    auto decoded = LUMERIK_TRY(decode_value<boost::json::value>(value));
    // Options must be a JSON object; any other type is refused as not a map.
    if (!decoded.is_object()) return std::unexpected(invalid_type(describe(decoded), "a map"));
    return std::move(decoded.get_object());
  }
};

// Where a context menu appears: {"Physical": {x, y}} or {"Logical": {x, y}}.
template <>
struct ArgDecoder<shell::MenuPosition> {
  static std::expected<shell::MenuPosition, std::string> decode(const JsonText& text) {
    auto value = LUMERIK_TRY(decode_value<boost::json::value>(text));
    const auto* object = value.if_object();
    // The position must be an object with exactly one key, the variant name.
    if (!object || object->size() != 1)
      return std::unexpected(invalid_type(describe(value), "a position"));
    const auto& [name, inner] = *object->begin();
    if (name != "Physical" && name != "Logical")
      return std::unexpected("unknown variant `" + std::string(name) +
                             "`, expected `Physical` or `Logical`");
    const auto* coordinates = inner.if_object();
    if (!coordinates) return std::unexpected(invalid_type(describe(inner), "a position"));
    auto x = LUMERIK_TRY(plugins::required_field<double>(*coordinates, "x"));
    auto y = LUMERIK_TRY(plugins::required_field<double>(*coordinates, "y"));
    // {"Logical":{"x":10,"y":20}} gives x 10, y 20 and false, while "Physical" gives true; x and y
    // are read as doubles.
    return shell::MenuPosition{x, y, name == "Physical"};
  }
};

}  // namespace lumerik::bridge

namespace lumerik::plugins {
namespace {

using Containers = Target<is_container>;

// A command run by the service: under its lock, with the call's context.
template <std::size_t N, class F>
bridge::CommandEntry menu_command(const std::shared_ptr<MenuService>& service, std::string name,
                                  const std::string_view (&keys)[N], F fn) {
  // The bound command decodes its arguments by `keys` and runs through service->run. Every menu
  // command is therefore serialised by the service lock and receives a Call.
  return {std::move(name),
          [service, run = bridge::bind_command<Call>(std::to_array(keys), std::move(fn))](
              bridge::Invoke& invoke) { service->run(invoke, run); }};
}
template <class F>
bridge::CommandEntry menu_command(const std::shared_ptr<MenuService>& service, std::string name,
                                  F fn) {
  // The same binding for commands that take no arguments, with an empty key list.
  return {std::move(name), [service, run = bridge::bind_command<Call>(
                                         std::array<std::string_view, 0>{}, std::move(fn))](
                               bridge::Invoke& invoke) { service->run(invoke, run); }};
}

}  // namespace

bridge::Plugin menu_plugin(std::shared_ptr<MenuService> service) {
  const auto& s = service;
  bridge::CommandTable commands({
      menu_command(s, "new", {"kind", "options", "handler"},
                   [](Call& c, MenuKind kind, std::optional<boost::json::object> options,
                      std::optional<std::string> handler) -> Result<ItemPair> {
                     std::optional<bridge::PageChannel> channel;
                     if (handler) {
                       // The handler is parsed before building, so a bad channel fails before any
                       // token or id is used.
                       channel = LUMERIK_TRY(c.channel(*handler));
                     }
                     // payload is false here, so the options may omit any field, text included;
                     // absent options count as an empty map.
                     auto built = LUMERIK_TRY(c.build(kind, options.value_or(boost::json::object()),
                                                      "options", false, std::move(channel)));
                     return c.pair(built);
                   }),
      menu_command(s, "create_default",
                   [](Call& c) {
                     const MenuServiceParts& parts = c.parts();
                     // The presenter's default model becomes live nodes, using tokens and ids from
                     // the service counters; the result is returned as a pair for the page.
                     auto menu = nodes_from_model(
                         parts.presenter.default_menu(parts.about), [&c] { return c.token(); },
                         [&c] { return c.fresh_id(); });
                     return c.pair(menu);
                   }),
      menu_command(s, "append", {"rid", "kind", "items"},
                   [](Call& c, Containers parent, ItemList items) {
                     // The current item count is passed as the position, so the new items go after
                     // the last one.
                     const std::size_t end = parent.node->items.size();
                     return c.add_items(parent.node, std::move(items.nodes), end);
                   }),
      menu_command(s, "prepend", {"rid", "kind", "items"},
                   [](Call& c, Containers parent, ItemList items) {
                     return c.add_items(parent.node, std::move(items.nodes), 0);
                   }),
      menu_command(
          s, "insert", {"rid", "kind", "items", "position"},
          [](Call& c, Containers parent, ItemList items, std::uint32_t position) -> Result<void> {
            const std::size_t size = parent.node->items.size();
            // A position equal to the size appends; one above it fails with this message.
            if (position > size)
              return std::unexpected("position " + std::to_string(position) +
                                     " is past the end of a menu of " + std::to_string(size) +
                                     " items");
            return c.add_items(parent.node, std::move(items.nodes), position);
          }),
      menu_command(s, "remove", {"rid", "kind", "item"},
                   [](Call& c, Containers parent, ItemRef child) -> Result<void> {
                     auto& items = parent.node->items;
                     // Only direct children are searched, and they are compared by pointer. A node
                     // nested deeper is reported as not in this menu.
                     auto it = std::find(items.begin(), items.end(), child.node);
                     if (it == items.end()) return std::unexpected("the item is not in this menu");
                     items.erase(it);
                     c.refresh(*parent.node);
                     return {};
                   }),
      menu_command(
          s, "remove_at", {"rid", "kind", "position"},
          [](Call& c, Containers parent, std::uint32_t position) -> std::optional<ItemTriple> {
            auto& items = parent.node->items;
            // A position past the end answers null rather than an error.
            if (position >= items.size()) return std::nullopt;
            auto removed = items[position];
            items.erase(items.begin() + position);
            c.refresh(*parent.node);
            return c.triple(removed);
          }),
      menu_command(s, "items", {"rid", "kind"},
                   [](Call& c, Containers parent) {
                     std::vector<ItemTriple> out;
                     for (const auto& child : parent.node->items) out.push_back(c.triple(child));
                     return out;
                   }),
      menu_command(s, "get", {"rid", "kind", "id"},
                   [](Call& c, Containers parent, std::string id) -> std::optional<ItemTriple> {
                     // Answers the node that find_id gives for `id`, or null when it finds none.
                     auto found = parent.node->find_id(id);
                     if (!found) return std::nullopt;
                     return c.triple(found);
                   }),
      menu_command(
          s, "popup", {"rid", "kind", "window", "at"},
          [](Call& c, Containers menu, WindowLabel window, std::optional<shell::MenuPosition> at) {
            // The popup is only queued here; run shows it from a posted task after the command
            // returns.
            c.popup(menu.node, std::move(window.label), at);
          }),
      menu_command(s, "set_as_app_menu", {"rid"},
                   [](Call& c, MenuRef menu) -> std::optional<ItemPair> {
                     // The menu it replaces is handed back as a pair; null when no app menu was
                     // set before.
                     NodePtr previous = c.set_app_menu(menu.node);
                     if (!previous) return std::nullopt;
                     return c.pair(previous);
                   }),
      menu_command(s, "set_as_window_menu", {"rid", "window"},
                   [](Call& c, MenuRef menu, WindowLabel window) -> std::optional<ItemPair> {
                     // Likewise for the window's previous menu; null when the window had none.
                     NodePtr previous = c.set_window_menu(window.label, menu.node);
                     if (!previous) return std::nullopt;
                     return c.pair(previous);
                   }),
      menu_command(s, "text", {"rid", "kind"},
                   [](Call&, Target<has_text> item) { return item.node->text; }),
      menu_command(s, "set_text", {"rid", "kind", "text"},
                   [](Call& c, Target<has_text> item, std::string text) {
                     // Each setter changes the live node, then queues every menu on show that
                     // reaches it.
                     item.node->text = std::move(text);
                     c.refresh(*item.node);
                   }),
      menu_command(s, "is_enabled", {"rid", "kind"},
                   [](Call&, Target<can_enable> item) { return item.node->enabled; }),
      menu_command(s, "set_enabled", {"rid", "kind", "enabled"},
                   [](Call& c, Target<can_enable> item, bool enabled) {
                     item.node->enabled = enabled;
                     c.refresh(*item.node);
                   }),
      menu_command(
          s, "set_accelerator", {"rid", "kind", "accelerator"},
          [](Call& c, Target<has_accelerator> item, std::optional<std::string> accelerator) {
            item.node->accelerator = std::move(accelerator);
            c.refresh(*item.node);
          }),
      menu_command(s, "is_checked", {"rid", "kind"},
                   [](Call&, Target<is_check> item) { return item.node->checked; }),
      menu_command(s, "set_checked", {"rid", "kind", "checked"},
                   [](Call& c, Target<is_check> item, bool checked) {
                     item.node->checked = checked;
                     c.refresh(*item.node);
                   }),
      menu_command(s, "set_icon", {"rid", "kind", "icon"},
                   [](Call& c, Target<has_icon> item,
                      std::optional<boost::json::value> icon) -> Result<void> {
                     // A missing icon argument clears the icon.
                     std::shared_ptr<const shell::RgbaImage> decoded;
                     if (icon) {
                       decoded = LUMERIK_TRY(c.image(*icon, "icon"));
                     }
                     item.node->icon = std::move(decoded);
                     c.refresh(*item.node);
                     return {};
                   }),
      // Menus of another platform's application menu bar; nothing to do here.
      menu_command(s, "set_as_windows_menu_for_nsapp", {"rid"}, [](Call&, std::uint32_t) {}),
      menu_command(s, "set_as_help_menu_for_nsapp", {"rid"}, [](Call&, std::uint32_t) {}),
  });
  // The table is moved into the plugin; each entry holds its own reference to the service.
  return bridge::Plugin("menu", std::move(commands));
}

}  // namespace lumerik::plugins
