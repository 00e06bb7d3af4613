#pragma once
// The app plugin: what the page may ask about the application itself (version, name, shell
// version, identifier, bundle type, support for several windows). The listener commands of the
// same plugin are not served: the router answers that they are not found.

#include <string>
#include <string_view>

#include "bridge/routing/plugin_store.h"

namespace lumerik::plugins {

// The version of the application shell that this host implements.
inline constexpr std::string_view shell_version = "2.12.0";

struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// The plugin "app". Its commands take no arguments and answer at once.
bridge::Plugin app_plugin(AppInfo info);

}  // namespace lumerik::plugins
