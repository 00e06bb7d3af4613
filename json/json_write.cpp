#include "json/json_write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "shell/large_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumerik::bridge {
namespace {

// The text of each byte value followed by a comma, padded to four bytes, and its length.
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};
  std::array<std::uint8_t, 256> size{};
  constexpr ByteTexts() {
    for (unsigned b = 0; b < 256; ++b) {
      std::size_t n = 0;
      if (b >= 100) text[b][n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) text[b][n++] = static_cast<char>('0' + b / 10 % 10);
      text[b][n++] = static_cast<char>('0' + b % 10);
      text[b][n++] = ',';
      size[b] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr ByteTexts byte_texts;

// Length of the array text: two characters ("d,") per byte, plus one per byte of 10 and above
// and one more per byte of 100 and above, with the last comma turned into the closing bracket
// and the opening bracket in front.
std::size_t byte_array_size(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  std::size_t extra = 0;
#if defined(__SSE2__)
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i hundred = _mm_set1_epi8(100);
  while (end - p >= 16) {
    // Per-lane counters (each match subtracts -1, at most two per byte), summed before they
    // can overflow.
    __m128i lanes = _mm_setzero_si128();
    for (int i = 0; i < 127 && end - p >= 16; ++i, p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // unsigned b >= k  <=>  max(b, k) == b
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_max_epu8(v, ten), v));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_max_epu8(v, hundred), v));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    extra += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p < end; ++p) extra += (*p >= 10) + (*p >= 100);
  return bytes.size() * 2 + extra + 1;
}

}  // namespace

void append_json_byte_array(std::string& out, std::string_view bytes) {
  if (bytes.empty()) {
    out += "[]";
    return;
  }
  std::size_t old_size = out.size();
  std::size_t size = byte_array_size(bytes);
  // Each byte is written as four bytes and the position moves by its real length, so the
  // buffer gets three bytes of slack that are cut off again.
  shell::reserve_large(out, old_size + size + 3);
  out.resize_and_overwrite(old_size + size + 3, [&](char* buffer, std::size_t) {
    char* p = buffer + old_size;
    *p++ = '[';
    for (unsigned char b : bytes) {
      std::memcpy(p, byte_texts.text[b].data(), 4);
      p += byte_texts.size[b];
    }
    p[-1] = ']';
    return old_size + size;
  });
}

std::string json_byte_array(std::string_view bytes) {
  std::string out;
  append_json_byte_array(out, bytes);
  return out;
}

namespace {

// How many bytes the escapes of `text` add: one for a quote, a backslash or a control
// character with a short escape (\b \t \n \f \r), five for any other control character.
std::size_t escape_extra(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  std::size_t special = 0, long_form = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_end = _mm_set1_epi8(0x1F);
  const __m128i short_first = _mm_set1_epi8('\b');
  const __m128i short_span = _mm_set1_epi8('\r' - '\b');
  const __m128i vertical_tab = _mm_set1_epi8('\v');
  while (end - p >= 16) {
    // Per-lane counters (each match subtracts -1), summed before they can overflow.
    __m128i specials = _mm_setzero_si128(), longs = _mm_setzero_si128();
    for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // unsigned b <= k  <=>  min(b, k) == b
      __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, control_end), v);
      __m128i from_short = _mm_sub_epi8(v, short_first);
      __m128i short_escape =
          _mm_andnot_si128(_mm_cmpeq_epi8(v, vertical_tab),
                           _mm_cmpeq_epi8(_mm_min_epu8(from_short, short_span), from_short));
      specials = _mm_sub_epi8(specials, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote),
                                                                  _mm_cmpeq_epi8(v, backslash)),
                                                     control));
      longs = _mm_sub_epi8(longs, _mm_andnot_si128(short_escape, control));
    }
    auto sum = [](__m128i lanes) {
      __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    special += sum(specials);
    long_form += sum(longs);
  }
#endif
  for (; p < end; ++p) {
    const unsigned c = *p;
    if (c == '"' || c == '\\') {
      ++special;
    } else if (c < 0x20) {
      ++special;
      if (c != '\b' && c != '\t' && c != '\n' && c != '\f' && c != '\r') ++long_form;
    }
  }
  return special + 4 * long_form;
}

// The first byte at or after p that needs an escape, or `end`.
const char* next_escape(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_end = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // control characters: unsigned b <= 0x1F  <=>  min(b, 0x1F) == b
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control_end), v));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
  }
  return end;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  // Sized exactly before anything is written, so that a large text is allocated once and
  // never copied into a grown buffer.
  const std::size_t old_size = out.size();
  const std::size_t extra = escape_extra(text);
  const std::size_t size = old_size + text.size() + extra + 2;
  shell::reserve_large(out, size);
  out.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
    char* o = buffer + old_size;
    *o++ = '"';
    if (extra == 0) {
      if (!text.empty()) std::memcpy(o, text.data(), text.size());
      o += text.size();
    } else {
      const char* p = text.data();
      const char* end = p + text.size();
      while (p < end) {
        const char* run = p;
        p = next_escape(p, end);
        std::memcpy(o, run, static_cast<std::size_t>(p - run));
        o += p - run;
        if (p == end) break;
        auto c = static_cast<unsigned char>(*p++);
        *o++ = '\\';
        switch (c) {
          case '"':
          case '\\':
            *o++ = static_cast<char>(c);
            break;
          case '\b':
            *o++ = 'b';
            break;
          case '\t':
            *o++ = 't';
            break;
          case '\n':
            *o++ = 'n';
            break;
          case '\f':
            *o++ = 'f';
            break;
          case '\r':
            *o++ = 'r';
            break;
          default: {
            const char escape[5] = {'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 15]};
            std::memcpy(o, escape, 5);
            o += 5;
          }
        }
      }
    }
    *o++ = '"';
    return size;
  });
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// Layout of a double: the shortest digits that read back as the same value, then
//  - positionally when 1e-4 <= |value| < 1e16, an integral value with ".0" added
//    (2.0, 100.0, 0.0001, 123.456, 1000000000000000.0);
//  - otherwise as digits, "e" and the decimal exponent, without "+" or leading zeros
//    (1e16, 1e21, 1.5e-7, 1e-5).
// Zero is "0.0" (or "-0.0"); the reader never yields infinities, but they read "inf".
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));  // "-1.25e+02"
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  auto e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exponent_text = text.substr(e_at + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
      return out;
    }
    auto integral = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integral) {
      out += digits;
      out.append(integral - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, integral);
      out += '.';
      out.append(digits, integral);
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

void append_json_double(std::string& out, double value) {
  out += format_double(value);
}

void append_json_shortest(std::string& out, JsonShortestDouble number) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number.value);
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (number.whole_mark && text.find_first_of(".en") == std::string_view::npos) out += ".0";
}

void append_json_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_json_integer(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

}  // namespace lumerik::bridge
