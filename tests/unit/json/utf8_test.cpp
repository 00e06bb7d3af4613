#include "json/utf8.h"

#include <gtest/gtest.h>

namespace lumerik::bridge {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

std::string replaced(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

TEST(RepairUtf8, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // valid 3 and 4 bytes
      {"\xE2\x82", R},                                                     // truncated at the end
      {"\xE2\x82x", replaced({R, "x"})},                                   // truncated inside
      {"\xC0\x80", replaced({R, R})},                // overlong lead never starts a character
      {"\xE0\x80\x80", replaced({R, R, R})},         // overlong three-byte form
      {"\xED\xA0\x80", replaced({R, R, R})},         // surrogate
      {"\xF4\x90\x80\x80", replaced({R, R, R, R})},  // above U+10FFFF
      {"\xF0\x9F\x98", R},
      {"\xFF", R},
      // The standard's worked example: a, F1 80 80, E1 80, C2, b, 80, c, 80, BF, d.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       replaced({"a", R, R, R, "b", R, "c", R, R, "d"})},
  };
  for (const auto& c : cases) EXPECT_EQ(repair_utf8(c.in), c.out) << c.in;
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(percent_decode("plugin%3Aevent%7Clisten"), "plugin:event|listen");
  EXPECT_EQ(percent_decode("%C3%a9"), "\xC3\xA9");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%%41"), "%zz%A");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

}  // namespace
}  // namespace lumerik::bridge
