#include "plugins/opener/opener_plugin.h"

#include "bridge/page_scripts.h"
#include "plugins/opener/opener_commands.h"

namespace lumerik::plugins {

bridge::Plugin opener_plugin(std::shared_ptr<Launcher> launcher, bridge::TaskExecutor executor) {
  auto handler = [launcher = std::move(launcher),
                  executor = std::move(executor)](bridge::Invoke& invoke) {
    if (!is_opener_command(invoke.request.cmd)) return false;
    executor([launcher, call = std::move(invoke)]() mutable {
      run_opener_command(*launcher, std::move(call));
    });
    return true;
  };
  return bridge::Plugin("opener", std::move(handler),
                        bridge::InitScript{bridge::opener_init_script(), true});
}

}  // namespace lumerik::plugins
