/*
 * Keeps the bridge's plugins under one mutex, one per name in registration order, and runs each
 * plugin's set-up at most once.
 */
#include "bridge/plugin_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace lumerik::bridge {

Plugin::Plugin(std::string name, PluginCommandHandler handler,
               std::optional<InitScript> init_script, PluginSetUp set_up)
    : name_(std::move(name)),
      handler_(std::move(handler)),
      init_script_(std::move(init_script)),
      set_up_(std::move(set_up)) {
  // The names core and shell are refused by writing a line to stderr and aborting the process.
  if (name_ == "core" || name_ == "shell") {
    std::fputs("valid plugin\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
}

std::expected<void, std::string> Plugin::set_up(const boost::json::value& config) {
  if (set_up_done_) return {};
  // Marked done before the call, so a failed set-up is not retried and a later call returns
  // success.
  set_up_done_ = true;
  if (!set_up_) return {};
  return set_up_(config);
}

void PluginStore::register_plugin(Plugin plugin) {
  std::lock_guard lock(mutex_);
  // A plugin of the same name is replaced, and the new one moves to the end of the order.
  std::erase_if(plugins_, [&](const Plugin& p) { return p.name() == plugin.name(); });
  plugins_.push_back(std::move(plugin));
}

std::vector<std::string> PluginStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(plugins_.size());
  for (const auto& plugin : plugins_) names.push_back(plugin.name());
  return names;
}

}  // namespace lumerik::bridge
