#include "json/json_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "json/json_scan.h"

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LUMERIK_STRING_BLOCKS_SSSE3 1
#endif

namespace lumerik::bridge::json_string {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p, or -1.
int hex4(const char* p) {
  int a = hex_value(p[0]), b = hex_value(p[1]), c = hex_value(p[2]), d = hex_value(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// For the character after a backslash: the byte that a one-character escape stands for, 'u'
// for the start of \uXXXX, 0 for a character that may not follow a backslash.
struct EscapeTable {
  unsigned char byte[256]{};
  constexpr EscapeTable() {
    constexpr char pairs[][2] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'}, {'f', '\f'},
                                 {'n', '\n'}, {'r', '\r'},  {'t', '\t'}, {'u', 'u'}};
    for (const auto& pair : pairs)
      byte[static_cast<unsigned char>(pair[0])] = static_cast<unsigned char>(pair[1]);
  }
};
constexpr EscapeTable escape_table;

// The length of the well-formed escape at p (a backslash) that ends before `end`: 2 for a
// one-character escape, 6 for a \uXXXX outside the surrogates, 12 for a surrogate pair;
// 0 when there is none.
std::size_t escape_length(const char* p, const char* end) {
  if (end - p < 2) return 0;
  const unsigned char c = escape_table.byte[static_cast<unsigned char>(p[1])];
  if (c != 'u') return c != 0 ? 2 : 0;
  if (end - p < 6) return 0;
  const int unit = hex4(p + 2);
  if (unit < 0) return 0;
  if (unit < 0xD800 || unit > 0xDFFF) return 6;
  if (unit > 0xDBFF) return 0;  // a low surrogate without a high one
  if (end - p < 12 || p[6] != '\\' || p[7] != 'u') return 0;
  const int low = hex4(p + 8);
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  return 12;
}

// The length of one well-formed multi-byte UTF-8 sequence at p, by the table of well-formed
// sequences (no overlong forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8_sequence_length(const char* p, const char* end) {
  auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
  auto tail = [&](std::ptrdiff_t i) { return (byte(i) & 0xC0) == 0x80; };
  const std::ptrdiff_t left = end - p;
  const unsigned char b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && tail(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !tail(1) || !tail(2)) return 0;
    if (b0 == 0xE0 && byte(1) < 0xA0) return 0;
    if (b0 == 0xED && byte(1) > 0x9F) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
    if (b0 == 0xF0 && byte(1) < 0x90) return 0;
    if (b0 == 0xF4 && byte(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Bits 0 to n - 1 of a 64-bit mask (all of them for n of 64 and more).
inline std::uint64_t below(unsigned n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The scan for processors without SSSE3: the 16-byte skip of plain bytes, then one character
// at a time.
const char* scan_portable(const char* p, const char* end, bool& escaped) {
  escaped = false;
  for (;;) {
    p = json_scan::skip_plain_string_bytes(p, end);
    if (p == nullptr || p == end) return nullptr;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p;
    std::size_t length;
    if (c == '\\') {
      escaped = true;
      length = escape_length(p, end);
    } else if (c < 0x20) {
      return nullptr;
    } else if (c < 0x80) {
      length = 1;
    } else {
      length = utf8_sequence_length(p, end);
    }
    if (length == 0) return nullptr;
    p += length;
  }
}

#if defined(LUMERIK_STRING_BLOCKS_SSSE3)

// UTF-8 checked 16 bytes at a time without looking at single bytes: each byte is judged with
// the one before it by three table lookups (the high nibble of the byte before, its low nibble,
// the high nibble of the byte itself), whose results share a bit only where the pair is
// ill-formed; a second rule checks that the third and fourth bytes of longer sequences are
// continuation bytes exactly where a lead two or three bytes back asks for them. A block that
// ends inside a sequence is finished by the next block (or by the end of the string, which is
// an ASCII byte and so fails the sequence).
namespace utf8 {
constexpr std::uint8_t too_short = 1 << 0;  // a lead not followed by a continuation byte
constexpr std::uint8_t too_long = 1 << 1;   // a continuation byte after an ASCII byte
constexpr std::uint8_t overlong_3 = 1 << 2;
constexpr std::uint8_t too_large = 1 << 3;  // above U+10FFFF
constexpr std::uint8_t surrogate = 1 << 4;
constexpr std::uint8_t overlong_2 = 1 << 5;
constexpr std::uint8_t too_large_1000 = 1 << 6;
constexpr std::uint8_t overlong_4 = 1 << 6;
constexpr std::uint8_t two_conts = 1 << 7;  // two continuation bytes in a row
constexpr std::uint8_t carried = too_short | too_long | two_conts;

// `table` holds 16 values, first byte first.
__attribute__((target("ssse3"))) inline __m128i lookup(__m128i index, const std::uint8_t* table) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)), index);
}

// By the high nibble of the byte before: ASCII, continuation byte, leads C_, D_, E_, F_.
alignas(16) constexpr std::uint8_t byte_1_high[16] = {
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    too_long,
    two_conts,
    two_conts,
    two_conts,
    two_conts,
    too_short | overlong_2,
    too_short,
    too_short | overlong_3 | surrogate,
    too_short | too_large | too_large_1000 | overlong_4};
// By the low nibble of the byte before (which tells C0/C1, E0, ED, F0, F4 and F5.. apart).
alignas(16) constexpr std::uint8_t byte_1_low[16] = {
    carried | overlong_3 | overlong_2 | overlong_4,
    carried | overlong_2,
    carried,
    carried,
    carried | too_large,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000 | surrogate,
    carried | too_large | too_large_1000,
    carried | too_large | too_large_1000};
// By the high nibble of the byte itself: ASCII, continuation bytes 8_, 9_, A_/B_, leads.
alignas(16) constexpr std::uint8_t byte_2_high[16] = {
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_short,
    too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
    too_long | overlong_2 | two_conts | overlong_3 | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large,
    too_short,
    too_short,
    too_short,
    too_short};
// A lead in the last three bytes of a block whose sequence reaches past the block.
alignas(16) constexpr std::uint8_t incomplete_below[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

struct Checker {
  __m128i previous = _mm_setzero_si128();    // the block before, as ASCII at the start
  __m128i incomplete = _mm_setzero_si128();  // non-zero where that block ends in a sequence
  __m128i error = _mm_setzero_si128();       // non-zero once anything was ill-formed

  __attribute__((target("ssse3"))) inline void block(__m128i in) {
    if (_mm_movemask_epi8(in) == 0) {
      error = _mm_or_si128(error, incomplete);
      incomplete = _mm_setzero_si128();
    } else {
      const __m128i low_nibble = _mm_set1_epi8(0x0F);
      const __m128i prev1 = _mm_alignr_epi8(in, previous, 15);
      const __m128i special = _mm_and_si128(
          _mm_and_si128(lookup(_mm_and_si128(_mm_srli_epi16(prev1, 4), low_nibble), byte_1_high),
                        lookup(_mm_and_si128(prev1, low_nibble), byte_1_low)),
          lookup(_mm_and_si128(_mm_srli_epi16(in, 4), low_nibble), byte_2_high));
      const __m128i prev2 = _mm_alignr_epi8(in, previous, 14);
      const __m128i prev3 = _mm_alignr_epi8(in, previous, 13);
      // Only leads of three bytes (0xE0 and above) two back, or of four bytes (0xF0 and
      // above) three back, come out at 0x80 or above.
      const __m128i must_continue =
          _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80))),
                       _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80))));
      const __m128i must_continue_80 =
          _mm_and_si128(must_continue, _mm_set1_epi8(static_cast<char>(0x80)));
      error = _mm_or_si128(error, _mm_xor_si128(must_continue_80, special));
      incomplete =
          _mm_subs_epu8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(incomplete_below)));
    }
    previous = in;
  }

  __attribute__((target("ssse3"))) inline bool ok() const {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
  }
};
}  // namespace utf8

// For the characters after a backslash: a bit for each character that may follow one
// (" \ / b f n r t u), looked up by its high nibble and by its low nibble; the two results
// share a bit only for those characters.
alignas(16) constexpr std::uint8_t escape_char_high[16] = {0, 0, 1, 0, 0, 2, 4, 8,
                                                           0, 0, 0, 0, 0, 0, 0, 0};
alignas(16) constexpr std::uint8_t escape_char_low[16] = {0, 0, 1 | 4 | 8, 0, 8, 8, 4, 0,
                                                          0, 0, 0,         0, 2, 0, 4, 1};

// The characters that backslashes escape: a bit for each byte of the block that follows a
// backslash which is not itself escaped, found for the whole block at once by the parity of
// each run of backslashes. `carry` says whether the block's first byte is escaped (a run of
// odd length ended the block before) and is updated for the next block.
inline std::uint64_t escaped_characters(std::uint64_t backslashes, std::uint64_t& carry) {
  constexpr std::uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;
  if (backslashes == 0) {
    const std::uint64_t escaped = carry;
    carry = 0;
    return escaped;
  }
  const std::uint64_t starts = backslashes & ~carry;
  // Subtracting the run starts from the odd bits flips every bit of a run up to the byte after
  // it; which of the run's bits end up set says whether the run began on an even or odd bit.
  const std::uint64_t codes = (((starts << 1) | odd_bits) - starts) ^ odd_bits;
  const std::uint64_t escaped = codes ^ (backslashes | carry);
  carry = (codes & backslashes) >> 63;
  return escaped;
}

// The \u escape at `at` (its backslash), in order among those of a string: four hexadecimal
// digits, and surrogates in pairs. `low_surrogate` is where the low half of a pair must begin
// once its high half has been seen, else nullptr.
inline bool check_unicode_escape(const char* at, const char* end, const char*& low_surrogate) {
  const int unit = end - at >= 6 ? hex4(at + 2) : -1;
  if (unit < 0) return false;
  if (at == low_surrogate) {
    low_surrogate = nullptr;
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }
  if (low_surrogate != nullptr) return false;  // a high surrogate not followed by a low one
  if (unit >= 0xD800 && unit <= 0xDBFF) low_surrogate = at + 6;
  return unit < 0xDC00 || unit > 0xDFFF;  // a low surrogate without a high one
}

// 64 bytes at a time: one pass finds the quotes, backslashes, control characters and escaped
// characters of the block as bit masks and checks its UTF-8 as a whole, without a branch for
// each escape; only \u escapes are looked at one by one (their digits and surrogate pairs).
// The last block before `end` is scanned from a copy padded with quotes, which count as the
// string's end only if no real quote comes first.
__attribute__((target("ssse3"))) const char* scan_ssse3(const char* p, const char* end,
                                                        bool& escaped) {
  escaped = false;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i letter_u = _mm_set1_epi8('u');
  const __m128i escape_high = _mm_load_si128(reinterpret_cast<const __m128i*>(escape_char_high));
  const __m128i escape_low = _mm_load_si128(reinterpret_cast<const __m128i*>(escape_char_low));
  utf8::Checker checker;
  std::uint64_t carry = 0;
  const char* low_surrogate = nullptr;  // see check_unicode_escape
  alignas(16) char padded[64];
  for (;;) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const char* block = p;
    if (left < 64) {
      std::memset(padded, '"', sizeof padded);
      std::memcpy(padded, p, left);
      block = padded;
    }
    __m128i v[4];
    std::uint64_t quotes = 0, backslashes = 0, controls = 0;
    // The 16 bits of a comparison's movemask, in place for quarter i.
    auto bits = [](int mask, int i) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(mask)) << (16 * i);
    };
    for (int i = 0; i < 4; ++i) {
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
      quotes |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], quote)), i);
      backslashes |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], backslash)), i);
      controls |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v[i], last_control), v[i])),
                       i);  // <= 0x1F
    }
    const std::uint64_t escapes = escaped_characters(backslashes, carry);
    quotes &= ~escapes;
    const unsigned close = quotes != 0 ? static_cast<unsigned>(__builtin_ctzll(quotes)) : 64;
    const std::uint64_t inside = below(close);
    if ((controls & inside) != 0) return nullptr;
    if ((escapes & inside) != 0) {
      escaped = true;
      std::uint64_t allowed = 0, u = 0;
      for (int i = 0; i < 4; ++i) {
        const __m128i high =
            _mm_shuffle_epi8(escape_high, _mm_and_si128(_mm_srli_epi16(v[i], 4), low_nibble));
        const __m128i low = _mm_shuffle_epi8(escape_low, _mm_and_si128(v[i], low_nibble));
        allowed |=
            ~bits(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(high, low), _mm_setzero_si128())),
                  i) &
            (std::uint64_t{0xFFFF} << (16 * i));
        u |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], letter_u)), i);
      }
      if ((escapes & inside & ~allowed) != 0) return nullptr;
      for (u &= escapes & inside; u != 0; u &= u - 1) {
        if (!check_unicode_escape(p + __builtin_ctzll(u) - 1, end, low_surrogate)) return nullptr;
      }
    }
    // A high surrogate must be followed at once by the low one's escape: one still awaited
    // when the string ends, or whose \u should have come in this block, was not.
    if (low_surrogate != nullptr && (close < 64 || low_surrogate + 1 - p < 64)) return nullptr;
    if (close < 64) {
      if (close >= left) return nullptr;  // a quote of the padding: no closing quote
      // The bytes from the quote on are not the string's: check the UTF-8 as if they were
      // ASCII (the quote itself ends any sequence before it).
      const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      for (unsigned i = 0; i * 16 <= close; ++i) {
        const __m128i keep =
            _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(close - 16 * i)));
        checker.block(close - 16 * i >= 16 ? v[i] : _mm_and_si128(v[i], keep));
      }
      return checker.ok() ? p + close : nullptr;
    }
    for (int i = 0; i < 4; ++i) checker.block(v[i]);
    if (left <= 64) return nullptr;
    p += 64;
  }
}

// The same 64 bytes as two 32-byte halves, for processors with AVX2.
namespace utf8 {
struct Checker32 {
  __m256i previous, incomplete, error;

  __attribute__((target("avx2"))) Checker32()
      : previous(_mm256_setzero_si256()), incomplete(previous), error(previous) {}

  __attribute__((target("avx2"))) static __m256i table(const std::uint8_t* values) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(values)));
  }

  __attribute__((target("avx2"))) inline void block(__m256i in) {
    if (_mm256_movemask_epi8(in) == 0) {
      error = _mm256_or_si256(error, incomplete);
      incomplete = _mm256_setzero_si256();
    } else {
      const __m256i low_nibble = _mm256_set1_epi8(0x0F);
      // The 16 bytes before each half: the previous block's last half, this block's first.
      const __m256i before = _mm256_permute2x128_si256(previous, in, 0x21);
      const __m256i prev1 = _mm256_alignr_epi8(in, before, 15);
      const __m256i special = _mm256_and_si256(
          _mm256_and_si256(
              _mm256_shuffle_epi8(table(byte_1_high),
                                  _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble)),
              _mm256_shuffle_epi8(table(byte_1_low), _mm256_and_si256(prev1, low_nibble))),
          _mm256_shuffle_epi8(table(byte_2_high),
                              _mm256_and_si256(_mm256_srli_epi16(in, 4), low_nibble)));
      const __m256i prev2 = _mm256_alignr_epi8(in, before, 14);
      const __m256i prev3 = _mm256_alignr_epi8(in, before, 13);
      const __m256i must_continue = _mm256_or_si256(
          _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
          _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))));
      const __m256i must_continue_80 =
          _mm256_and_si256(must_continue, _mm256_set1_epi8(static_cast<char>(0x80)));
      error = _mm256_or_si256(error, _mm256_xor_si256(must_continue_80, special));
      incomplete = _mm256_subs_epu8(
          in,
          _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                           static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1)));
    }
    previous = in;
  }

  __attribute__((target("avx2"))) inline bool ok() const {
    return _mm256_testz_si256(error, error) != 0;
  }
};
}  // namespace utf8

__attribute__((target("avx2"))) const char* scan_avx2(const char* p, const char* end,
                                                      bool& escaped) {
  escaped = false;
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i letter_u = _mm256_set1_epi8('u');
  const __m256i escape_high = utf8::Checker32::table(escape_char_high);
  const __m256i escape_low = utf8::Checker32::table(escape_char_low);
  utf8::Checker32 checker;
  std::uint64_t carry = 0;
  const char* low_surrogate = nullptr;
  alignas(32) char padded[64];
  for (;;) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const char* block = p;
    if (left < 64) {
      std::memset(padded, '"', sizeof padded);
      std::memcpy(padded, p, left);
      block = padded;
    }
    __m256i v[2];
    std::uint64_t quotes = 0, backslashes = 0, controls = 0;
    // The 32 bits of a comparison's movemask, in place for half i.
    auto bits = [](int mask, int i) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)) << (32 * i);
    };
    for (int i = 0; i < 2; ++i) {
      v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
      quotes |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[i], quote)), i);
      backslashes |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[i], backslash)), i);
      controls |= bits(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v[i], last_control), v[i])), i);
    }
    const std::uint64_t escapes = escaped_characters(backslashes, carry);
    quotes &= ~escapes;
    const unsigned close = quotes != 0 ? static_cast<unsigned>(__builtin_ctzll(quotes)) : 64;
    const std::uint64_t inside = below(close);
    if ((controls & inside) != 0) return nullptr;
    if ((escapes & inside) != 0) {
      escaped = true;
      std::uint64_t allowed = 0, u = 0;
      for (int i = 0; i < 2; ++i) {
        const __m256i high = _mm256_shuffle_epi8(
            escape_high, _mm256_and_si256(_mm256_srli_epi16(v[i], 4), low_nibble));
        const __m256i low = _mm256_shuffle_epi8(escape_low, _mm256_and_si256(v[i], low_nibble));
        allowed |= ~bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(high, low),
                                                                _mm256_setzero_si256())),
                         i) &
                   (std::uint64_t{0xFFFFFFFF} << (32 * i));
        u |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[i], letter_u)), i);
      }
      if ((escapes & inside & ~allowed) != 0) return nullptr;
      for (u &= escapes & inside; u != 0; u &= u - 1) {
        if (!check_unicode_escape(p + __builtin_ctzll(u) - 1, end, low_surrogate)) return nullptr;
      }
    }
    if (low_surrogate != nullptr && (close < 64 || low_surrogate + 1 - p < 64)) return nullptr;
    if (close < 64) {
      if (close >= left) return nullptr;
      const __m256i index =
          _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
      for (unsigned i = 0; i * 32 <= close; ++i) {
        const __m256i keep =
            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(close - 32 * i)), index);
        checker.block(close - 32 * i >= 32 ? v[i] : _mm256_and_si256(v[i], keep));
      }
      return checker.ok() ? p + close : nullptr;
    }
    checker.block(v[0]);
    checker.block(v[1]);
    if (left <= 64) return nullptr;
    p += 64;
  }
}

#endif

// Writes cp as UTF-8 at out, advancing it.
void put_utf8(char*& out, unsigned cp) {
  auto put = [&](unsigned byte) { *out++ = static_cast<char>(byte); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// Resolves the valid escape at p (a backslash) to out, which has room for 4 bytes; returns
// the position after it.
const char* resolve_escape(const char* p, char*& out) {
  const unsigned char c = escape_table.byte[static_cast<unsigned char>(p[1])];
  if (c != 'u') {
    *out++ = static_cast<char>(c);
    return p + 2;
  }
  auto cp = static_cast<unsigned>(hex4(p + 2));
  p += 6;
  if (cp >= 0xD800 && cp <= 0xDBFF) {  // a pair, as validated
    const auto low = static_cast<unsigned>(hex4(p + 2));
    p += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  put_utf8(out, cp);
  return p;
}

}  // namespace

Blocks best_blocks() {
#if defined(LUMERIK_STRING_BLOCKS_SSSE3)
  static const Blocks best = __builtin_cpu_supports("avx2")    ? Blocks::avx2
                             : __builtin_cpu_supports("ssse3") ? Blocks::ssse3
                                                               : Blocks::none;
  return best;
#else
  return Blocks::none;
#endif
}

const char* scan(const char* p, const char* end, bool& escaped, Blocks blocks) {
#if defined(LUMERIK_STRING_BLOCKS_SSSE3)
  if (blocks == Blocks::avx2) return scan_avx2(p, end, escaped);
  if (blocks == Blocks::ssse3) return scan_ssse3(p, end, escaped);
#endif
  (void)blocks;
  return scan_portable(p, end, escaped);
}

const char* scan(const char* p, const char* end, bool& escaped) {
  static const Blocks best = best_blocks();
  return scan(p, end, escaped, best);
}

const char* unescape(const char* p, const char* end, const char* doc_end, char*& out,
                     char* out_end) {
  char* o = out;
#if defined(__SSE2__)
  // 64 bytes at a time: the backslashes of the block are found at once, then the runs between
  // them are copied 32 or 64 bytes at a time (what lies beyond a run is overwritten by what
  // follows it), so no step waits for the position that the one before reached. An escape may
  // reach up to 11 bytes into the next block, whose copy then starts after it. Each block may
  // read and write up to 128 bytes ahead.
  const __m128i backslash = _mm_set1_epi8('\\');
  auto copy = [](char* to, const char* from, std::size_t length) {
    auto move16 = [&](int at) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    };
    move16(0);
    move16(16);
    if (length > 32) {
      move16(32);
      move16(48);
    }
  };
  std::size_t covered = 0;
  while (end - p > 0 && doc_end - p >= 128 && out_end - o >= 128) {
    const std::size_t block = std::min<std::size_t>(64, static_cast<std::size_t>(end - p));
    std::uint64_t backslashes = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      backslashes |= static_cast<std::uint64_t>(
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash))))
                     << (16 * i);
    }
    backslashes &= below(static_cast<unsigned>(block));
    std::size_t at = covered;
    backslashes &= ~below(static_cast<unsigned>(at));
    while (backslashes != 0) {
      const auto escape = static_cast<std::size_t>(__builtin_ctzll(backslashes));
      copy(o, p + at, escape - at);
      o += escape - at;
      const char escaped = p[escape + 1];
      if (escaped != 'u') {
        *o++ = static_cast<char>(escape_table.byte[static_cast<unsigned char>(escaped)]);
        at = escape + 2;
        // This backslash and, for an escaped backslash, the next one.
        backslashes &= ~(std::uint64_t{3} << escape);
        continue;
      }
      at = static_cast<std::size_t>(resolve_escape(p + escape, o) - p);
      backslashes &= ~below(static_cast<unsigned>(at));
    }
    if (at < block) {
      copy(o, p + at, block - at);
      o += block - at;
      at = block;
    }
    covered = at - block;
    p += block;
  }
  p += covered;
#endif
  // Near the end of the document or of the output: one byte at a time.
  while (p != end) {
    if (*p == '\\') {
      char bytes[4];
      char* resolved = bytes;
      const char* next = resolve_escape(p, resolved);
      if (out_end - o < resolved - bytes) break;
      std::memcpy(o, bytes, static_cast<std::size_t>(resolved - bytes));
      o += resolved - bytes;
      p = next;
    } else {
      if (o == out_end) break;
      *o++ = *p++;
    }
  }
  out = o;
  return p;
}

}  // namespace lumerik::bridge::json_string
