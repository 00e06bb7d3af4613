#include "plugins/opener/opener_plugin.h"

#include "bridge/page_scripts.h"

namespace lumerik::plugins {

bridge::Plugin opener_plugin() {
  return bridge::Plugin("opener", {}, bridge::InitScript{bridge::opener_init_script(), true});
}

}  // namespace lumerik::plugins
