/*
 * Builds the "opener" plugin: its command table is bound to `executor`, and the opener's page
 * script is attached as its init script.
 */
#include "plugins/opener/opener_plugin.h"

#include "bridge/scripts/page_scripts.h"
#include "plugins/opener/opener_commands.h"

namespace lumerik::plugins {

bridge::Plugin opener_plugin(std::shared_ptr<Launcher> launcher, bridge::TaskExecutor executor) {
  return bridge::Plugin("opener", opener_commands(std::move(launcher)).on(std::move(executor)),
                        bridge::InitScript{bridge::opener_init_script(), true});
}

}  // namespace lumerik::plugins
