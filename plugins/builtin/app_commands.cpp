/*
 * Builds the "app" plugin as a table of commands that take no arguments. The application info is
 * moved once into a shared constant that the capturing lambdas hold, so every command reads the
 * same copy for as long as the command table keeps them.
 */
#include "plugins/builtin/app_commands.h"

#include <memory>

#include "bridge/routing/command_table.h"

namespace lumerik::plugins {

bridge::Plugin app_plugin(AppInfo info) {
  using bridge::command;
  // A shared pointer to const lets the four lambdas share one AppInfo without copying its strings
  // into each of them.
  auto app = std::make_shared<const AppInfo>(std::move(info));
  // bundle_type returns nullptr, which append_json writes as JSON null; supports_multiple_windows
  // always answers true.
  return bridge::Plugin("app", bridge::CommandTable({
                                   command("version", [app] { return app->version; }),
                                   command("name", [app] { return app->name; }),
                                   command("shell_version", [] { return shell_version; }),
                                   command("identifier", [app] { return app->identifier; }),
                                   // Installers mark the executable with their kind; this
                                   // executable carries no mark.
                                   command("bundle_type", [] { return nullptr; }),
                                   command("supports_multiple_windows", [] { return true; }),
                               }));
}

}  // namespace lumerik::plugins
