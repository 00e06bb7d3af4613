#pragma once
// Every script text that the host evaluates in a page to settle a call or to deliver a channel
// message. Each script has one template (in callback_scripts.cpp); values are written into it
// as JSON text or decimal numbers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumerik::bridge {

// The request header that names a parked body when the page fetches it with the channel fetch
// command (channel_fetch_command, bridge/routing/router.h).
inline constexpr std::string_view channel_id_header = "Shell-Channel-Id";

// JSON texts up to this length go into a callback script as they are; longer object and array
// texts go in as a JSON.parse call, which engines parse faster than a large literal.
inline constexpr std::size_t inline_literal_limit = 10240;
// A JSON.parse call must stay shorter than this (the engines' longest string is 2^30 - 2).
inline constexpr std::size_t parse_call_limit_default = (std::size_t{1} << 30) - 2;

// `window.__SHELL_INTERNALS__.runCallback(id, argument)` with `argument` inserted unchanged.
std::string callback_script(std::uint32_t id, std::string_view argument);

// The callback script that hands `json_text` to the page: the text itself, or, for an object or
// array text longer than inline_literal_limit, a JSON.parse call on it as long as that call is
// shorter than `parse_call_limit`.
std::string json_callback_script(std::uint32_t id, std::string_view json_text,
                                 std::size_t parse_call_limit = parse_call_limit_default);

// The callback script that hands `bytes` to the page as a JSON array of numbers: the array text
// itself, or, when it is longer than inline_literal_limit, a JSON.parse call on it as long as
// that call is shorter than parse_call_limit_default.
std::string byte_array_callback_script(std::uint32_t id, std::string_view bytes);

// `new Uint8Array([..]).buffer`.
std::string uint8_array_expression(std::string_view bytes);

// Records delivered to a page channel's callback.
std::string message_record(std::string_view json_text, std::uint32_t index);
std::string bytes_message_record(std::string_view bytes, std::uint32_t index);
std::string end_record(std::uint32_t count);

// Scripts that make the page fetch a stored body and hand it to callback `id`, plain or as the
// message record with `index`.
std::string fetch_script(std::uint32_t data_id, std::uint32_t id);
std::string indexed_fetch_script(std::uint32_t data_id, std::uint32_t id, std::uint32_t index);

// `console.error(..)` with `text` written as a JSON string literal.
std::string console_error_script(std::string_view text);

// The page-side value form of a JSON text: a JSON.parse call on the text in single quotes,
// with a backslash put before every backslash and every single quote.
std::string json_parse_call(std::string_view json_text);
std::size_t json_parse_call_size(std::string_view json_text);

}  // namespace lumerik::bridge
