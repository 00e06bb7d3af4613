#include "app/start.h"

#include "app/app_manager.h"
#include "commands/application_commands.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/worker_pool.h"

namespace lumerik::app {

int start(shell::Backend& backend, Config config) {
  return start(backend, std::move(config), plugins::system_launcher());
}

int start(shell::Backend& backend, Config config, std::shared_ptr<plugins::Launcher> launcher) {
  Builder builder;  // the invoke key and the invoke script
  builder.add_plugin(plugins::opener_plugin(
      std::move(launcher),
      [](std::move_only_function<void()> task) { shell::spawn(std::move(task)); }));
  builder.commands = commands::application_commands();
  return run_application(std::move(builder), std::move(config), backend);
}

}  // namespace lumerik::app
