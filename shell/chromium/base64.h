#pragma once
// Base64 (RFC 4648, with padding): the DevTools protocol carries request and response bodies
// in it.

#include <optional>
#include <string>
#include <string_view>

namespace lumerik::shell::chromium {

std::string base64_encode(std::string_view bytes);

// Accepts padded and unpadded text; anything else that is not of the alphabet fails.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace lumerik::shell::chromium
