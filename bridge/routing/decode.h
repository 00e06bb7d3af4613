#pragma once
// Argument decoding: the lookup of a named argument in a call's payload, the decoders that turn
// its JSON value into a typed value, and the error texts that the page receives when an
// argument is missing or of the wrong type.
//
// Every decoder reports a reason; decode_arg() wraps it as
//   "invalid args `{key}` for command `{command}`: {reason}"
// which is the error value sent to the page. Plugins decode their own arguments with
// decode_arg<T>() so that all commands share the same lookup and texts.

#include <boost/json/value.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "bridge/routing/invoke.h"
#include "bridge/routing/routed_call.h"
#include "json/json_text.h"

namespace lumerik::bridge {

// ---- texts ----

// "invalid type: {unexpected}, expected {expected}" (the value has the wrong JSON type)
std::string invalid_type(std::string_view unexpected, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}" (right type, out of range)
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {reason}"
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason);

// The {unexpected} part of a reason: "null", "boolean `true`", "integer `256`",
// "floating point `1.0`", "string \"7\"", "sequence", "map".
std::string describe(const boost::json::value& value);
std::string describe(const JsonText& value);  // without building arrays or objects

// ---- lookup ----

// The value of `key` in a call's payload. Fails with the bytes-payload reason for a raw byte
// body; nullopt when the payload is not an object or has no member `key` (exact bytes).
std::expected<std::optional<JsonText>, std::string> lookup_arg(const Payload& payload,
                                                               std::string_view command,
                                                               std::string_view key);

// ---- decoders ----

// A text argument left in the body, for texts as large as a whole file: its bytes are resolved
// from the body a piece at a time as the handler takes them, so the text is never held whole.
// Holds a share of the body.
class TextSource {
 public:
  // `string` is a string value.
  explicit TextSource(JsonText string);
  // Resolves the next bytes of the text into [out, out + room), room at least 16, and returns
  // how many it wrote; 0 once the text is done.
  std::size_t read(char* out, std::size_t room);

 private:
  JsonText string_;
  const char* p_;
  const char* end_;
  const char* doc_end_;
};

// Tag for a byte array argument: a JSON array of integers 0 to 255, decoded to Bytes.
struct ByteArray {};

// The C++ type that an argument kind decodes to.
template <class Kind>
struct ArgTraits {
  using type = Kind;
};
template <>
struct ArgTraits<ByteArray> {
  using type = Bytes;
};
template <class Kind>
struct ArgTraits<std::optional<Kind>> {
  using type = std::optional<typename ArgTraits<Kind>::type>;
};
template <class Kind>
using ArgType = typename ArgTraits<Kind>::type;

// Decodes one JSON value; fails with the reason. Kinds: std::string (a JSON string),
// TextSource (a JSON string, not yet resolved), ByteArray, std::uint32_t, std::uint64_t,
// std::int64_t, double, bool and boost::json::value (any value, for records that the caller then
// reads field by field).
template <class Kind>
std::expected<ArgType<Kind>, std::string> decode_value(const JsonText& value);

template <>
std::expected<std::string, std::string> decode_value<std::string>(const JsonText& value);
template <>
std::expected<TextSource, std::string> decode_value<TextSource>(const JsonText& value);
template <>
std::expected<Bytes, std::string> decode_value<ByteArray>(const JsonText& value);
template <>
std::expected<std::uint32_t, std::string> decode_value<std::uint32_t>(const JsonText& value);
template <>
std::expected<std::uint64_t, std::string> decode_value<std::uint64_t>(const JsonText& value);
template <>
std::expected<std::int64_t, std::string> decode_value<std::int64_t>(const JsonText& value);
template <>
std::expected<double, std::string> decode_value<double>(const JsonText& value);
template <>
std::expected<bool, std::string> decode_value<bool>(const JsonText& value);
template <>
std::expected<boost::json::value, std::string> decode_value<boost::json::value>(
    const JsonText& value);

// The ways the byte array decoder can convert many elements at once: none (a word at a time,
// then element by element), SSE2 (64 bytes of text at a time), SSSE3 (16 bytes at a time with
// byte shuffles) or AVX2 (the same 32 bytes at a time). decode_value<ByteArray> takes the best
// that the processor has; each gives the same results.
enum class ByteBlocks { none, sse2, ssse3, avx2 };
ByteBlocks best_byte_blocks();
// decode_value<ByteArray> with a given way, which the processor must have (for tests).
std::expected<Bytes, std::string> decode_byte_array(const JsonText& value, ByteBlocks blocks);

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Looks `key` up and decodes it as `Kind`; fails with the whole error text for the page.
// std::optional<Kind> makes the argument optional: absent or null gives nullopt.
template <class Kind>
std::expected<ArgType<Kind>, std::string> decode_arg(const Payload& payload,
                                                     std::string_view command,
                                                     std::string_view key) {
  auto found = lookup_arg(payload, command, key);
  if (!found) return std::unexpected(arg_error(command, key, found.error()));
  if constexpr (is_optional<Kind>) {
    using Inner = typename Kind::value_type;
    if (!*found || (*found)->first() == 'n') return ArgType<Kind>{};
    auto decoded = decode_value<Inner>(**found);
    if (!decoded) return std::unexpected(arg_error(command, key, decoded.error()));
    return ArgType<Kind>{std::move(*decoded)};
  } else {
    if (!*found) return std::unexpected(arg_error(command, key, missing_key(command, key)));
    auto decoded = decode_value<Kind>(**found);
    if (!decoded) return std::unexpected(arg_error(command, key, decoded.error()));
    return std::move(*decoded);
  }
}

// The same for a routed call; {command} is the name the handler matched.
template <class Kind>
std::expected<ArgType<Kind>, std::string> decode_arg(const Invoke& invoke, std::string_view key) {
  return decode_arg<Kind>(invoke.request.body, invoke.request.cmd, key);
}

}  // namespace lumerik::bridge
