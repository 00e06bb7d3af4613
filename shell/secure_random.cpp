/*
 * Turns bytes from fill_secure_random into lowercase hexadecimal, high nibble first. A fill error
 * is returned before any text is built.
 */
#include "shell/secure_random.h"

#include <vector>

#include "shell/try.h"

namespace lumerik::shell {

std::expected<std::string, std::string> random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> random(bytes);
  LUMERIK_TRY(fill_secure_random(random));
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes);
  for (const std::uint8_t byte : random) {
    // For example, the byte 0xA7 gives a, then 7.
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace lumerik::shell
