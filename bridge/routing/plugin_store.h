#pragma once
// Plugins: the named service modules whose commands the page calls as "plugin:{name}|{command}",
// and the store that holds them for the life of the application.

#include <boost/json/value.hpp>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/routing/command_table.h"
#include "shell/webview.h"

namespace lumerik::bridge {

// A plugin's page script, run in every web view before the page's own scripts.
using shell::InitScript;

// Prepares the plugin, given its configuration entry (JSON null when there is none).
using PluginSetUp = std::function<std::expected<void, std::string>(const boost::json::value&)>;

class Plugin {
 public:
  // The names "core" and "shell" are reserved; building a plugin with either is a fatal error.
  // `commands` are served by their plugin-local names.
  explicit Plugin(std::string name, CommandTable commands = {},
                  std::optional<InitScript> init_script = std::nullopt, PluginSetUp set_up = {});

  const std::string& name() const { return name_; }
  const std::optional<InitScript>& init_script() const { return init_script_; }

  // Hands the call to the command that `invoke.request.cmd` names; false, leaving the call
  // alone, when the plugin has no such command.
  bool handle(Invoke& invoke) const { return commands_.handle(invoke); }
  const CommandTable& commands() const { return commands_; }

  // Asked before each navigation of every web view; false refuses it. None by default.
  void set_navigation_hook(shell::NavigationHook hook) { navigation_hook_ = std::move(hook); }
  const shell::NavigationHook& navigation_hook() const { return navigation_hook_; }

  // Runs the set-up action the first time it is called; later calls do nothing and succeed.
  // A failed set-up counts as run.
  std::expected<void, std::string> set_up(const boost::json::value& config);
  bool is_set_up() const { return set_up_done_; }

 private:
  std::string name_;
  CommandTable commands_;
  std::optional<InitScript> init_script_;
  PluginSetUp set_up_;
  shell::NavigationHook navigation_hook_;
  bool set_up_done_ = false;
};

// The ordered list of plugins, unique by name, guarded by one mutex.
class PluginStore {
 public:
  // Appends `plugin`; an earlier plugin of the same name is removed first, so the last
  // registration wins and goes to the end.
  void register_plugin(Plugin plugin);

  // Runs the plugin's set-up with its configuration, then registers it as above, all under the
  // store's lock. A plugin whose set-up fails is not registered.
  std::expected<void, std::string> set_up_and_register(Plugin plugin,
                                                       const boost::json::value& config);

  // Calls `f(Plugin*)` with the first plugin named exactly `name` (nullptr when there is none)
  // while holding the store's lock, and returns what `f` returns.
  template <class F>
  decltype(auto) with_plugin(std::string_view name, F&& f) {
    std::lock_guard lock(mutex_);
    Plugin* found = nullptr;
    for (auto& plugin : plugins_) {
      if (plugin.name() == name) {
        found = &plugin;
        break;
      }
    }
    return std::forward<F>(f)(found);
  }

  // Calls `f(std::vector<Plugin>&)` with every plugin in store order while holding the lock.
  // `f` may set plugins up but must not register plugins (the lock is not recursive).
  template <class F>
  decltype(auto) with_all(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(plugins_);
  }

  std::vector<std::string> names() const;

  // Whether a web view may navigate to `url`: the navigation hook of each plugin is asked in
  // registration order, and the first that refuses decides. The hooks run outside the store's
  // lock, so a hook may use the store.
  bool allows_navigation(const std::string& url) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Plugin> plugins_;
};

}  // namespace lumerik::bridge
