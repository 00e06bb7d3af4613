/*
 * Encodes bytes as padded base64 and decodes padded or unpadded base64 back, using one alphabet
 * and a reverse table built from it at compile time. Encoding writes into a buffer the caller has
 * already sized, and base64_encode sizes a string with base64_encoded_size before filling it.
 * Decoding strips trailing '=', sizes its output from the remaining length, decodes whole groups
 * of four, then decodes a tail of two or three characters. Any character outside the alphabet
 * makes decoding return nullopt.
 */
#include "shell/chromium/base64.h"

#include <array>
#include <cstdint>

namespace lumerik::shell::chromium {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decoding_table = [] {
  std::array<std::int8_t, 256> table{};
  // Every byte not in the alphabet stays -1, including '=', so padding is accepted only at the
  // end, where it is stripped first.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}();

std::uint32_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

}  // namespace

void base64_encode_to(std::string_view bytes, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        byte_at(bytes, i) << 16 | byte_at(bytes, i + 1) << 8 | byte_at(bytes, i + 2);
    *out++ = alphabet[n >> 18];
    *out++ = alphabet[(n >> 12) & 63];
    *out++ = alphabet[(n >> 6) & 63];
    *out++ = alphabet[n & 63];
  }
  // rest is 1 or 2 here. For example, 4 bytes leave rest 1, which gives two characters and then
  // "==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = byte_at(bytes, i) << 16;
    if (rest == 2) n |= byte_at(bytes, i + 1) << 8;
    *out++ = alphabet[n >> 18];
    *out++ = alphabet[(n >> 12) & 63];
    *out++ = rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    *out++ = '=';
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out(base64_encoded_size(bytes.size()), '\0');
  base64_encode_to(bytes, out.data());
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single leftover character carries only 6 bits, which is not enough for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  // For example, 6 characters give 3 + (2 - 1) = 4 bytes, and 7 give 3 + 2 = 5 bytes.
  const std::size_t size = text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1);
  bool valid = true;
  std::string out;
  // Every byte is written below: a body of megabytes is not zero-filled first.
  out.resize_and_overwrite(size, [&](char* to, std::size_t) -> std::size_t {
    std::size_t i = 0;
    // Whole groups of four characters give three bytes.
    for (; i + 4 <= text.size(); i += 4) {
      const std::int32_t a = decoding_table[static_cast<unsigned char>(text[i])];
      const std::int32_t b = decoding_table[static_cast<unsigned char>(text[i + 1])];
      const std::int32_t c = decoding_table[static_cast<unsigned char>(text[i + 2])];
      const std::int32_t d = decoding_table[static_cast<unsigned char>(text[i + 3])];
      // Any -1 makes the OR negative, so one test rejects the whole group.
      if ((a | b | c | d) < 0) {
        valid = false;
        // Returning 0 leaves out empty, and the cleared flag turns the result into nullopt.
        return 0;
      }
      const auto n = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
      *to++ = static_cast<char>(n >> 16);
      *to++ = static_cast<char>((n >> 8) & 0xFF);
      *to++ = static_cast<char>(n & 0xFF);
    }
    // A last group of two or three characters gives one or two bytes.
    std::uint32_t buffer = 0;
    int bits = 0;
    for (; i < text.size(); ++i) {
      const std::int8_t value = decoding_table[static_cast<unsigned char>(text[i])];
      if (value < 0) {
        valid = false;
        return 0;
      }
      buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
      bits += 6;
      // A tail of 2 characters gives 12 bits, so one byte, and 4 low bits are dropped. A tail of 3
      // gives 18 bits, so two bytes.
      if (bits >= 8) {
        bits -= 8;
        *to++ = static_cast<char>((buffer >> bits) & 0xFF);
      }
    }
    return size;
  });
  if (!valid) return std::nullopt;
  return out;
}

}  // namespace lumerik::shell::chromium
