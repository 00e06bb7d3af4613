#pragma once
// Turning arbitrary bytes into valid UTF-8, for names that arrive percent-encoded from a page.

#include <string>
#include <string_view>

namespace lumerik::bridge {

// Returns `bytes` with every ill-formed sequence replaced by U+FFFD. Each maximal subpart of an
// ill-formed sequence (the longest prefix that could still have begun a valid character) becomes
// one U+FFFD, so "\xE2\x82" gives one replacement and "\xC0\x80" gives two.
std::string repair_utf8(std::string_view bytes);

// Decodes every "%" followed by two hex digits; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace lumerik::bridge
