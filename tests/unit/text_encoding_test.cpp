#include <gtest/gtest.h>

#include <string>

#include "commands/unicode.h"

namespace lumerik::commands {
namespace {

TEST(Utf8, StrictValidation) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {std::string("plain ascii with a NUL \0 inside", 31), true},
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},
      {"\xEF\xBB\xBF"
       "byte-order mark",
       true},
      {"\x80", false},              // continuation without a lead
      {"\xC0\xAF", false},          // overlong '/'
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xED\xA0\x80", false},      // a surrogate, U+D800
      {"\xED\xBF\xBF", false},      // U+DFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"12345678\xE2\x82", false},  // cut short after the eight-byte fast path
      {"\xE2\x82\xACx\xE2", false},
      {"\xC3\x28", false},  // lead followed by a non-continuation
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
  // Long texts are checked 16 bytes at a time: the same verdict at every offset of a block,
  // and with a sequence cut by the block's end.
  for (const auto& [bytes, valid] : cases) {
    for (std::size_t at = 0; at < 34; ++at) {
      for (std::size_t after : {0, 1, 2, 3, 15, 16, 17}) {
        const std::string text = std::string(at, 'a') + bytes + std::string(after, 'b') + bytes;
        EXPECT_EQ(is_valid_utf8(text), valid) << at << " " << after << " " << bytes;
      }
    }
  }
}

TEST(Utf16, RoundTripAndUnpairedSurrogates) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x96";
  const std::u16string wide = utf8_to_utf16(text);
  EXPECT_EQ(wide, u"a\u00E9\u20AC\U0001F4D6");
  EXPECT_EQ(utf16_to_utf8(wide), text);
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00), u'a'}), std::nullopt);
  EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83D), u'a'}), std::nullopt);
  EXPECT_EQ(utf8_to_utf16("\xFF"
                          "a"),
            u"\uFFFDa");
}

}  // namespace
}  // namespace lumerik::commands
