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
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define LUMERIK_BYTE_TEXT_BLOCKS_SSSE3 1
#endif

namespace lumerik::bridge {
namespace {

// The text of each byte value followed by a comma, in the low bytes of a word whose top byte
// holds the text's length: one load gives both, and one 8-byte store writes the text.
struct ByteTexts {
  std::array<std::uint64_t, 256> word{};
  constexpr ByteTexts() {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint64_t w = 0;
      unsigned n = 0;
      auto put = [&](unsigned c) { w |= std::uint64_t{c} << (8 * n++); };
      if (b >= 100) put('0' + b / 100);
      if (b >= 10) put('0' + b / 10 % 10);
      put('0' + b % 10);
      put(',');
      word[b] = w | std::uint64_t{n} << 56;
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

#if defined(LUMERIK_BYTE_TEXT_BLOCKS_SSSE3)
// Four byte values as text: the four bytes "hto," of each (hundreds, tens, ones digit and the
// comma), 16 in all, with the leading zero digits of each value left out. Indexed by two
// 4-bit masks, the values below 10 (low half) and those below 100 (high half): a value below
// 10 drops two bytes, one below 100 one. `index` holds the shuffle that packs the kept bytes
// to the front, `size` how many they are.
struct PackTexts {
  alignas(16) std::uint8_t index[256][16]{};
  std::uint8_t size[256]{};
  constexpr PackTexts() {
    for (unsigned below_10 = 0; below_10 < 16; ++below_10) {
      for (unsigned below_100 = 0; below_100 < 16; ++below_100) {
        unsigned mask = below_10 | below_100 << 4, n = 0;
        for (unsigned value = 0; value < 4; ++value) {
          unsigned skip = ((below_10 >> value) & 1) + ((below_100 >> value) & 1);
          for (unsigned byte = skip; byte < 4; ++byte)
            index[mask][n++] = static_cast<std::uint8_t>(4 * value + byte);
        }
        size[mask] = static_cast<std::uint8_t>(n);
        for (unsigned i = n; i < 16; ++i) index[mask][i] = 0x80;
      }
    }
  }
};
constexpr PackTexts pack_texts;

// The texts "hto," of eight values b (16-bit lanes): values 0 to 3 in `first`, 4 to 7 in
// `second`.
__attribute__((target("ssse3"))) inline void byte_texts_of(__m128i b, __m128i& first,
                                                           __m128i& second) {
  const __m128i hundredth = _mm_set1_epi16(656);  // (b * 656) >> 16 == b / 100 for b < 256
  const __m128i tenth = _mm_set1_epi16(6554);     // (r * 6554) >> 16 == r / 10 for r < 100
  __m128i h = _mm_mulhi_epu16(b, hundredth);
  __m128i r = _mm_sub_epi16(b, _mm_mullo_epi16(h, _mm_set1_epi16(100)));
  __m128i t = _mm_mulhi_epu16(r, tenth);
  __m128i o = _mm_sub_epi16(r, _mm_mullo_epi16(t, _mm_set1_epi16(10)));
  __m128i ht = _mm_add_epi16(_mm_or_si128(h, _mm_slli_epi16(t, 8)), _mm_set1_epi16(0x3030));
  __m128i oc = _mm_add_epi16(o, _mm_set1_epi16(0x2C30));  // the digit and ','
  first = _mm_unpacklo_epi16(ht, oc);
  second = _mm_unpackhi_epi16(ht, oc);
}

// Stores the texts of four values, packed by `mask` (see PackTexts), and moves `out` on.
__attribute__((target("ssse3"))) inline void put_byte_texts(__m128i texts, unsigned mask,
                                                            char*& out) {
  __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(pack_texts.index[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(texts, index));
  out += pack_texts.size[mask];
}

// Writes the text of bytes [p, p + 16 * blocks) at `out` and returns its end; each group of
// four values is stored as 16 bytes, so up to 8 bytes after the end are written over.
__attribute__((target("ssse3"))) char* byte_text_blocks_ssse3(const unsigned char* p,
                                                              std::size_t blocks, char* out) {
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i ninety_nine = _mm_set1_epi8(99);
  for (; blocks != 0; --blocks, p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // unsigned b <= k  <=>  min(b, k) == b
    auto below_10 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, nine), v)));
    auto below_100 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, ninety_nine), v)));
    __m128i t0, t1, t2, t3;
    byte_texts_of(_mm_unpacklo_epi8(v, _mm_setzero_si128()), t0, t1);
    byte_texts_of(_mm_unpackhi_epi8(v, _mm_setzero_si128()), t2, t3);
    put_byte_texts(t0, (below_10 & 15) | (below_100 & 15) << 4, out);
    put_byte_texts(t1, (below_10 >> 4 & 15) | (below_100 >> 4 & 15) << 4, out);
    put_byte_texts(t2, (below_10 >> 8 & 15) | (below_100 >> 8 & 15) << 4, out);
    put_byte_texts(t3, (below_10 >> 12) | (below_100 >> 12) << 4, out);
  }
  return out;
}
#endif

}  // namespace

ByteTextBlocks best_byte_text_blocks() {
#if defined(LUMERIK_BYTE_TEXT_BLOCKS_SSSE3)
  static const ByteTextBlocks best =
      __builtin_cpu_supports("ssse3") ? ByteTextBlocks::ssse3 : ByteTextBlocks::none;
  return best;
#else
  return ByteTextBlocks::none;
#endif
}

void append_json_byte_array(std::string& out, std::string_view bytes) {
  static const ByteTextBlocks best = best_byte_text_blocks();
  append_json_byte_array(out, bytes, best);
}

void append_json_byte_array(std::string& out, std::string_view bytes, ByteTextBlocks blocks) {
  if (bytes.empty()) {
    out += "[]";
    return;
  }
  std::size_t old_size = out.size();
  std::size_t size = byte_array_size(bytes);
  // The writers store more than they keep (eight bytes per value, 16 per four values) and
  // move on by the real length; the slack after the text is cut off again.
  constexpr std::size_t slack = 8;
  shell::reserve_large(out, old_size + size + slack);
  out.resize_and_overwrite(old_size + size + slack, [&](char* buffer, std::size_t) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* in_end = in + bytes.size();
    char* p = buffer + old_size;
    *p++ = '[';
#if defined(LUMERIK_BYTE_TEXT_BLOCKS_SSSE3)
    if (blocks == ByteTextBlocks::ssse3) {
      p = byte_text_blocks_ssse3(in, bytes.size() / 16, p);
      in += bytes.size() / 16 * 16;
    }
#endif
    (void)blocks;
    for (; in != in_end; ++in) {
      const std::uint64_t word = byte_texts.word[*in];
      std::memcpy(p, &word, 8);
      p += word >> 56;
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
