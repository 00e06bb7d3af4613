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

}  // namespace lumerik::plugins
