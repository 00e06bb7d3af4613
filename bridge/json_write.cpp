#include "bridge/json_write.h"

#include <array>
#include <cstdint>
#include <cstring>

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
constexpr ByteTexts kByteTexts;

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
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // unsigned b >= k  <=>  max(b, k) == b
    auto tens = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, ten), v));
    auto hundreds = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, hundred), v));
    extra += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(tens)) +
                                      __builtin_popcount(static_cast<unsigned>(hundreds)));
    p += 16;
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
  out.resize_and_overwrite(old_size + size + 3, [&](char* buffer, std::size_t) {
    char* p = buffer + old_size;
    *p++ = '[';
    for (unsigned char b : bytes) {
      std::memcpy(p, kByteTexts.text[b].data(), 4);
      p += kByteTexts.size[b];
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

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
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
      if (mask != 0) {
        p += __builtin_ctz(mask);
        goto found;
      }
      p += 16;
    }
#endif
    while (p < end) {
      auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p;
    }
#if defined(__SSE2__)
  found:
#endif
    out.append(run, p);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, 6);
      }
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace lumerik::bridge
