#include "plugins/builtin/builtin_plugins.h"

#include "bridge/page_scripts.h"

namespace lumerik::plugins {

bridge::Plugin window_plugin() {
  return bridge::Plugin("window", {}, bridge::InitScript{bridge::window_init_script(), true});
}

bridge::Plugin webview_plugin() { return bridge::Plugin("webview"); }
bridge::Plugin resources_plugin() { return bridge::Plugin("resources"); }
bridge::Plugin image_plugin() { return bridge::Plugin("image"); }
bridge::Plugin menu_plugin() { return bridge::Plugin("menu"); }

}  // namespace lumerik::plugins
