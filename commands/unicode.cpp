/*
 * Checks UTF-8 strictly and converts between UTF-8 and UTF-16. is_valid_utf8 lets a block scanner
 * go as far as it can, then checks the sequence where the scanner stopped with sequence_length,
 * and repeats. utf8_to_utf16 measures each sequence with sequence_length and decodes only the ones
 * it accepts, so decode never sees bad bytes. utf16_to_utf8 joins surrogate pairs and refuses any
 * unpaired surrogate, so every scalar it encodes fits one of the four UTF-8 lengths.
 */
#include "commands/unicode.h"

#include <cstdint>

#include "json/json_scan.h"

namespace lumerik::commands {

namespace {

// Length of the well-formed sequence at `p` (at most `n` bytes available), or 0.
std::size_t sequence_length(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto continuation = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // Starting at C2 rules out overlong two-byte forms. Lone continuation bytes 80..BF and lead
  // bytes F5..FF fall through to the final 0.
  if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // p[1] is read directly below, so its bound is checked here; continuation() checks its own
    // bound.
    if (n < 2) return 0;
    // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi && continuation(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 2) return 0;
    // F0 needs 90..BF (no overlong form), F4 needs 80..8F (nothing above U+10FFFF).
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    // For example, F0 9F 98 80 passes the range check (9F is in 90..BF) and has two continuations,
    // so it gives 4.
    return p[1] >= lo && p[1] <= hi && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// The length must be a non-zero result of sequence_length; the default case handles 4. For
// example, E2 82 AC gives (2<<12)|(2<<6)|0x2C = U+20AC.
char32_t decode(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    // Blocks of 16 bytes where the processor allows; the rest one sequence at a time.
    p = bridge::json_scan::skip_valid_utf8(p, end);
    // A null result means the scanner rejected the input itself.
    if (p == nullptr) return false;
    if (p == end) break;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const std::size_t length = sequence_length(u, static_cast<std::size_t>(end - p));
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Each sequence of k bytes yields at most k units (4 bytes give a pair), so this capacity is
  // enough.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t n = utf8.size();
  while (n > 0) {
    std::size_t length = sequence_length(p, n);
    char32_t c = 0xFFFD;
    // Only one byte is skipped per error. A truncated E2 82 therefore becomes two U+FFFD: one for
    // E2, then one for the lone 82.
    if (length == 0) {
      length = 1;
    } else {
      c = decode(p, length);
    }
    // For example, U+1F600 - 0x10000 = 0xF600 gives D800+0x3D = D83D and DC00+0x200 = DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    p += length;
    n -= length;
  }
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // For example, D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = U+1F600; a high surrogate that
    // is last or followed by a non-low unit is refused.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF)
        return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace lumerik::commands
