#pragma once
// Command routing: the access gate, the split between plugin and application commands, and
// dispatch to the handler that owns the name.

#include <memory>
#include <optional>

#include "bridge/acl.h"
#include "bridge/invoke.h"
#include "bridge/reply.h"
#include "shell/webview.h"

namespace lumerik::bridge {

// One routed call as a handler sees it. A handler that takes the call moves `reply` out and
// replies through it (now or later, from any thread); one that declines leaves it untouched.
struct Invoke {
  InvokeRequest request;  // `cmd` is the plugin-local name for plugin commands
  ReplyHandle reply;
  std::optional<ResolvedPermissions> acl;
  shell::WebViewPtr webview;
};

}  // namespace lumerik::bridge
