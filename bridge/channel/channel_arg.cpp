/*
 * Reads the argument `key` as a string and parses it as a channel reference; on success, builds a
 * PageChannel to the calling web view.
 */
#include "bridge/channel/channel_arg.h"

#include "bridge/routing/decode.h"
#include "shell/try.h"

namespace lumerik::bridge {

std::expected<PageChannel, std::string> decode_page_channel(
    const Invoke& invoke, std::string_view key, std::shared_ptr<ChannelDataQueue> queue,
    const shell::WebViewRegistry& registry) {
  auto text = LUMERIK_TRY(decode_arg<std::string>(invoke, key));
  const auto id = parse_channel_ref(text);
  // The parse error's own text is dropped; the message quotes the rejected value instead.
  if (!id)
    return std::unexpected("invalid channel value `" + text + "`, expected a string in the `" +
                           std::string(channel_prefix) + "ID` format");
  return PageChannel(std::move(queue), registry, invoke.webview, *id);
}

}  // namespace lumerik::bridge
