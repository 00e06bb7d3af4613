#pragma once
// The posted-message route: the JSON text that a page posts when its scheme requests fail, and
// the replies to it, which travel back as scripts.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bridge/channel/channel_data.h"
#include "bridge/routing/invoke.h"
#include "json/json_text.h"
#include "shell/scheme.h"
#include "shell/webview.h"

namespace lumerik::bridge {

struct PostedMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  JsonText payload;
  shell::Headers headers;                    // options.headers
  bool custom_protocol_ipc_blocked = false;  // options.customProtocolIpcBlocked
  std::string invoke_key;
  std::optional<std::string> document;  // __SHELL_DOCUMENT__, the mark of the calling document
};

// Parses the posted text; the error says what was wrong with it.
std::expected<PostedMessage, std::string> parse_posted_message(std::string text);

// The URL of a posting document. Engines leave characters such as "|" or "{" unescaped in
// paths, queries and fragments, which a strict URI parser refuses; those are escaped first.
std::expected<boost::urls::url, std::string> parse_document_url(std::string_view text);

// Settles the page callbacks of one posted call by script in `webview`. `cmd` is the full
// command name; with `custom_protocol_ipc_blocked` the page cannot fetch, so nothing is parked.
Responder posted_reply(std::shared_ptr<ChannelDataQueue> queue,
                       const shell::WebViewRegistry& registry, shell::WebViewPtr webview,
                       std::string_view cmd, std::uint32_t callback, std::uint32_t error,
                       bool custom_protocol_ipc_blocked);

}  // namespace lumerik::bridge
