#pragma once
// Block scanners for the bulk of large JSON bodies and file texts: runs of plain string bytes
// (their UTF-8 checked on the way), runs of small integers in arrays.
// They look at 16 bytes at a time where the processor has SSE2 (every x86-64 processor does)
// and fall back to doing nothing special elsewhere; callers then go on byte by byte from where
// a scanner stopped, so the scanners only ever shorten the work.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace lumerik::bridge::json_scan {

#if defined(__SSE2__)
// How many of the 16 bytes v (loaded from p) form a run of whole, well-formed UTF-8 sequences
// from the block's start, or -1 when the run holds an ill-formed one. `high` has a bit for
// each byte with the high bit set (not 0). The run ends at the first byte marked in `stop`
// (a sequence may not reach into it), else at the block's end, or before a sequence that
// the block cuts off, which the next block then starts with.
inline int utf8_block_run(const char* p, __m128i v, unsigned high, unsigned stop) {
  auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  auto above = [&](int byte) {  // bytes above `byte`, among those with the high bit set
    return mask(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(byte)))) & high;
  };
  // As signed bytes, continuation bytes 0x80..0xBF are exactly those below -64 (0xC0).
  const unsigned cont = mask(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0))));
  const unsigned lead = high & ~cont;
  const unsigned three = above(0xDF), four = above(0xEF);
  unsigned limit = stop ? (stop & (0u - stop)) - 1 : 0xFFFF;  // the bytes that may be vouched
  int run = stop ? __builtin_ctz(stop) : 16;
  if (stop == 0 && ((lead << 1 | three << 2 | four << 3) >> 16) != 0) {
    run = 31 - __builtin_clz(lead);  // the last lead starts a sequence the block cuts off
    limit = (1u << run) - 1;
  }
  const unsigned expected = (lead & limit) << 1 | (three & limit) << 2 | (four & limit) << 3;
  const unsigned bad_lead = (lead & ~above(0xC1)) | above(0xF4);
  if (expected != (cont & limit) || (bad_lead & limit) != 0) return -1;
  // Leads whose second byte has a narrower range: E0 (no overlong form), ED (no surrogate),
  // F0 (no overlong form), F4 (nothing above U+10FFFF). Their sequences lie within the run.
  unsigned narrow =
      mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)))),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xF4)))))) &
      limit;
  for (; narrow != 0; narrow &= narrow - 1) {
    const int i = __builtin_ctz(narrow);
    const auto b0 = static_cast<unsigned char>(p[i]), b1 = static_cast<unsigned char>(p[i + 1]);
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 > 0x8F))
      return -1;
  }
  return run;
}
#endif

// The first byte at or after p that a string reader must look at by itself: a quote, a
// backslash, a control character, or any byte within the last 16 before `end` that is not
// plain ASCII. Every UTF-8 sequence before it is whole and well-formed; nullptr when one is
// not (the string is then invalid).
inline const char* skip_plain_string_bytes(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes, control characters and bytes of 0x80 and above are both below 0x20.
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(special)) & ~high;
    if ((stop | high) == 0) {
      p += 16;
      continue;
    }
    // Nothing to check before the stop: leave the rest of the block to the next call.
    if (stop != 0 && (high & ((stop & (0u - stop)) - 1)) == 0) return p + __builtin_ctz(stop);
    const int run = utf8_block_run(p, v, high, stop);
    if (run < 0) return nullptr;
    p += run;
    if (stop != 0) return p;
  }
#endif
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return end;
}

// The first byte at or after p whose UTF-8 a reader must still check by itself: a byte within
// the last 16 before `end` that is not ASCII, or `end`. Every sequence before it is whole and
// well-formed; nullptr when one is not.
inline const char* skip_valid_utf8(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      p += 16;
      continue;
    }
    const int run = utf8_block_run(p, v, high, 0);
    if (run < 0) return nullptr;
    p += run;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LUMERIK_SCAN_AVX2 1
#endif

// The ways skip_integer_elements and count_byte can look at the text: SSE2 (16 bytes at a
// time, every x86-64 processor) or AVX2 (32 bytes at a time), where the build has them; none
// looks at one byte at a time (and vouches for no integer elements).
enum class Blocks { none, sse2, avx2 };

// The best way that the processor has.
inline Blocks best_blocks() {
#if defined(LUMERIK_SCAN_AVX2)
  static const Blocks best = __builtin_cpu_supports("avx2") ? Blocks::avx2 : Blocks::sse2;
  return best;
#elif defined(__SSE2__)
  return Blocks::sse2;
#else
  return Blocks::none;
#endif
}

// The bits of one block of skip_integer_elements: the elements that start in it and whether
// any is empty (",,") or has a leading zero ("07"), which the full grammar will report. The
// carries tell the next block whether an element starts at its first byte and whether the
// last byte of this one is a '0' that starts an element.
template <class Mask>
inline bool integer_block_ok(Mask digits, Mask commas, Mask zeros, Mask& start_carry,
                             Mask& zero_carry) {
  constexpr int last = 8 * sizeof(Mask) - 1;
  const Mask starts = static_cast<Mask>((commas << 1) | start_carry);
  if ((starts & commas) != 0 || (starts & zeros & (digits >> 1)) != 0 ||
      (zero_carry && (digits & 1)))
    return false;
  start_carry = (commas >> last) & 1;
  zero_carry = ((starts & zeros) >> last) & 1;
  return true;
}

#if defined(LUMERIK_SCAN_AVX2)
__attribute__((target("avx2,popcnt"))) inline const char* skip_integer_elements_avx2(
    const char* p, const char* end, std::size_t& elements) {
  const char* resume = p;
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i comma = _mm256_set1_epi8(',');
  std::uint32_t start_carry = 1, zero_carry = 0;
  while (end - p >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i d = _mm256_sub_epi8(v, zero);
    auto digits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d)));
    auto commas = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, comma)));
    auto zeros = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(d, _mm256_setzero_si256())));
    std::uint32_t other = ~(digits | commas);
    std::uint32_t valid = other ? (1u << __builtin_ctz(other)) - 1 : 0xFFFFFFFFu;
    if (!integer_block_ok(digits & valid, commas & valid, zeros & valid, start_carry, zero_carry))
      return resume;
    if ((commas & valid) != 0) resume = p + (31 - __builtin_clz(commas & valid)) + 1;
    elements += static_cast<std::size_t>(__builtin_popcount(commas & valid));
    if (valid != 0xFFFFFFFFu) return resume;
    p += 32;
  }
  return resume;
}
#endif

// p is at the first byte of an array element. Vouches for a run of elements that are JSON
// integers without sign, each followed by a comma ("12,0,255,"), and returns the start of the
// first element it did not vouch for (p itself when it vouched for none); adds the elements it
// vouched for to `elements`. The caller reads on from there with the full grammar, so the run
// may stop early for any reason (and each way stops at its own places).
inline const char* skip_integer_elements(const char* p, const char* end, Blocks blocks,
                                         std::size_t& elements) {
#if defined(LUMERIK_SCAN_AVX2)
  if (blocks == Blocks::avx2) return skip_integer_elements_avx2(p, end, elements);
#endif
#if defined(__SSE2__)
  if (blocks == Blocks::none) return p;
  const char* resume = p;
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(',');
  std::uint16_t start_carry = 1;  // an element starts at the first byte of the next block
  std::uint16_t zero_carry = 0;   // the last byte of the previous block is a '0' starting one
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i d = _mm_sub_epi8(v, zero);
    auto digits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
    auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())));
    unsigned other = ~(digits | commas) & 0xFFFF;
    unsigned valid = other ? (1u << __builtin_ctz(other)) - 1 : 0xFFFF;
    if (!integer_block_ok(static_cast<std::uint16_t>(digits & valid),
                          static_cast<std::uint16_t>(commas & valid),
                          static_cast<std::uint16_t>(zeros & valid), start_carry, zero_carry))
      return resume;
    if ((commas & valid) != 0) resume = p + (31 - __builtin_clz(commas & valid)) + 1;
    // Counted apart from the other bits: SSE2 alone has no population count.
    for (unsigned c = commas & valid; c != 0; c &= c - 1) ++elements;
    if (valid != 0xFFFF) return resume;
    p += 16;
  }
  return resume;
#else
  (void)end;
  (void)blocks;
  (void)elements;
  return p;
#endif
}

inline const char* skip_integer_elements(const char* p, const char* end, std::size_t& elements) {
  static const Blocks best = best_blocks();
  return skip_integer_elements(p, end, best, elements);
}

#if defined(LUMERIK_SCAN_AVX2)
__attribute__((target("avx2"))) inline std::size_t count_byte_avx2(const char*& p, const char* end,
                                                                   char c) {
  std::size_t n = 0;
  const __m256i wanted = _mm256_set1_epi8(c);
  while (end - p >= 32) {
    // Per-lane counters (a match subtracts -1), summed before they can overflow.
    __m256i lanes = _mm256_setzero_si256();
    for (int i = 0; i < 255 && end - p >= 32; ++i, p += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(v, wanted));
    }
    __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    n += static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
  }
  return n;
}
#endif

// How many bytes of [p, end) equal c.
inline std::size_t count_byte(const char* p, const char* end, char c, Blocks blocks) {
  std::size_t n = 0;
#if defined(LUMERIK_SCAN_AVX2)
  if (blocks == Blocks::avx2) n += count_byte_avx2(p, end, c);
#endif
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  while (blocks != Blocks::none && end - p >= 16) {
    // Per-lane counters (a match subtracts -1), summed before they can overflow.
    __m128i lanes = _mm_setzero_si128();
    for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, wanted));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  (void)blocks;
  for (; p < end; ++p) n += (*p == c);
  return n;
}

inline std::size_t count_byte(const char* p, const char* end, char c) {
  static const Blocks best = best_blocks();
  return count_byte(p, end, c, best);
}

}  // namespace lumerik::bridge::json_scan
