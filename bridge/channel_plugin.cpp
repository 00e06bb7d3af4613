/*
 * Builds the channel plugin, which claims only the bare `fetch` command and answers it from the
 * shared queue for the calling webview's label. A call without a webview uses an empty label.
 */
#include "bridge/channel_plugin.h"

#include "bridge/router.h"

namespace lumerik::bridge {

Plugin make_channel_plugin(std::shared_ptr<ChannelDataQueue> queue) {
  return Plugin(std::string(kChannelPluginName), [queue = std::move(queue)](Invoke& invoke) {
    if (invoke.request.cmd != "fetch") return false;
    const std::string_view label = invoke.webview ? std::string_view(invoke.webview->label()) : "";
    std::move(invoke.reply).respond(fetch_channel_data(*queue, label, invoke.request.headers));
    return true;
  });
}

}  // namespace lumerik::bridge
