#pragma once
// The menu plugin: menus and menu items that the page builds in its web view's resource table,
// shown by the backend as context menus, window menus or the application menu, with clicks on
// items delivered to the item's page channel.
//
// Menu commands run where the router calls them, on the main thread, which is also where the
// backend presents menus and reports clicks.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel/channel_data.h"
#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "bridge/routing/router.h"
#include "plugins/builtin/menu_model.h"
#include "plugins/builtin/resource_table.h"
#include "shell/event_loop.h"
#include "shell/menu.h"
#include "shell/webview.h"

namespace lumerik::plugins {

struct MenuServiceParts {
  std::shared_ptr<ResourceTables> tables;
  std::shared_ptr<bridge::ChannelDataQueue> queue;  // for the items' page channels
  const shell::WebViewRegistry& webviews;
  // Whether a window of that label exists. Main thread.
  std::function<bool(std::string_view label)> window_exists;
  shell::MenuPresenter& presenter;
  shell::AboutMetadata about;  // for the About entry of the default menu
  // Queues a task for the main thread. A context menu is shown from there, after the command
  // handler has returned: showing one runs a nested message loop, in which the page may call
  // commands again, and the router holds the plugin store's lock while a handler runs.
  std::function<bool(shell::Task)> post;
};

class MenuService : public std::enable_shared_from_this<MenuService> {
 public:
  static std::shared_ptr<MenuService> create(MenuServiceParts parts);

  class Call;  // one command, carried out under the lock
  // A menu command's typed core (bridge::bind_command with the call as its context).
  using Command = std::function<bridge::InvokeResponse(bridge::Invoke&, Call&)>;
  // Carries out one menu command under the lock, presents what it caused, then replies.
  void run(bridge::Invoke& invoke, const Command& command);

  // The window is gone: its menu is no longer on show.
  void forget_window(std::string_view label);

 private:
  explicit MenuService(MenuServiceParts parts) : parts_(std::move(parts)) {}

  struct Presentation;
  void on_click(const std::shared_ptr<MenuNode>& root, std::uint64_t token);
  // The menus on show that `changed` is part of, presented anew.
  void refresh_locked(const MenuNode& changed, std::vector<Presentation>& out);
  Presentation window_menu(std::string window, std::shared_ptr<MenuNode> menu);
  Presentation app_menu(std::shared_ptr<MenuNode> menu);
  shell::MenuClickHandler click_handler(std::shared_ptr<MenuNode> root);
  void present(std::vector<Presentation>& presentations);

  MenuServiceParts parts_;
  std::mutex mutex_;  // guards every menu node, the menus on show and the counters
  std::uint64_t next_token_ = 1;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::string, std::shared_ptr<MenuNode>>> window_menus_;
  std::shared_ptr<MenuNode> app_menu_;
};

// The plugin "menu" with the 22 commands.
bridge::Plugin menu_plugin(std::shared_ptr<MenuService> service);

}  // namespace lumerik::plugins
