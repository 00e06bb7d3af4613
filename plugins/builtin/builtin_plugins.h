#pragma once
// The built-in plugins other than the event plugin: path, window, webview, app, resources,
// image and menu, with their page scripts.

#include "bridge/plugin_store.h"
#include "plugins/builtin/app_commands.h"   // app_plugin
#include "plugins/builtin/path_commands.h"  // path_plugin

namespace lumerik::plugins {

bridge::Plugin window_plugin();
bridge::Plugin webview_plugin();
bridge::Plugin resources_plugin();
bridge::Plugin image_plugin();
bridge::Plugin menu_plugin();

}  // namespace lumerik::plugins
