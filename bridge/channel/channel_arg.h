#pragma once
// The page channel argument: a command argument that names a page callback to stream messages
// to ("__CHANNEL__:" and the callback id), decoded into a PageChannel to the calling web view.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/channel/channel_data.h"
#include "bridge/routing/router.h"
#include "shell/webview.h"

namespace lumerik::bridge {

// Looks `key` up in the call's arguments. A missing key, a bytes payload or a value that is not
// a JSON string fails with the usual argument error; a string that is not a channel reference
// fails with "invalid channel value `{value}`, expected a string in the `__CHANNEL__:ID` format"
// alone, without the argument-error wrapper.
std::expected<PageChannel, std::string> decode_page_channel(const Invoke& invoke,
                                                            std::string_view key,
                                                            std::shared_ptr<ChannelDataQueue> queue,
                                                            const shell::WebViewRegistry& registry);

}  // namespace lumerik::bridge
