#pragma once
// The built-in plugins other than the event plugin: path, app, resources, image and menu, with
// their page scripts. The window and webview plugins are in window_commands.h.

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
bridge::Plugin resources_plugin();
bridge::Plugin image_plugin();
bridge::Plugin menu_plugin();

}  // namespace lumerik::plugins
