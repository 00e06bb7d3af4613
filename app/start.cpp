/*
 * Assembles the application's Builder (the opener plugin, the application's commands and the
 * end-of-loop callback) and hands it, with the configuration, to run_application on the backend.
 */
#include "app/start.h"

#include "app/app_manager.h"
#include "commands/application_commands.h"
#include "plugins/opener/opener_plugin.h"

namespace lumerik::app {

int start(shell::Backend& backend, Config config, std::function<void(int)> at_loop_end) {
  return start(backend, std::move(config), plugins::system_launcher(), std::move(at_loop_end));
}

int start(shell::Backend& backend, Config config, std::shared_ptr<plugins::Launcher> launcher,
          std::function<void(int)> at_loop_end) {
  Builder builder;  // the invoke key and the invoke script
  // The opener plugin is given the builder's executor, so the builder has to exist first.
  builder.add_plugin(plugins::opener_plugin(std::move(launcher), builder.executor()));
  builder.commands = commands::application_commands();
  builder.at_loop_end = std::move(at_loop_end);
  return run_application(std::move(builder), std::move(config), backend);
}

}  // namespace lumerik::app
