/*
 * Builds the channel plugin whose only command, fetch, hands the calling page a body parked in the
 * shared queue.
 */
#include "bridge/channel/channel_plugin.h"

namespace lumerik::bridge {

Plugin make_channel_plugin(std::shared_ptr<ChannelDataQueue> queue) {
  return Plugin(std::string(channel_plugin_name),
                CommandTable({command("fetch", [queue = std::move(queue)](const Invoke& invoke) {
                  // Bodies are looked up under the caller's own label, so a page takes only what
                  // was parked for its web view.
                  const std::string_view label =
                      invoke.webview ? std::string_view(invoke.webview->label()) : "";
                  return fetch_channel_data(*queue, label, invoke.request.headers);
                })}));
}

}  // namespace lumerik::bridge
