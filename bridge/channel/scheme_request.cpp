/*
 * Turns a POST on the ipc scheme into an InvokeRequest and an InvokeResponse back into a
 * SchemeResponse. Headers are checked in a fixed order (content type, invoke key, Origin,
 * callback, error) before the body is read, so the body is still untouched when a header check
 * fails. Every successful answer uses status 200, and the outcome travels in the Shell-Response
 * header. finish_scheme_response adds the access-control headers on top of whatever answer it is
 * given.
 */
#include "bridge/channel/scheme_request.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

#include "shell/document_mark.h"
#include "shell/try.h"

namespace lumerik::bridge {
namespace {

constexpr std::string_view octet_stream_mime = "application/octet-stream";
constexpr std::string_view json_mime = "application/json";

// Reads one of the headers that carry a callback id.
std::expected<std::uint32_t, std::string> callback_header(const shell::Headers& headers,
                                                          std::string_view name,
                                                          std::string_view what) {
  const auto value = headers.find(name);
  if (!value) return std::unexpected("missing " + std::string(name) + " header");
  if (!is_visible_ascii(*value))
    return std::unexpected("Shell " + std::string(what) + " header value must be a string");
  const auto number = parse_u32_decimal(*value);
  if (!number)
    return std::unexpected("Shell " + std::string(what) + " header value must be a numeric string");
  return *number;
}

}  // namespace

std::expected<InvokeRequest, std::string> parse_scheme_request(shell::SchemeRequest& request) {
  const shell::Headers& headers = request.headers;

  std::string cmd = command_from_uri(request.uri);

  std::string_view content_type = octet_stream_mime;
  // A Content-Type that is not visible ASCII is ignored, and the body is then read as
  // octet-stream. "application/json; charset=utf-8" passes the media type check, but read_body
  // then reports it as not implemented, because only the exact text "application/json" is read as
  // JSON.
  if (const auto value = headers.find("Content-Type"); value && is_visible_ascii(*value)) {
    if (!is_media_type(*value)) return std::unexpected("unknown content type");
    content_type = *value;
  }

  const auto key = headers.find("Shell-Invoke-Key");
  if (!key) return std::unexpected("missing Shell-Invoke-Key header");
  if (!is_visible_ascii(*key))
    return std::unexpected("Shell invoke key header value must be a string");

  const auto origin = headers.find("Origin");
  if (!origin) return std::unexpected("missing Origin header");
  if (!is_visible_ascii(*origin)) return std::unexpected("Origin header value must be a string");
  const auto url = boost::urls::parse_uri(*origin);
  if (!url) return std::unexpected("Origin header is not a valid URL");

  const auto callback = LUMERIK_TRY(callback_header(headers, "Shell-Callback", "callback"));
  const auto error = LUMERIK_TRY(callback_header(headers, "Shell-Error", "error"));

  // Octet-stream bodies are moved over unparsed. An empty JSON body becomes an empty object
  // instead of a parse error.
  auto read_body = [&]() -> std::expected<Payload, std::string> {
    if (content_type == octet_stream_mime) return Bytes(std::move(request.body));
    if (content_type != json_mime)
      return std::unexpected("content type " + std::string(content_type) + " is not implemented");
    if (request.body.empty()) return JsonText::empty_object();
    return LUMERIK_TRY(JsonText::parse(std::move(request.body)));
  };
  auto body = LUMERIK_TRY(read_body());

  // The key is copied into a string so that the result owns it.
  std::string invoke_key(*key);
  // A value that is no mark is no document's: the call is taken as one that sent none.
  std::optional<std::string> document;
  if (const auto mark = headers.find("Shell-Document"); mark && shell::is_document_mark(*mark))
    document = std::string(*mark);
  return InvokeRequest{
      .cmd = std::move(cmd),
      .callback = callback,
      .error = error,
      .url = boost::urls::url(*url),
      .body = std::move(body),
      .headers = std::move(request.headers),  // last use: the views above point into them
      .invoke_key = std::move(invoke_key),
      .document = std::move(document),
  };
}

// The status is 200 even for an error. The page tells success from failure by Shell-Response being
// "ok" or "error".
shell::SchemeResponse scheme_response(InvokeResponse response) {
  shell::SchemeResponse out;
  out.status = 200;
  if (auto* json = std::get_if<OkJson>(&response)) {
    out.headers.add("Shell-Response", "ok");
    out.headers.add("Content-Type", std::string(json_mime));
    out.body = std::move(json->text);
  } else if (auto* bytes = std::get_if<OkBytes>(&response)) {
    out.headers.add("Shell-Response", "ok");
    out.headers.add("Content-Type", std::string(octet_stream_mime));
    out.body = std::move(bytes->bytes);
  } else {
    out.headers.add("Shell-Response", "error");
    out.headers.add("Content-Type", std::string(json_mime));
    out.body = boost::json::serialize(std::get<Err>(response).value);
  }
  return out;
}

shell::SchemeResponse plain_text_response(int status, std::string text) {
  shell::SchemeResponse out;
  out.status = status;
  out.headers.add("Content-Type", "text/plain");
  out.body = std::move(text);
  return out;
}

// Access-Control-Expose-Headers is what lets page script read Shell-Response on a cross-origin
// answer.
shell::SchemeResponse finish_scheme_response(shell::SchemeResponse response) {
  response.headers.set("Access-Control-Allow-Origin", "*");
  response.headers.set("Access-Control-Expose-Headers", "Shell-Response");
  return response;
}

}  // namespace lumerik::bridge
