#include "json/json_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <limits>
#include <string>
#include <vector>

namespace lumerik::bridge {
namespace {

using namespace std::string_literals;

TEST(JsonWrite, StringEscapesOnlyQuotesBackslashesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"C:\\Users\\a \"b\"", R"("C:\\Users\\a \"b\"")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x00\x01\x0b\x1f"s, R"("\u0000\u0001\u000b\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"a long run of plain text that spans blocks\" then \x1a here",
       R"("a long run of plain text that spans blocks\" then \u001a here")"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(json_string(text), expected);
    EXPECT_EQ(boost::json::parse(json_string(text)).as_string(), text);
  }
  std::string out = "x";
  append_json_string(out, "y");
  EXPECT_EQ(out, "x\"y\"");
}

// The writer sizes its output from a count of the escapes taken 16 bytes at a time: every
// ASCII character, at every position in and across those blocks, after a prefix.
TEST(JsonWrite, LongStringsWithEscapesEverywhere) {
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
  for (std::size_t offset = 0; offset < 17; ++offset) {
    const std::string text = std::string(offset, 'a') + ascii + ascii;
    std::string out = "prefix";
    append_json_string(out, text);
    ASSERT_EQ(out.substr(0, 6), "prefix");
    EXPECT_EQ(boost::json::parse(out.substr(6)).as_string(), text);
  }
}

TEST(JsonWrite, ByteArrays) {
  EXPECT_EQ(json_byte_array(""), "[]");
  EXPECT_EQ(json_byte_array("\x00"s), "[0]");
  EXPECT_EQ(json_byte_array("\x00\x09\x0a\x63\x64\xff"s), "[0,9,10,99,100,255]");
  // Every value, and every mix of one, two and three digits among four neighbours (the
  // writers turn groups of four values into text, 16 bytes at a time), at every length around
  // those blocks and the 16-byte blocks of the size count, after a prefix, in each way.
  std::string mixed;
  for (int b = 0; b < 256; ++b) mixed += static_cast<char>(b);
  for (unsigned pattern = 0; pattern < 81; ++pattern)
    for (unsigned i = 0, d = pattern; i < 4; ++i, d /= 3)
      mixed += static_cast<char>((d % 3 == 0 ? 7 : d % 3 == 1 ? 42 : 231) + i);
  std::vector<std::size_t> lengths = {255, 256, 257, mixed.size()};
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (auto way : {ByteTextBlocks::none, ByteTextBlocks::ssse3}) {
    if (way > best_byte_text_blocks()) continue;
    for (std::size_t n : lengths) {
      for (std::size_t start : {std::size_t{0}, std::size_t{200}, mixed.size() - n}) {
        std::string bytes = mixed.substr(std::min(start, mixed.size() - n), n);
        std::string text = "[";
        for (unsigned char b : bytes) text += std::to_string(b) + ",";
        if (n != 0) text.pop_back();
        text += ']';
        std::string out = "prefix";
        append_json_byte_array(out, bytes, way);
        ASSERT_EQ(out, "prefix" + text) << static_cast<int>(way) << " " << n << " " << start;
      }
    }
  }
}

TEST(JsonWrite, ShortestDoubles) {
  // Fixed or scientific, whichever is shorter; the whole mark only touches texts that would
  // read as an integer.
  struct Case {
    double value;
    std::string_view plain;
    std::string_view marked;
  };
  const Case cases[] = {
      {2, "2", "2.0"},
      {1.5, "1.5", "1.5"},
      {-1, "-1", "-1.0"},
      {0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {1000, "1000", "1000.0"},
      {100000, "1e+05", "1e+05"},
      {1e-5, "1e-05", "1e-05"},
      {0.1, "0.1", "0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(JsonShortestDouble{c.value}), c.plain) << c.value;
    EXPECT_EQ(to_json(JsonShortestDouble{c.value, true}), c.marked) << c.value;
  }
}

TEST(FormatDouble, ShortestTextLaidOutByMagnitude) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {-3.0, "-3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1e-5"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.25e17, "1.25e17"},
      {1e21, "1e21"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {0.30000000000000004, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(format_double(value), text) << text;
}

}  // namespace
}  // namespace lumerik::bridge
