#include "bridge/routing/router.h"

#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"

namespace lumerik::bridge {

std::optional<PluginCommand> split_plugin_command(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return std::nullopt;
  std::string_view rest = command.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  std::string_view local = rest.substr(bar + 1);
  return PluginCommand{rest.substr(0, bar), local.substr(0, local.find('|'))};
}

Router::Router(AccessDecider decide, bool app_manifest, PluginStore& plugins,
               CommandTable& commands)
    : decide_(std::move(decide)),
      app_manifest_(app_manifest),
      plugins_(plugins),
      commands_(commands) {}

void Router::route(InvokeRequest request, shell::WebViewPtr webview, Responder responder) const {
  ReplyHandle reply(request.cmd, request.callback, request.error, webview, std::move(responder));

  static const std::string no_label;
  const std::string& window = webview ? webview->window_label() : no_label;
  const std::string& label = webview ? webview->label() : no_label;
  AccessDecision access = decide_(request.cmd, window, label, request.url);

  std::optional<PluginCommand> plugin = split_plugin_command(request.cmd);
  // The fetch command needs no permission, but only pages of a local origin may use it. The
  // bridge also runs in remote frames and data ids count up from 0, so a remote frame could
  // otherwise take a body parked for the application's page (a file it read, say). A remote
  // page never has a body of its own parked: no capability grants it a command, and the
  // refusals it gets are short enough to travel inline.
  const bool refused =
      request.cmd == channel_fetch_command
          ? !access.local_origin
          : !access.permissions && (plugin || app_manifest_ || !access.local_origin);
  if (refused) {
    std::move(reply).error_text("Command " + request.cmd + " not allowed by ACL");
    return;
  }

  if (!plugin) {
    Invoke invoke{std::move(request), std::move(reply), std::move(access.permissions),
                  std::move(webview), access.control};
    if (!commands_.handle(invoke)) {
      // A handler that declines has not replied, so the handle still names the full command.
      std::string text = "Command " + invoke.reply.command() + " not found";
      std::move(invoke.reply).error_text(text);
    }
    return;
  }

  // The split views into request.cmd; keep the pieces before the command is replaced.
  std::string name(plugin->plugin);
  std::string local(plugin->command);
  request.cmd = local;
  Invoke invoke{std::move(request), std::move(reply), std::move(access.permissions),
                std::move(webview), access.control};
  enum class Outcome { no_plugin, handled, declined };
  Outcome outcome = plugins_.with_plugin(name, [&](Plugin* found) {
    if (!found) return Outcome::no_plugin;
    return found->handle(invoke) ? Outcome::handled : Outcome::declined;
  });
  // Replies go out after the store's lock is released.
  if (outcome == Outcome::no_plugin) {
    std::move(invoke.reply).error_text("plugin " + name + " not found");
  } else if (outcome == Outcome::declined) {
    std::move(invoke.reply).error_text("Command " + local + " not found");
  }
}

}  // namespace lumerik::bridge
