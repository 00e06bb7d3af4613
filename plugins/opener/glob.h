#pragma once
// The glob patterns of the opener's scope entries, matched against the whole text of a URL or
// path exactly as the page sent it: nothing is decoded, folded or normalised first.
//
//   *      any run of characters, "/" included, possibly empty
//   ?      any one character
//   [set]  one character of the set: single characters and ranges (a-z); "[!set]" is one
//          character outside the set; a "]" right after "[" or "[!" belongs to the set, and a
//          "-" first or last in the set stands for itself
//
// Every other character, the backslash included, matches itself only, case-sensitively.
// Characters are Unicode code points of the UTF-8 text; a byte that is not part of a
// well-formed sequence counts as one character of its own.
//
// The C library's fnmatch() is not used: the Windows runtime has none, and where it exists its
// meaning of "?" and of sets follows the process's locale and it treats "\" as an escape.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::plugins {

class Glob {
 public:
  // Fails on a "[" without its closing "]" and on a range whose ends are reversed (z-a).
  static std::expected<Glob, std::string> compile(std::string_view pattern);

  bool matches(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  enum class Kind : std::uint8_t { literal, any_one, any_run, set };
  struct Token {
    Kind kind;
    char32_t literal = 0;   // literal
    bool negated = false;   // set
    std::size_t begin = 0;  // set: its ranges are ranges_[begin, end)
    std::size_t end = 0;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::string pattern_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

}  // namespace lumerik::plugins
