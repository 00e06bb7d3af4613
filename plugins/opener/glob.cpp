#include "plugins/opener/glob.h"

namespace lumerik::plugins {
namespace {

// A byte outside any well-formed sequence, lifted above the Unicode range so that it equals
// only the same stray byte.
constexpr char32_t stray_byte = 0x110000;

// Reads the character at `text[i]` and advances `i` past it.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, min = 0x10000;
  }
  if (length != 0 && i + length <= text.size()) {
    bool continuation = true;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) continuation = false;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (continuation && c >= min && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
      i += length;
      return c;
    }
  }
  ++i;
  return stray_byte + lead;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_char(text, i));
  return out;
}

}  // namespace

std::expected<Glob, std::string> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  const std::u32string p = decode(pattern);
  for (std::size_t i = 0; i < p.size();) {
    const char32_t c = p[i];
    if (c == U'*') {
      // A run of stars is one star; the matcher then back-tracks to one point only.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Kind::any_run)
        glob.tokens_.push_back({Kind::any_run});
      ++i;
    } else if (c == U'?') {
      glob.tokens_.push_back({Kind::any_one});
      ++i;
    } else if (c == U'[') {
      Token set{Kind::set};
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == U'!') {
        set.negated = true;
        ++j;
      }
      set.begin = glob.ranges_.size();
      const std::size_t first = j;
      while (j < p.size() && (p[j] != U']' || j == first)) {
        char32_t low = p[j];
        char32_t high = low;
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          high = p[j + 2];
          if (high < low) {
            return std::unexpected("invalid range in character set of pattern `" + glob.pattern_ +
                                   "`");
          }
          j += 3;
        } else {
          ++j;
        }
        glob.ranges_.push_back({low, high});
      }
      if (j >= p.size()) {
        return std::unexpected("unclosed character set in pattern `" + glob.pattern_ + "`");
      }
      set.end = glob.ranges_.size();
      glob.tokens_.push_back(set);
      i = j + 1;
    } else {
      glob.tokens_.push_back({Kind::literal, c});
      ++i;
    }
  }
  return glob;
}

bool Glob::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Kind::literal:
      return token.literal == c;
    case Kind::any_one:
      return true;
    case Kind::set: {
      bool in = false;
      for (std::size_t r = token.begin; r < token.end && !in; ++r)
        in = ranges_[r].first <= c && c <= ranges_[r].last;
      return in != token.negated;
    }
    case Kind::any_run:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view text) const {
  const std::u32string t = decode(text);
  // Greedy match with one back-track point, the last star seen: when the tokens after it fail,
  // the star takes one more character. Linear in the product of the two lengths at worst.
  std::size_t p = 0, i = 0;
  std::size_t star = tokens_.size(), resume = 0;
  while (i < t.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Kind::any_run) {
      star = p++;
      resume = i;
    } else if (p < tokens_.size() && token_matches(tokens_[p], t[i])) {
      ++p;
      ++i;
    } else if (star != tokens_.size()) {
      p = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Kind::any_run) ++p;
  return p == tokens_.size();
}

}  // namespace lumerik::plugins
