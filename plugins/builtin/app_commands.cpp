#include "plugins/builtin/app_commands.h"

#include <boost/json/value.hpp>

#include "bridge/router.h"

namespace lumerik::plugins {

bridge::Plugin app_plugin(AppInfo info) {
  auto handler = [info = std::move(info)](bridge::Invoke& invoke) {
    const std::string& command = invoke.request.cmd;
    boost::json::value result;
    if (command == "version") {
      result = info.version;
    } else if (command == "name") {
      result = info.name;
    } else if (command == "shell_version") {
      result = kShellVersion;
    } else if (command == "identifier") {
      result = info.identifier;
    } else if (command == "bundle_type") {
      // Installers mark the executable with their kind; this executable carries no mark.
      result = nullptr;
    } else if (command == "supports_multiple_windows") {
      result = true;
    } else {
      return false;
    }
    std::move(invoke.reply).ok(result);
    return true;
  };
  return bridge::Plugin("app", std::move(handler));
}

}  // namespace lumerik::plugins
