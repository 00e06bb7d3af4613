/*
 * Builds the built-in plugins. Only path carries a page script, made from the platform's separator
 * and delimiter; the others are plugins that have only a name and no commands here.
 */
#include "plugins/builtin/builtin_plugins.h"

#include "bridge/page_scripts.h"

namespace lumerik::plugins {

bridge::Plugin path_plugin(const PathConventions& conventions) {
  return bridge::Plugin(
      "path", {},
      bridge::InitScript{bridge::path_init_script(conventions.separator, conventions.delimiter),
                         true});
}

bridge::Plugin app_plugin() { return bridge::Plugin("app"); }
bridge::Plugin resources_plugin() { return bridge::Plugin("resources"); }
bridge::Plugin image_plugin() { return bridge::Plugin("image"); }
bridge::Plugin menu_plugin() { return bridge::Plugin("menu"); }

}  // namespace lumerik::plugins
