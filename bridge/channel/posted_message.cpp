/*
 * Turns the JSON text that a page posts into a PostedMessage, reads the posting document's URL,
 * and builds the responder that answers such a call by script. parse_posted_message checks the
 * required fields in a fixed order, so the first one that is missing or has the wrong type is the
 * error reported. It then takes headers and a blocked flag from `options` and keeps the document
 * mark only when it passes shell::is_document_mark. posted_reply decides, for each response,
 * whether it goes on the response channel or into a callback script run in the webview.
 */
#include "bridge/channel/posted_message.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "bridge/channel/callback_scripts.h"
#include "bridge/routing/router.h"
#include "shell/document_mark.h"
#include "shell/try.h"

namespace lumerik::bridge {
namespace {

std::string problem(std::string_view what) {
  return "invalid IPC message: " + std::string(what);
}

// Gives the member's parsed value, or the error "invalid IPC message: missing field `key`" when
// the object has no such member.
std::expected<boost::json::value, std::string> required(const JsonText& message,
                                                        std::string_view key) {
  auto member = message.member(key);
  if (!member) return std::unexpected(problem("missing field `" + std::string(key) + "`"));
  return member->value();
}

std::expected<std::string, std::string> string_field(const JsonText& message,
                                                     std::string_view key) {
  auto value = LUMERIK_TRY(required(message, key));
  if (!value.is_string())
    return std::unexpected(problem("`" + std::string(key) + "` must be a string"));
  return std::string(value.get_string());
}

std::expected<std::uint32_t, std::string> id_field(const JsonText& message, std::string_view key) {
  auto value = LUMERIK_TRY(required(message, key));
  if (value.is_uint64() && value.get_uint64() <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.get_uint64());
  // Boost.JSON's parser stores a non-negative integer that fits as int64, so this branch handles
  // the usual case. The sign check keeps negatives out.
  if (value.is_int64() && value.get_int64() >= 0 && value.get_int64() <= UINT32_MAX)
    return static_cast<std::uint32_t>(value.get_int64());
  return std::unexpected(problem("`" + std::string(key) + "` must be an unsigned 32-bit integer"));
}

// Bytes that RFC 3986 allows somewhere in a URI, as they are.
bool is_uri_char(unsigned char c) {
  // Accepts letters, digits and the listed unreserved, delimiter and "%" characters. Space, '"',
  // '<', '>', '\\', '^', '`', '{', '|', '}', control bytes and every byte from 0x80 up are
  // rejected.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::expected<PostedMessage, std::string> parse_posted_message(std::string text) {
  auto message = LUMERIK_TRY(JsonText::parse(std::move(text)));
  if (!message.is_object()) return std::unexpected(problem("expected a JSON object"));

  // The order of these reads decides which problem is reported when several fields are wrong.
  auto cmd = LUMERIK_TRY(string_field(message, "cmd"));
  auto callback = LUMERIK_TRY(id_field(message, "callback"));
  auto error = LUMERIK_TRY(id_field(message, "error"));
  // The payload may be any JSON value, null included. Only its presence is checked.
  auto payload = message.member("payload");
  if (!payload) return std::unexpected(problem("missing field `payload`"));
  auto key = LUMERIK_TRY(string_field(message, "__SHELL_INVOKE_KEY__"));

  shell::Headers headers;
  bool blocked = false;
  // An absent or null `options` leaves the headers empty and the blocked flag false.
  if (auto options_text = message.member("options")) {
    const boost::json::value options = LUMERIK_TRY(options_text->value());
    if (!options.is_null()) {
      if (!options.is_object()) return std::unexpected(problem("`options` must be an object"));
      const auto& object = options.get_object();
      // A null `headers` counts as absent, but any other non-object is an error, and so is any
      // value that is not a string.
      if (auto it = object.find("headers"); it != object.end() && !it->value().is_null()) {
        if (!it->value().is_object())
          return std::unexpected(problem("`options.headers` must be an object"));
        for (const auto& field : it->value().get_object()) {
          if (!field.value().is_string())
            return std::unexpected(problem("`options.headers` values must be strings"));
          headers.add(std::string(field.key()), std::string(field.value().get_string()));
        }
      }
      // Unlike `headers`, a null here is rejected because it is not a boolean.
      if (auto it = object.find("customProtocolIpcBlocked"); it != object.end()) {
        if (!it->value().is_bool())
          return std::unexpected(problem("`options.customProtocolIpcBlocked` must be a boolean"));
        blocked = it->value().get_bool();
      }
    }
  }

  // As on the scheme route, a value that is no mark is no document's.
  std::optional<std::string> document;
  // A mark that is not a string, or that fails the check, leaves `document` empty without failing
  // the parse.
  if (auto mark = message.member("__SHELL_DOCUMENT__"))
    if (auto value = mark->string_value(); value && shell::is_document_mark(*value))
      document = std::move(*value);

  return PostedMessage{std::move(cmd),     callback, error,          std::move(*payload),
                       std::move(headers), blocked,  std::move(key), std::move(document)};
}

// Text that already parses is used as it is. Only text that fails is escaped and parsed a second
// time.
std::expected<boost::urls::url, std::string> parse_document_url(std::string_view text) {
  if (auto url = boost::urls::parse_uri(text)) return boost::urls::url(*url);
  // Square brackets are only allowed around an IPv6 host, so past the authority they are escaped
  // as well; so is a "%" that does not start an escape.
  std::size_t authority_end = 0;
  if (const auto slashes = text.find("://"); slashes != std::string_view::npos) {
    authority_end = text.find_first_of("/?#", slashes + 3);
    if (authority_end == std::string_view::npos) authority_end = text.size();
  }
  auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    bool keep = is_uri_char(c);
    if ((c == '[' || c == ']') && i >= authority_end) keep = false;
    // A "%" is kept only when two hex digits follow it. "%41" stays, while "%zz" and a "%" at the
    // end become "%25".
    if (c == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])))
      keep = false;
    if (keep) {
      escaped += text[i];
    } else {
      // Each rejected byte becomes "%" followed by two uppercase hex digits. For example, '|'
      // (0x7C) becomes "%7C", and the two UTF-8 bytes of "é" become "%C3%A9".
      constexpr char hex_digits[] = "0123456789ABCDEF";
      escaped += '%';
      escaped += hex_digits[c >> 4];
      escaped += hex_digits[c & 15];
    }
  }
  // Escaping can still leave an unparsable URL, for example one whose scheme is malformed.
  if (auto url = boost::urls::parse_uri(escaped)) return boost::urls::url(*url);
  return std::unexpected("the URL of the posting document is not a valid URL");
}

Responder posted_reply(std::shared_ptr<ChannelDataQueue> queue,
                       const shell::WebViewRegistry& registry, shell::WebViewPtr webview,
                       std::string_view cmd, std::uint32_t callback, std::uint32_t error,
                       bool custom_protocol_ipc_blocked) {
  // The fetch command's own answer must never be parked: the page would fetch again.
  const bool channel_allowed = cmd != channel_fetch_command && !custom_protocol_ipc_blocked;
  // `registry` is captured by reference, so it must outlive the responder. The queue and webview
  // are held by the closure.
  return [queue = std::move(queue), &registry, webview = std::move(webview), callback, error,
          channel_allowed](InvokeResponse response) {
    if (auto* json = std::get_if<OkJson>(&response)) {
      // Only an object or array text may go on the channel. A scalar such as "42" or "\"x\"", or
      // an empty text, is always settled by script.
      const bool container =
          !json->text.empty() && (json->text.front() == '{' || json->text.front() == '[');
      if (container && channel_allowed)
        send_on_response_channel(*queue, registry, webview, callback, std::move(*json));
      else
        webview->evaluate_script(json_callback_script(callback, json->text));
    } else if (auto* bytes = std::get_if<OkBytes>(&response)) {
      // Bytes go on the channel whenever it is allowed, whatever their size.
      if (channel_allowed)
        send_on_response_channel(*queue, registry, webview, callback, std::move(*bytes));
      else
        webview->evaluate_script(byte_array_callback_script(callback, bytes->bytes));
    } else {
      // An error is always settled by script, calling the `error` callback with the error value
      // serialized as JSON.
      webview->evaluate_script(
          json_callback_script(error, boost::json::serialize(std::get<Err>(response).value)));
    }
  };
}

}  // namespace lumerik::bridge
