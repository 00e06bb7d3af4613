#pragma once
// Base64 (RFC 4648, with padding): the DevTools protocol carries request and response bodies
// in it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumerik::shell::chromium {

constexpr std::size_t base64_encoded_size(std::size_t bytes) {
  return (bytes + 2) / 3 * 4;
}

std::string base64_encode(std::string_view bytes);
// Writes the base64_encoded_size(bytes.size()) characters of the text to `out`, so that a
// large body is encoded straight into the string that carries it.
void base64_encode_to(std::string_view bytes, char* out);

// Accepts padded and unpadded text; anything else that is not of the alphabet fails.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace lumerik::shell::chromium
