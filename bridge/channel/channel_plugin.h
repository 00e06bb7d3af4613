#pragma once
// The channel plugin `__SHELL_CHANNEL__`: its one command, `fetch`, hands a page the body that
// the response channel parked for it.

#include <memory>
#include <string_view>

#include "bridge/channel/channel_data.h"
#include "bridge/routing/plugin_store.h"

namespace lumerik::bridge {

inline constexpr std::string_view channel_plugin_name = "__SHELL_CHANNEL__";

// The plugin record to register in the plugin store; it serves `fetch` from `queue`, in the
// entry of the calling web view's label.
Plugin make_channel_plugin(std::shared_ptr<ChannelDataQueue> queue);

}  // namespace lumerik::bridge
