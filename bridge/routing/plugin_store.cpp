/*
 * Keeps plugins unique by name in one store. A Plugin refuses the reserved names when built and
 * runs its set-up action at most once. PluginStore guards registration, lookup and listing with
 * one mutex, and navigation hooks are copied out under that mutex and called after it is released.
 */
#include "bridge/routing/plugin_store.h"

#include <algorithm>

#include "shell/fatal.h"

namespace lumerik::bridge {

Plugin::Plugin(std::string name, CommandTable commands, std::optional<InitScript> init_script,
               PluginSetUp set_up)
    : name_(std::move(name)),
      commands_(std::move(commands)),
      init_script_(std::move(init_script)),
      set_up_(std::move(set_up)) {
  // Reserved names: a plugin of either name is a programming error.
  if (name_ == "core" || name_ == "shell") shell::fatal("valid plugin");
}

std::expected<void, std::string> Plugin::set_up(const boost::json::value& config) {
  if (set_up_done_) return {};
  // Marked before the action runs, so a failed set-up also counts as done and a later call returns
  // success without running it again.
  set_up_done_ = true;
  if (!set_up_) return {};
  return set_up_(config);
}

void PluginStore::register_plugin(Plugin plugin) {
  std::lock_guard lock(mutex_);
  std::erase_if(plugins_, [&](const Plugin& p) { return p.name() == plugin.name(); });
  plugins_.push_back(std::move(plugin));
}

std::expected<void, std::string> PluginStore::set_up_and_register(
    Plugin plugin, const boost::json::value& config) {
  std::lock_guard lock(mutex_);
  // On failure the store is left unchanged, so an earlier plugin of the same name stays. The
  // set-up action runs under the store's non-recursive mutex, so it must not call back into the
  // store.
  if (auto done = plugin.set_up(config); !done) return done;
  std::erase_if(plugins_, [&](const Plugin& p) { return p.name() == plugin.name(); });
  plugins_.push_back(std::move(plugin));
  return {};
}

std::vector<std::string> PluginStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(plugins_.size());
  for (const auto& plugin : plugins_) names.push_back(plugin.name());
  return names;
}

bool PluginStore::allows_navigation(const std::string& url) const {
  std::vector<shell::NavigationHook> hooks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& plugin : plugins_)
      if (plugin.navigation_hook()) hooks.push_back(plugin.navigation_hook());
  }
  for (const auto& hook : hooks)
    if (!hook(url)) return false;
  return true;
}

}  // namespace lumerik::bridge
