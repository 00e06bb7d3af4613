#pragma once
// Command routing: the access gate, the split between plugin and application commands, and
// dispatch to the handler that owns the name.

#include <boost/url/url.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/access/acl.h"
#include "bridge/routing/invoke.h"
#include "bridge/routing/reply.h"
#include "bridge/routing/routed_call.h"
#include "shell/webview.h"

namespace lumerik::bridge {

class CommandTable;
class PluginStore;

// Decides access for (full command, window label, web view label, request url); access
// control's decide_request has this shape.
using AccessDecider =
    std::function<AccessDecision(std::string_view command, std::string_view window,
                                 std::string_view webview, const boost::urls::url& url)>;

// The one command that the access gate lets through without a permission: fetching a parked
// response body. It is refused only to pages of a remote origin.
inline constexpr std::string_view channel_fetch_command = "plugin:__SHELL_CHANNEL__|fetch";

// "plugin:{name}|{command}" split into its name and plugin-local command; nullopt for an
// application command. Without a "|" the local command is empty; text after a second "|" is
// dropped.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view command);

class Router {
 public:
  // `app_manifest`: the application declares command permissions of its own, so its commands
  // need a resolved permission too. The store and table must outlive the router.
  Router(AccessDecider decide, bool app_manifest, PluginStore& plugins, CommandTable& commands);

  // Routes one request whose invoke key has matched. Replies through `responder` exactly once,
  // now or (for commands that work on other threads) later.
  void route(InvokeRequest request, shell::WebViewPtr webview, Responder responder) const;

 private:
  AccessDecider decide_;
  bool app_manifest_;
  PluginStore& plugins_;
  CommandTable& commands_;
};

}  // namespace lumerik::bridge
