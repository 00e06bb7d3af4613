#pragma once
// The rule for event names: every character a letter or a number in the Unicode sense
// (property Alphabetic, or general category Nd, Nl or No), or one of - / : _. The empty name
// is a name too.

#include <string_view>

namespace lumerik::bridge {

inline constexpr std::string_view event_name_error =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// `name` is UTF-8; a name that is not valid UTF-8 breaks the rule.
bool is_valid_event_name(std::string_view name);

// Whether the code point is a letter or a number as the rule counts them.
bool is_alphanumeric_code_point(char32_t c);

// Decodes one code point of UTF-8 from the front of `text` and removes it. Returns false on
// an invalid sequence (overlong forms, surrogates and values above U+10FFFF included).
bool next_code_point(std::string_view& text, char32_t& c);

// Whether `text` is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

}  // namespace lumerik::bridge
