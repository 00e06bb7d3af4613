#pragma once
// Block scanners for the bulk of large JSON bodies: runs of plain string bytes and runs of
// small integers in arrays. They look at 16 bytes at a time where the processor has SSE2 (every
// x86-64 processor does) and fall back to doing nothing special elsewhere; callers then go on
// byte by byte from where a scanner stopped, so the scanners only ever shorten the work.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumerik::bridge::json_scan {

// The first byte at or after p that a string reader must look at: a quote, a backslash, a
// control character or a byte of a multi-byte UTF-8 sequence. `end` when there is none.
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
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return end;
}

// p is at the first byte of an array element. Vouches for a run of elements that are JSON
// integers without sign, each followed by a comma ("12,0,255,"), and returns the start of the
// first element it did not vouch for (p itself when it vouched for none). The caller reads on
// from there with the full grammar, so the run may stop early for any reason.
inline const char* skip_integer_elements(const char* p, const char* end) {
#if defined(__SSE2__)
  const char* resume = p;
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(',');
  unsigned start_carry = 1;  // an element starts at the first byte of the next block
  unsigned zero_carry = 0;   // the last byte of the previous block is a '0' starting an element
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i d = _mm_sub_epi8(v, zero);
    auto digits =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
    auto commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())));
    unsigned other = ~(digits | commas) & 0xFFFF;
    unsigned valid = other ? (1u << __builtin_ctz(other)) - 1 : 0xFFFF;
    digits &= valid;
    commas &= valid;
    unsigned starts = ((commas << 1) | start_carry) & valid;
    // An empty element (",,"), a leading zero ("07"): the full grammar will report them.
    if ((starts & commas) != 0 || (starts & zeros & (digits >> 1)) != 0 ||
        (zero_carry && (digits & 1)))
      return resume;
    if (commas != 0) resume = p + (31 - __builtin_clz(commas)) + 1;
    if (valid != 0xFFFF) return resume;
    start_carry = (commas >> 15) & 1;
    zero_carry = ((starts & zeros) >> 15) & 1;
    p += 16;
  }
  return resume;
#else
  (void)end;
  return p;
#endif
}

// How many bytes of [p, end) equal c.
inline std::size_t count_byte(const char* p, const char* end, char c) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    n += static_cast<std::size_t>(
        __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)))));
    p += 16;
  }
#endif
  for (; p < end; ++p) n += (*p == c);
  return n;
}

}  // namespace lumerik::bridge::json_scan
