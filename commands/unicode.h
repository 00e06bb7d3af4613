#pragma once
// UTF-8 and UTF-16 as the file commands meet them: file text is checked strictly, paths go to
// Windows as UTF-16, and texts that Windows hands back are UTF-16 that may be ill-formed.

#include <optional>
#include <string>
#include <string_view>

namespace lumerik::commands {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// UTF-8 to UTF-16. Ill-formed input (which the JSON reader never hands us) becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);

// UTF-16 to UTF-8; nothing when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

}  // namespace lumerik::commands
