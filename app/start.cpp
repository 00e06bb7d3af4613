#include "app/start.h"

#include "app/app_manager.h"
#include "commands/application_commands.h"
#include "plugins/opener/opener_plugin.h"

namespace lumerik::app {

int start(shell::Backend& backend, Config config) {
  Builder builder;  // the invoke key and the invoke script
  builder.add_plugin(plugins::opener_plugin());
  builder.commands = commands::application_commands();
  return run_application(std::move(builder), std::move(config), backend);
}

}  // namespace lumerik::app
