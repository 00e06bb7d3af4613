#include "bridge/routing/decode.h"

#include <bit>
#include <boost/json/parser.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "json/json_number.h"
#include "json/json_scan.h"
#include "json/json_string.h"
#include "shell/large_buffer.h"
#include "shell/try.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace lumerik::bridge {
namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (auto part : parts) out += part;
  return out;
}

// A string in double quotes, for error texts: quotes, backslashes and the common control
// characters escaped with a backslash, other control characters as \u{hex}, so that the text
// stays on one line; everything else as it is.
std::string quoted(std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 16) out += hex_digits[c >> 4];
          out += hex_digits[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The JSON value that starts at `p` and is followed by the rest of its document up to
// `doc_end`, as the reader builds it when it reads the whole document.
boost::json::value read_value_at(const char* p, const char* doc_end) {
  boost::json::parser parser(boost::json::storage_ptr(), JsonText::parse_options());
  boost::json::error_code ec;
  parser.write_some(p, static_cast<std::size_t>(doc_end - p), ec);
  if (ec) return nullptr;  // not reached for validated text
  return parser.release();
}

// The reason for the byte array element at `p`, which is not an integer 0 to 255.
std::string bad_element(const char* p, const char* doc_end) {
  if (*p == '[') return invalid_type("sequence", "u8");
  if (*p == '{') return invalid_type("map", "u8");
  boost::json::value element = read_value_at(p, doc_end);
  if (element.is_int64() || element.is_uint64()) return invalid_value(describe(element), "u8");
  return invalid_type(describe(element), "u8");
}

#if defined(__SSE2__)
// Elements as JSON.stringify writes a byte array ("12,0,255,"), 64 bytes of text at a time: the
// commas of a block are found at once, and each element between two commas is converted from
// the four bytes at its start. Nothing in the conversion of one element waits for the previous
// one, so several are in flight at a time. Stops at the start of the first element that is not
// one to three digits followed by a comma inside the block (white space, a sign, a fraction,
// the last element, a value above 255), or when fewer than 68 bytes are left; returns the
// position reached and advances `out`.
const char* decode_byte_blocks(const char* p, const char* doc_end, char*& out) {
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(',');
  auto masks = [&](const char* at, std::uint64_t& commas, std::uint64_t& other) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i d = _mm_sub_epi8(v, zero);
    auto digit = static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d))));
    auto c = static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma))));
    commas = c;
    other = ~(digit | c) & 0xFFFF;
  };
  while (doc_end - p >= 68) {
    std::uint64_t commas = 0, other = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint64_t c, o;
      masks(p + 16 * i, c, o);
      commas |= c << (16 * i);
      other |= o << (16 * i);
    }
    if (other != 0) commas &= (other & (0 - other)) - 1;  // only commas before the first other
    const char* start = p;
    while (commas != 0) {
      const char* at = p + std::countr_zero(commas);
      commas &= commas - 1;
      auto digits = static_cast<unsigned>(at - start);
      if (digits - 1 > 2) return start;  // none, or four and more
      std::uint32_t word;
      std::memcpy(&word, start, 4);
      std::uint32_t y = (word ^ 0x30303030u) << (32 - 8 * digits);
      unsigned value = (y >> 24) + ((y >> 16) & 0xFF) * 10 + ((y >> 8) & 0xFF) * 100;
      if (value > 255) return start;
      *out++ = static_cast<char>(value);
      start = at + 1;
    }
    if (other != 0 || start == p) return start;
    p = start;
  }
  return p;
}
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LUMERIK_BYTE_BLOCKS_SSSE3 1
// The same at fixed 16-byte steps, for processors with SSSE3 (byte shuffles) and POPCNT, which
// nearly every x86-64 processor in use has; the others keep the loop above. Each step works on
// all 16 bytes at once: the value of the element that ends before each comma is built from the
// three bytes in front of it (reaching back into the previous step), and the values at the
// commas are packed together with a shuffle. No step waits for the position reached by the one
// before, so the processor overlaps them. A step that holds anything but one to three digits
// and commas, or a value above 255, is not written; the position returned is then the start of
// the first element not written, and the caller reads on from there with the full rules.
// `out_end` bounds the output: each step stores 16 bytes.

// For each 8-bit mask: the positions of its set bits, in order, as shuffle indices.
struct PackTable {
  alignas(8) std::uint8_t index[256][8]{};
  constexpr PackTable() {
    for (unsigned mask = 0; mask < 256; ++mask) {
      unsigned n = 0;
      for (unsigned bit = 0; bit < 8; ++bit)
        if (mask & (1u << bit)) index[mask][n++] = static_cast<std::uint8_t>(bit);
      for (; n < 8; ++n) index[mask][n] = 0x80;  // zero
    }
  }
};
constexpr PackTable pack_table;

__attribute__((target("ssse3,popcnt"))) const char* decode_byte_blocks_ssse3(const char* p,
                                                                             const char* doc_end,
                                                                             char*& out,
                                                                             const char* out_end) {
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i one = _mm_set1_epi8(1);
  const __m128i two = _mm_set1_epi8(2);
  const __m128i fifty_five = _mm_set1_epi8(55);
  const __m128i hundred = _mm_set1_epi8(100);
  const __m128i two_hundred = _mm_set1_epi8(static_cast<char>(200));
  // The step before the first: no digits, so nothing reaches back past the first element.
  __m128i prev_values = _mm_setzero_si128(), prev_digit = _mm_setzero_si128();
  std::uint32_t prev_digit_bits = 0;
  const char* resume = p;
  char* o = out;
  while (doc_end - p >= 16 && out_end - o >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i d = _mm_sub_epi8(v, zero_char);
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);  // unsigned d <= 9
    __m128i dd = _mm_and_si128(d, digit);                      // digit values, 0 elsewhere
    auto digit_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(digit));
    auto comma_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    std::uint32_t other = ~(digit_bits | comma_bits) & 0xFFFF;
    std::uint32_t valid = other ? (1u << __builtin_ctz(other)) - 1 : 0xFFFF;
    std::uint32_t commas = comma_bits & valid;
    // At a comma: the last, second to last and third to last digit in front of it.
    __m128i ones = _mm_alignr_epi8(dd, prev_values, 15);
    __m128i tens = _mm_alignr_epi8(dd, prev_values, 14);
    __m128i hundreds =
        _mm_and_si128(_mm_alignr_epi8(dd, prev_values, 13), _mm_alignr_epi8(digit, prev_digit, 14));
    __m128i twice = _mm_add_epi8(tens, tens);
    __m128i eight = _mm_add_epi8(_mm_add_epi8(twice, twice), _mm_add_epi8(twice, twice));
    __m128i below_hundred = _mm_add_epi8(ones, _mm_add_epi8(eight, twice));
    __m128i hundreds_two = _mm_cmpeq_epi8(hundreds, two);
    __m128i values = _mm_add_epi8(
        below_hundred, _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(hundreds, one), hundred),
                                    _mm_and_si128(hundreds_two, two_hundred)));
    __m128i too_large =
        _mm_or_si128(_mm_cmpgt_epi8(hundreds, two),
                     _mm_and_si128(hundreds_two, _mm_cmpgt_epi8(below_hundred, fifty_five)));
    auto too_large_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(too_large));
    // Four digits in a row: a value of 1000 or more.
    std::uint32_t window = (digit_bits << 16 | prev_digit_bits) & (valid << 16 | 0xFFFF);
    std::uint32_t four = window & (window << 1) & (window << 2) & (window << 3);
    if ((too_large_bits & commas) != 0 || (four >> 16) != 0) return resume;
    __m128i low = _mm_shuffle_epi8(
        values, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.index[commas & 0xFF])));
    __m128i high = _mm_shuffle_epi8(
        _mm_srli_si128(values, 8),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_table.index[commas >> 8])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
    o += __builtin_popcount(commas & 0xFF);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
    o += __builtin_popcount(commas >> 8);
    out = o;
    if (commas != 0) resume = p + (31 - __builtin_clz(commas)) + 1;
    if (valid != 0xFFFF) return resume;
    prev_values = dd;
    prev_digit = digit;
    prev_digit_bits = digit_bits;
    p += 16;
  }
  return resume;
}

// The same 32 bytes at a time, for processors with AVX2. The bytes in front of each position
// come from the step before across the halves of the register (a cross-half permute, then the
// per-half byte alignment), and the values at the commas of each eight bytes are packed with
// one shuffle for all four eights. `out_end` bounds the output: each step stores 32 bytes.
__attribute__((target("avx2,bmi2,popcnt"))) const char* decode_byte_blocks_avx2(
    const char* p, const char* doc_end, char*& out, const char* out_end) {
  const __m256i zero_char = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi8(2);
  const __m256i fifty_five = _mm256_set1_epi8(55);
  const __m256i hundred = _mm256_set1_epi8(100);
  const __m256i two_hundred = _mm256_set1_epi8(static_cast<char>(200));
  // Shuffle indices of the second eight bytes in each half point into that eight.
  const __m256i upper_eight = _mm256_set_epi64x(0x0808080808080808, 0, 0x0808080808080808, 0);
  __m256i prev_values = _mm256_setzero_si256(), prev_digit = _mm256_setzero_si256();
  std::uint64_t prev_digit_bits = 0;
  const char* resume = p;
  char* o = out;
  while (doc_end - p >= 32 && out_end - o >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i d = _mm256_sub_epi8(v, zero_char);
    __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d);  // unsigned d <= 9
    __m256i dd = _mm256_and_si256(d, digit);                         // digit values, 0 elsewhere
    auto digit_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(digit));
    auto comma_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, comma)));
    std::uint32_t other = ~(digit_bits | comma_bits);
    std::uint32_t valid = other ? (1u << __builtin_ctz(other)) - 1 : 0xFFFFFFFFu;
    std::uint32_t commas = comma_bits & valid;
    // The 32 bytes in front of each position's 16: the previous step's upper half, then the
    // lower half of this one.
    __m256i before_values = _mm256_permute2x128_si256(prev_values, dd, 0x21);
    __m256i before_digit = _mm256_permute2x128_si256(prev_digit, digit, 0x21);
    __m256i ones = _mm256_alignr_epi8(dd, before_values, 15);
    __m256i tens = _mm256_alignr_epi8(dd, before_values, 14);
    __m256i hundreds = _mm256_and_si256(_mm256_alignr_epi8(dd, before_values, 13),
                                        _mm256_alignr_epi8(digit, before_digit, 14));
    __m256i twice = _mm256_add_epi8(tens, tens);
    __m256i eight = _mm256_add_epi8(_mm256_add_epi8(twice, twice), _mm256_add_epi8(twice, twice));
    __m256i below_hundred = _mm256_add_epi8(ones, _mm256_add_epi8(eight, twice));
    __m256i hundreds_two = _mm256_cmpeq_epi8(hundreds, two);
    __m256i values = _mm256_add_epi8(
        below_hundred, _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(hundreds, one), hundred),
                                       _mm256_and_si256(hundreds_two, two_hundred)));
    __m256i too_large = _mm256_or_si256(
        _mm256_cmpgt_epi8(hundreds, two),
        _mm256_and_si256(hundreds_two, _mm256_cmpgt_epi8(below_hundred, fifty_five)));
    auto too_large_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(too_large));
    // Four digits in a row: a value of 1000 or more.
    std::uint64_t window = (std::uint64_t{digit_bits} << 32 | prev_digit_bits) &
                           (std::uint64_t{valid} << 32 | 0xFFFFFFFFu);
    std::uint64_t four = window & (window << 1) & (window << 2) & (window << 3);
    if ((too_large_bits & commas) != 0 || (four >> 32) != 0) return resume;
    auto index = [&](unsigned eight_at) {
      return _mm_loadl_epi64(
          reinterpret_cast<const __m128i*>(pack_table.index[(commas >> eight_at) & 0xFF]));
    };
    __m256i shuffle = _mm256_add_epi8(_mm256_set_m128i(_mm_unpacklo_epi64(index(16), index(24)),
                                                       _mm_unpacklo_epi64(index(0), index(8))),
                                      upper_eight);
    __m256i packed = _mm256_shuffle_epi8(values, shuffle);
    __m128i low = _mm256_castsi256_si128(packed);
    __m128i high = _mm256_extracti128_si256(packed, 1);
    // Each eight's place from the commas before it, so that the stores do not wait on each other.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + __builtin_popcount(commas & 0xFF)),
                     _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + __builtin_popcount(commas & 0xFFFF)), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + __builtin_popcount(commas & 0xFFFFFF)),
                     _mm_unpackhi_epi64(high, high));
    o += __builtin_popcount(commas);
    out = o;
    if (commas != 0) resume = p + (31 - __builtin_clz(commas)) + 1;
    if (valid != 0xFFFFFFFFu) return resume;
    prev_values = dd;
    prev_digit = digit;
    prev_digit_bits = digit_bits;
    p += 32;
  }
  return resume;
}

#endif
#endif

// Decodes the elements of a validated array text into `out`, which has room for all of them
// (one more than the commas of the array). Returns the end of the output, or nullptr with
// `bad` set to the first element that is not an integer 0 to 255.
char* decode_byte_elements(const char* p, const char* doc_end, char* out, const char* out_end,
                           const char*& bad, ByteBlocks blocks) {
  (void)blocks;  // only builds with vector instructions choose
  while (is_ws(*p)) ++p;
  if (*p == ']') return out;
  for (;;) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
      switch (blocks) {
        case ByteBlocks::none:
          break;
#if defined(LUMERIK_BYTE_BLOCKS_SSSE3)
        case ByteBlocks::ssse3:
          p = decode_byte_blocks_ssse3(p, doc_end, out, out_end);
          break;
        case ByteBlocks::avx2:
          // The last stretch, shorter than a step, in the narrower steps.
          p = decode_byte_blocks_avx2(p, doc_end, out, out_end);
          p = decode_byte_blocks_ssse3(p, doc_end, out, out_end);
          break;
#endif
        default:  // without SSSE3 in the build, the SSE2 loop stands in for it
          p = decode_byte_blocks(p, doc_end, out);
      }
    }
#endif
    // The same one element at a time, for the rest of a run near the end of the document.
    if constexpr (std::endian::native == std::endian::little) {
      while (doc_end - p >= 8) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        std::uint32_t x = word ^ 0x30303030u;  // digits become 0..9
        // High bit of every byte that is not a digit.
        std::uint32_t non_digit = (((x & 0x7F7F7F7Fu) + 0x76767676u) | x) & 0x80808080u;
        if (non_digit == 0) break;
        unsigned digits = static_cast<unsigned>(std::countr_zero(non_digit)) >> 3;
        if (digits == 0) break;
        std::uint32_t y = x << (32 - 8 * digits);  // the digits in the top bytes
        unsigned value = (y >> 24) + ((y >> 16) & 0xFF) * 10 + ((y >> 8) & 0xFF) * 100;
        if (value > 255 || p[digits] != ',') break;
        *out++ = static_cast<char>(value);
        p += digits + 1;
      }
    }
    // One element with the full rules: white space, signs, fractions, the last element.
    while (is_ws(*p)) ++p;
    const char* element = p;
    bool negative = *p == '-';
    if (negative) ++p;
    unsigned value = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && value <= 255) value = value * 10 + unsigned(*p++ - '0');
    bool integer = p > digits && !(*p >= '0' && *p <= '9') && *p != '.' && (*p | 32) != 'e';
    // "-0" is the integer 0 to the reader.
    if (!integer || value > 255 || (negative && value != 0)) {
      bad = element;
      return nullptr;
    }
    *out++ = static_cast<char>(value);
    while (is_ws(*p)) ++p;
    if (*p == ']') return out;
    ++p;  // the comma
  }
}

}  // namespace

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return concat({"invalid type: ", unexpected, ", expected ", expected});
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return concat({"invalid value: ", unexpected, ", expected ", expected});
}

std::string missing_key(std::string_view command, std::string_view key) {
  return concat({"command ", command, " missing required key ", key});
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return concat({"command ", command, " expected a value for key ", key,
                 " but the IPC call used a bytes payload"});
}

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return concat({"invalid args `", key, "` for command `", command, "`: ", reason});
}

std::string describe(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return value.get_bool() ? "boolean `true`" : "boolean `false`";
    case boost::json::kind::int64:
      return concat({"integer `", std::to_string(value.get_int64()), "`"});
    case boost::json::kind::uint64:
      return concat({"integer `", std::to_string(value.get_uint64()), "`"});
    case boost::json::kind::double_:
      return concat({"floating point `", format_double(value.get_double()), "`"});
    case boost::json::kind::string:
      return "string " + quoted(value.get_string());
    case boost::json::kind::array:
      return "sequence";
    case boost::json::kind::object:
      return "map";
  }
  return "null";
}

std::string describe(const JsonText& value) {
  switch (value.first()) {
    case '[':
      return "sequence";
    case '{':
      return "map";
    case '"':
      return "string " + quoted(*value.string_value());
    default: {
      auto tree = value.value();
      return tree ? describe(*tree) : tree.error();
    }
  }
}

std::expected<std::optional<JsonText>, std::string> lookup_arg(const Payload& payload,
                                                               std::string_view command,
                                                               std::string_view key) {
  const auto* json = std::get_if<JsonText>(&payload);
  if (!json) return std::unexpected(bytes_payload(command, key));
  return json->member(key);
}

template <>
std::expected<std::string, std::string> decode_value<std::string>(const JsonText& value) {
  if (auto text = value.string_value()) return std::move(*text);
  return std::unexpected(invalid_type(describe(value), "a string"));
}

TextSource::TextSource(JsonText string) : string_(std::move(string)) {
  std::string_view text = string_.text();
  std::string_view rest = string_.text_to_document_end();
  p_ = text.data() + 1;
  end_ = text.data() + text.size() - 1;
  doc_end_ = rest.data() + rest.size();
}

std::size_t TextSource::read(char* out, std::size_t room) {
  char* o = out;
  p_ = json_string::unescape(p_, end_, doc_end_, o, out + room);
  return static_cast<std::size_t>(o - out);
}

template <>
std::expected<TextSource, std::string> decode_value<TextSource>(const JsonText& value) {
  if (value.first() == '"') return TextSource(value);
  return std::unexpected(invalid_type(describe(value), "a string"));
}

ByteBlocks best_byte_blocks() {
#if defined(LUMERIK_BYTE_BLOCKS_SSSE3)
  static const ByteBlocks best =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
              __builtin_cpu_supports("popcnt")
          ? ByteBlocks::avx2
      : __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt") ? ByteBlocks::ssse3
                                                                            : ByteBlocks::sse2;
  return best;
#elif defined(__SSE2__)
  return ByteBlocks::sse2;
#else
  return ByteBlocks::none;
#endif
}

template <>
std::expected<Bytes, std::string> decode_value<ByteArray>(const JsonText& value) {
  static const ByteBlocks best = best_byte_blocks();
  return decode_byte_array(value, best);
}

std::expected<Bytes, std::string> decode_byte_array(const JsonText& value, ByteBlocks blocks) {
  if (value.first() != '[') return std::unexpected(invalid_type(describe(value), "a sequence"));
  std::string_view text = value.text();
  std::string_view rest = value.text_to_document_end();
  const char* doc_end = rest.data() + rest.size();
  // Room for every element: one more than the commas (commas inside nested values only make
  // the room larger), so the output is allocated once and never grows. A member's commas were
  // counted when its object was validated.
  const auto commas = value.element_commas();
  std::size_t room =
      (commas ? *commas
              : json_scan::count_byte(text.data() + 1, text.data() + text.size() - 1, ',')) +
      1;
  const char* bad = nullptr;
  Bytes bytes;
  shell::reserve_large(bytes, room);
  bytes.resize_and_overwrite(room, [&](char* out, std::size_t) {
    char* end = decode_byte_elements(text.data() + 1, doc_end, out, out + room, bad, blocks);
    return end ? static_cast<std::size_t>(end - out) : 0;
  });
  if (bad) return std::unexpected(bad_element(bad, doc_end));
  if (bytes.capacity() > bytes.size() + bytes.size() / 8 + 64) bytes.shrink_to_fit();
  return bytes;
}

namespace {

template <class Int>
std::expected<Int, std::string> decode_integer(const JsonText& text, std::string_view expected) {
  char first = text.first();
  if (first != '-' && (first < '0' || first > '9'))
    return std::unexpected(invalid_type(describe(text), expected));
  const boost::json::value value = LUMERIK_TRY(text.value());
  if (value.is_int64()) {
    std::int64_t v = value.get_int64();
    if (std::in_range<Int>(v)) return static_cast<Int>(v);
  } else if (value.is_uint64()) {
    std::uint64_t v = value.get_uint64();
    if (std::in_range<Int>(v)) return static_cast<Int>(v);
  } else {
    return std::unexpected(invalid_type(describe(value), expected));
  }
  return std::unexpected(invalid_value(describe(value), expected));
}

}  // namespace

template <>
std::expected<std::uint32_t, std::string> decode_value<std::uint32_t>(const JsonText& value) {
  return decode_integer<std::uint32_t>(value, "u32");
}

template <>
std::expected<std::uint64_t, std::string> decode_value<std::uint64_t>(const JsonText& value) {
  return decode_integer<std::uint64_t>(value, "u64");
}

template <>
std::expected<std::int64_t, std::string> decode_value<std::int64_t>(const JsonText& value) {
  return decode_integer<std::int64_t>(value, "i64");
}

template <>
std::expected<double, std::string> decode_value<double>(const JsonText& text) {
  char first = text.first();
  if (first != '-' && (first < '0' || first > '9'))
    return std::unexpected(invalid_type(describe(text), "f64"));
  const boost::json::value value = LUMERIK_TRY(text.value());
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  return value.get_double();
}

template <>
std::expected<bool, std::string> decode_value<bool>(const JsonText& value) {
  if (value.first() == 't') return true;
  if (value.first() == 'f') return false;
  return std::unexpected(invalid_type(describe(value), "a boolean"));
}

template <>
std::expected<boost::json::value, std::string> decode_value<boost::json::value>(
    const JsonText& value) {
  return value.value();
}

}  // namespace lumerik::bridge
