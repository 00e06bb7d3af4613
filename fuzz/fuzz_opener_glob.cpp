// The opener's glob matcher against a plain reference: both texts decoded by the table of
// well-formed UTF-8 sequences (every other byte one character of its own, so an overlong or
// surrogate form never equals the character it spells), then matched by trying every split
// that a star can take. The first input byte gives the pattern's length; the rest is the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugins/opener/glob.h"

namespace {

using lumerik::fuzz::check;

constexpr char32_t stray = 0x110000;  // a stray byte b reads as stray + b

// Length of the well-formed sequence at text[i] (Unicode's table of well-formed byte
// sequences), or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) -> int {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : -1;
  };
  auto in = [](int b, int low, int high) { return b >= low && b <= high; };
  const int b0 = at(0);
  if (b0 < 0x80) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
  int low = 0x80, high = 0xBF;
  if (b0 == 0xE0) low = 0xA0;
  if (b0 == 0xED) high = 0x9F;
  if (b0 == 0xF0) low = 0x90;
  if (b0 == 0xF4) high = 0x8F;
  if (in(b0, 0xE0, 0xEF)) return in(at(1), low, high) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  if (in(b0, 0xF0, 0xF4))
    return in(at(1), low, high) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i);
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (n == 0) {
      out.push_back(stray + b0);
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b0 : b0 & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

struct Token {
  enum Kind { literal, one, run, set } kind = literal;
  char32_t c = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges = {};
};

// nullopt-like: false when the pattern does not compile.
bool tokens_of(const std::u32string& p, std::vector<Token>& tokens) {
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == U'*') {
      tokens.push_back({Token::run});
      ++i;
    } else if (p[i] == U'?') {
      tokens.push_back({Token::one});
      ++i;
    } else if (p[i] == U'[') {
      Token t{Token::set};
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == U'!') t.negated = true, ++j;
      const std::size_t first = j;
      for (; j < p.size() && (p[j] != U']' || j == first);) {
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          if (p[j + 2] < p[j]) return false;
          t.ranges.push_back({p[j], p[j + 2]});
          j += 3;
        } else {
          t.ranges.push_back({p[j], p[j]});
          ++j;
        }
      }
      if (j >= p.size()) return false;
      tokens.push_back(t);
      i = j + 1;
    } else {
      tokens.push_back({Token::literal, p[i]});
      ++i;
    }
  }
  return true;
}

bool one_matches(const Token& t, char32_t c) {
  if (t.kind == Token::one) return true;
  if (t.kind == Token::literal) return t.c == c;
  bool in = false;
  for (auto [low, high] : t.ranges) in = in || (low <= c && c <= high);
  return in != t.negated;
}

// Every split tried, remembered by position: tokens[p..] against text[i..].
bool reference_matches(const std::vector<Token>& tokens, const std::u32string& text) {
  const std::size_t rows = tokens.size() + 1, cols = text.size() + 1;
  std::vector<char> can(rows * cols, 0);
  can[tokens.size() * cols + text.size()] = 1;
  for (std::size_t p = tokens.size(); p-- > 0;) {
    for (std::size_t i = cols; i-- > 0;) {
      bool ok = false;
      if (tokens[p].kind == Token::run)
        ok = can[(p + 1) * cols + i] || (i < text.size() && can[p * cols + i + 1]);
      else
        ok = i < text.size() && one_matches(tokens[p], text[i]) && can[(p + 1) * cols + i + 1];
      can[p * cols + i] = ok;
    }
  }
  return can[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pattern_size = std::min<std::size_t>(data[0] % 48, size - 1);
  const std::string_view pattern(reinterpret_cast<const char*>(data) + 1, pattern_size);
  std::string_view text(reinterpret_cast<const char*>(data) + 1 + pattern_size,
                        size - 1 - pattern_size);
  if (text.size() > 512) text = text.substr(0, 512);

  auto glob = lumerik::plugins::Glob::compile(pattern);
  std::vector<Token> tokens;
  const bool compiles = tokens_of(decode(pattern), tokens);
  check(glob.has_value() == compiles, "compiles differently from the reference");
  if (!glob) return 0;
  check(glob->matches(text) == reference_matches(tokens, decode(text)),
        "matches differently from the reference");
  // A pattern without special characters matches exactly its own text.
  if (pattern.find_first_of("*?[") == std::string_view::npos)
    check(glob->matches(text) == (text == pattern), "a plain pattern is not an exact match");
  return 0;
}
