#pragma once
// The built-in plugins other than the event plugin: path, window, webview, app, resources,
// image and menu, with their page scripts.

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
bridge::Plugin resources_plugin();
bridge::Plugin image_plugin();
bridge::Plugin menu_plugin();

}  // namespace lumerik::plugins
