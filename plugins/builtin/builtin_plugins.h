#pragma once
// The built-in plugins other than the event plugin: path, window, webview and app, with their
// page scripts. The resources, image and menu plugins are in image_commands.h and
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
bridge::Plugin window_plugin();
bridge::Plugin webview_plugin();
bridge::Plugin app_plugin();

}  // namespace lumerik::plugins
