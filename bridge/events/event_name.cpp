/*
 * Implements the event naming rule. is_valid_event_name walks the UTF-8 name one code point at a
 * time with next_code_point. It accepts the four punctuation marks directly and otherwise asks
 * is_alphanumeric_code_point, which binary-searches a sorted table of inclusive code point ranges.
 * Any malformed UTF-8 fails the name, and the empty name passes because the loop never runs.
 */
#include "bridge/events/event_name.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace lumerik::bridge {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Sorted, disjoint ranges, generated at build time from the Unicode character database.
constexpr Range alphanumeric[] = {
#include "event_name_ranges.inc"
};

}  // namespace

bool is_alphanumeric_code_point(char32_t c) {
  // The first range that ends at or after c is the only one that can hold it.
  const Range* it = std::lower_bound(std::begin(alphanumeric), std::end(alphanumeric), c,
                                     [](const Range& r, char32_t v) { return r.last < v; });
  // Example: with ranges {10,19} and {30,39}, c=25 lands on {30,39} and fails because 30 > 25; a c
  // past the last range gives end() and fails.
  return it != std::end(alphanumeric) && it->first <= c;
}

bool next_code_point(std::string_view& text, char32_t& c) {
  if (text.empty()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 are refused because they could only start overlong two-byte forms,
  // and leads above 0xF4 would start values beyond U+10FFFF.
  if (lead < 0x80) {
    c = lead;
    text.remove_prefix(1);
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, c = lead & 0x07;
  } else {
    return false;
  }
  // A sequence cut off at the end of the text fails instead of reading past it.
  if (text.size() < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, below the three-byte minimum 0x800, so it is an overlong form;
  // ED A0 80 decodes to 0xD800, a surrogate.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  // text advances only on success, so after a failure it still starts at the bad sequence.
  text.remove_prefix(length);
  return true;
}

bool is_valid_utf8(std::string_view text) {
  char32_t c;
  while (!text.empty())
    if (!next_code_point(text, c)) return false;
  return true;
}

bool is_valid_event_name(std::string_view name) {
  char32_t c;
  while (!name.empty()) {
    if (!next_code_point(name, c)) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_alphanumeric_code_point(c)) return false;
  }
  return true;
}

}  // namespace lumerik::bridge
