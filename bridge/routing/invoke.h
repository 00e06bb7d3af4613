#pragma once
// The shared records of one call from a page: the invoke request that both transports build,
// and the invoke response that every command produces exactly once.

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "json/json_text.h"
#include "shell/scheme.h"

namespace lumerik::bridge {

// Raw bytes. Kept in a std::string so that bodies move between the web view, the bridge and
// the commands without copies.
using Bytes = std::string;

// The arguments of a call: JSON (an object of named arguments, normally) or a raw byte body.
using Payload = std::variant<JsonText, Bytes>;

struct InvokeRequest {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  boost::urls::url url;  // where the call comes from
  Payload body;
  shell::Headers headers;
  std::string invoke_key;  // the key the page presented; never logged
  // The mark of the top-level document that made the call, where it sent one (a child frame
  // sends none): shell/document_mark.h.
  std::optional<std::string> document;
};

struct OkJson {
  std::string text;  // serialised JSON
};
struct OkBytes {
  Bytes bytes;
};
struct Err {
  boost::json::value value;  // a JSON string for the application's commands and routing errors
};
using InvokeResponse = std::variant<OkJson, OkBytes, Err>;

// Takes the one response of a request. Callable from any thread.
using Responder = std::move_only_function<void(InvokeResponse)>;

}  // namespace lumerik::bridge
