#pragma once
// The built-in path and app plugins, with their page scripts. The window and webview plugins
// are in window_commands.h; the resources, image and menu plugins in image_commands.h and
// menu_commands.h.

#include <string>

#include "bridge/plugin_store.h"

namespace lumerik::plugins {

// The platform conventions that the path plugin's page script publishes.
struct PathConventions {
  std::string separator;
  std::string delimiter;
};

bridge::Plugin path_plugin(const PathConventions& conventions);
bridge::Plugin app_plugin();

}  // namespace lumerik::plugins
