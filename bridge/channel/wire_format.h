#pragma once
// Small parsers for the texts that arrive from a page: header values, numbers, media types and
// the command name inside a request URI.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumerik::bridge {

// Header values that an HTTP stack hands over as text: bytes 0x20..0x7E and tab.
bool is_visible_ascii(std::string_view value);

// A decimal unsigned 32-bit number: one optional leading "+", then one or more digits, and a
// value that fits.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// Whether `value` is a media type: type "/" subtype *( OWS ";" OWS parameter ), with token
// characters in the names and a token or quoted string as each parameter value.
bool is_media_type(std::string_view value);

// The command name that a request URI carries: its path without the leading character,
// percent-decoded, with ill-formed UTF-8 replaced.
std::string command_from_uri(std::string_view uri);

}  // namespace lumerik::bridge
