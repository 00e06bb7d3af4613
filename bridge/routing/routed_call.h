#pragma once
// The record of a routed call. The router makes it and hands it to the command tables and
// plugins, which sit below the router: they include this header, never the router's.

#include <optional>

#include "bridge/access/acl.h"
#include "bridge/routing/invoke.h"
#include "bridge/routing/reply.h"
#include "shell/webview.h"

namespace lumerik::bridge {

// One routed call as a handler sees it. A handler that takes the call moves `reply` out and
// replies through it (now or later, from any thread); one that declines leaves it untouched.
struct Invoke {
  InvokeRequest request;  // `cmd` is the plugin-local name for plugin commands
  ReplyHandle reply;
  std::optional<ResolvedPermissions> acl;
  shell::WebViewPtr webview;
  // Where the command's scopes are read (global and command scopes); null when the call was
  // not decided by an access control.
  const AccessControl* access = nullptr;
};

}  // namespace lumerik::bridge
