/*
 * Encodes bytes as Z85 text, and makes the run's invoke key from 16 random bytes.
 */
#include "app/invoke_key.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "shell/fatal.h"

namespace lumerik::app {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                          std::uint32_t{bytes[i + 2]} << 8 | std::uint32_t{bytes[i + 3]};
    char digits[5];
    // Digits are filled from the right: the value 85 (bytes 0,0,0,85) gives alphabet indices
    // 0,0,0,1,0.
    for (int d = 4; d >= 0; --d) {
      digits[d] = z85_alphabet[value % 85];
      value /= 85;
    }
    text.append(digits, 5);
  }
  return text;
}

std::string generate_invoke_key(RandomSource source) {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = source(bytes); !filled) {
    shell::fatal("failed to generate the invoke key: " + filled.error());
  }
  // 16 is a multiple of 4, so the encoding cannot give none, and the result has 20 characters.
  return *z85_encode(bytes);
}

}  // namespace lumerik::app
