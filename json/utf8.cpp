#include "json/utf8.h"

#include <cstdint>

namespace lumerik::bridge {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// How many continuation bytes follow `lead`, and the allowed range of the first of them (the
// later ones are always 80..BF). Zero continuation bytes with `valid` false marks a byte that
// can never start a character.
struct Lead {
  bool valid;
  int continuations;
  std::uint8_t low, high;
};

Lead classify(std::uint8_t b) {
  if (b < 0x80) return {true, 0, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {true, 1, 0x80, 0xBF};
  if (b == 0xE0) return {true, 2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {true, 2, 0x80, 0xBF};
  if (b == 0xED) return {true, 2, 0x80, 0x9F};  // no surrogates
  if (b == 0xF0) return {true, 3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {true, 3, 0x80, 0xBF};
  if (b == 0xF4) return {true, 3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {false, 0, 0, 0};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = classify(static_cast<std::uint8_t>(bytes[i]));
    if (!lead.valid) {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < lead.continuations; ++k, ++j) {
      const std::uint8_t low = k == 0 ? lead.low : 0x80;
      const std::uint8_t high = k == 0 ? lead.high : 0xBF;
      if (j >= bytes.size() || static_cast<std::uint8_t>(bytes[j]) < low ||
          static_cast<std::uint8_t>(bytes[j]) > high) {
        complete = false;
        break;
      }
    }
    if (complete)
      out.append(bytes.substr(i, j - i));
    else
      out += replacement;  // the maximal subpart bytes[i, j) is dropped as one unit
    i = j;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace lumerik::bridge
