#include "json/json_text.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "json/json_string.h"

namespace lumerik::bridge {
namespace {

using namespace std::string_literals;

bool reader_accepts(const std::string& text) {
  boost::json::error_code ec;
  boost::json::parse(text, ec, boost::json::storage_ptr(), JsonText::parse_options());
  return !ec;
}

std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

struct Case {
  std::string text;
  bool valid;
};

TEST(JsonText, JudgesTextsLikeTheReader) {
  const Case cases[] = {
      {"{}", true},
      {" [ ] ", true},
      {"\t\r\n7\n", true},
      {"", false},
      {"   ", false},
      {"null", true},
      {"nul", false},
      {"nullx", false},
      {"true false", false},
      {"[1,2,]", false},
      {"[,1]", false},
      {"{\"a\":1,}", false},
      {"[1 2]", false},
      {"// c\n1", false},
      {"/*c*/1", false},
      {"[1]/", false},
      {"{'a':1}", false},
      {"{\"a\" 1}", false},
      {"{1:2}", false},
      {"[1]]", false},
      {"[[1]", false},
      // numbers
      {"0", true},
      {"-0", true},
      {"-", false},
      {"01", false},
      {"-01", false},
      {"1.", false},
      {".5", false},
      {"1.5e", false},
      {"1e+", false},
      {"1E-7", true},
      {"+1", false},
      {"0x10", false},
      {"1e2147483647", true},
      {"1e2147483648", false},
      {"1e0000000000000000005", true},
      {"123456789012345678901234567890", true},
      {"-9223372036854775809", true},
      {"NaN", false},
      {"Infinity", false},
      {"[00]", false},
      {"[1,01]", false},
      {"[0,1,10,100,255,256,1000]", true},
      {"[1,,2]", false},
      {"[1,-2,3.5,4e1]", true},
      // strings
      {"\"\"", true},
      {"\"a", false},
      {"\"\\\"", false},
      {"\"\\/\\b\\f\\n\\r\\t\"", true},
      {"\"\\x\"", false},
      {"\"\\u00e9\"", true},
      {"\"\\u00G9\"", false},
      {"\"\\ud83d\\ude00\"", true},
      {"\"\\ud83d\"", false},
      {"\"\\ude00\"", false},
      {"\"\\ud83d\\u0041\"", false},
      {"\"\\ud83dx\"", false},
      {"\"tab\there\"", false},
      {"\"nul\x01\"", false},
      {"\"del\x7f\"", true},
      {"\"\xc3\xa9\"", true},
      {"\"\xc3\"", false},
      {"\"\xc0\x80\"", false},
      {"\"\xe0\x80\x80\"", false},
      {"\"\xed\xa0\x80\"", false},
      {"\"\xf4\x90\x80\x80\"", false},
      {"\"\xf0\x9f\x98\x80\"", true},
      {"\"\xff\"", false},
      {"\"\x80\"", false},
      {"\"\0\""s, false},
      {"1\0"s, false},
      // depth: the reader allows exactly max_depth nested containers
      {nested(JsonText::max_depth), true},
      {nested(JsonText::max_depth + 1), false},
      {"{\"a\":" + nested(JsonText::max_depth - 1) + "}", true},
      {"{\"a\":" + nested(JsonText::max_depth) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(reader_accepts(c.text), c.valid) << "the table disagrees with the reader";
    auto parsed = JsonText::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid);
    if (parsed) {
      EXPECT_EQ(parsed->value(), boost::json::parse(c.text, {}, JsonText::parse_options()));
    } else {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST(JsonText, ErrorIsTheReadersMessage) {
  for (std::string text : {"[1,2", "{\"a\":tru}", "\"\\ud800\"", "[1e2147483648]"}) {
    boost::json::error_code ec;
    boost::json::parse(text, ec, boost::json::storage_ptr(), JsonText::parse_options());
    auto parsed = JsonText::parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), ec.message());
  }
}

// The reader refuses an exponent that, together with the digits it counted, leaves its int
// range; how it counts fraction digits depends on how much text follows the number.
TEST(JsonText, ExponentLimitFollowsTheReaderWhateverFollowsTheNumber) {
  for (std::string number :
       {"9.9999999999999999e-2147483633", "0.55e-2147483647", "0.5e-2147483647",
        "123456789012345678901234e2147483620", "1.5e2147483646", "-1.5e-2147483646"}) {
    for (std::size_t padding : {0, 1, 16, 40}) {
      std::string text = "[" + number + "]" + std::string(padding, ' ');
      SCOPED_TRACE(text);
      EXPECT_EQ(JsonText::parse(text).has_value(), reader_accepts(text));
    }
  }
}

// Numbers at the reader's exponent limit are where the validator and the reader come closest
// to judging differently. Every way of reading an accepted text gives the reader's value: the
// whole tree, a nested member, and the member read alone. A refused text is a parse error.
TEST(JsonText, EveryReadingOfANumberAtTheExponentLimitAgrees) {
  for (std::string number : {"1.5e2147483646", "-1.5e-2147483646", "0.5e-2147483647",
                             "123456789012345678901234e2147483620", "1e2147483647"}) {
    for (std::size_t padding : {0, 1, 16, 40}) {
      const std::string text =
          R"({"a":{"b":)" + number + R"(,"c":[)" + number + "]}}" + std::string(padding, ' ');
      SCOPED_TRACE(text);
      auto parsed = JsonText::parse(text);
      ASSERT_EQ(parsed.has_value(), reader_accepts(text));
      if (!parsed) {
        EXPECT_FALSE(parsed.error().empty());
        continue;
      }
      const auto tree = boost::json::parse(text, {}, JsonText::parse_options());
      EXPECT_EQ(parsed->value(), tree);
      auto a = parsed->member("a");
      ASSERT_TRUE(a);
      auto b = a->member("b");
      ASSERT_TRUE(b);
      auto b_value = b->value();
      ASSERT_TRUE(b_value.has_value());
      const auto expected = tree.at("a").at("b");
      EXPECT_TRUE(*b_value == expected ||
                  (b_value->is_double() && expected.is_double() &&
                   std::isnan(b_value->get_double()) && std::isnan(expected.get_double())));
    }
  }
}

TEST(JsonText, TextIsTrimmedValue) {
  auto parsed = JsonText::parse(" \n{\"a\": [1, 2]}\t ");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text(), "{\"a\": [1, 2]}");
  EXPECT_TRUE(parsed->is_object());
  EXPECT_EQ(JsonText::empty_object().text(), "{}");
  EXPECT_FALSE(JsonText::empty_object().member("a"));
}

TEST(JsonText, MembersByUnescapedKeyLastWins) {
  auto parsed = JsonText::parse(
      R"( { "path" : "x" , "d\u0061ta":[1,2], "data" : [3] , "\u00e9":true, "é":false,)"
      R"( "Path":1, "":null, "a\"b":"q", "nested":{"k":{"z":[7]},"k":{"z":8}} } )");
  ASSERT_TRUE(parsed);
  const auto& body = *parsed;
  EXPECT_EQ(body.member("path")->text(), "\"x\"");
  EXPECT_EQ(body.member("data")->text(), "[3]");
  EXPECT_EQ(body.member("é")->text(), "false");
  EXPECT_EQ(body.member("Path")->text(), "1");
  EXPECT_EQ(body.member("")->text(), "null");
  EXPECT_EQ(body.member("a\"b")->text(), "\"q\"");
  EXPECT_FALSE(body.member("PATH"));
  EXPECT_FALSE(body.member("k"));  // only top-level members
  auto nested = body.member("nested");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->member("k")->text(), R"({"z":8})");
  EXPECT_EQ(nested->member("k")->member("z")->text(), "8");
  // The reader also keeps the last of repeated keys.
  auto tree = body.value()->as_object();
  EXPECT_EQ(tree.at("data"), boost::json::parse("[3]"));
  EXPECT_EQ(body.member("nested")->value(), tree.at("nested"));
}

TEST(JsonText, ArrayMembersKnowTheirCommas) {
  // Counted while validating, in runs of integers and element by element alike, only those
  // between the array's own elements; members of a member object count theirs too.
  std::string run;  // 300 elements, each followed by a comma, some with white space
  for (int i = 0; i < 300; ++i) run += std::to_string(i % 256) + (i % 7 == 0 ? " , " : ",");
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"[]", 0},
      {"[ ]", 0},
      {"[7]", 0},
      {"[1,2,3]", 2},
      {"[ 1 , 2\n,\t3 ]", 2},
      {"[[1,2],{\"a\":1,\"b\":[3,4]},\"x,y\",5]", 3},
      {"[" + run + "7]", 300},
      {"[" + run + "[1,2]," + run + "7]", 601},
      {"\"1,2\"", std::nullopt},
      {"{\"a\":[1,2]}", std::nullopt},
  };
  for (const auto& [data, commas] : cases) {
    SCOPED_TRACE(data);
    auto outer = JsonText::parse("{\"data\":" + data + ",\"z\":[9,9]}");
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->member("data")->element_commas(), commas);
    auto inner = JsonText::parse("{\"o\":{\"z\":[1,1],\"data\":" + data + "},\"z\":1}");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->member("o")->member("data")->element_commas(), commas);
  }
}

TEST(JsonText, NonObjectsHaveNoMembers) {
  for (std::string text : {"[{\"a\":1}]", "\"a\"", "1"}) {
    auto parsed = JsonText::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->member("a"));
  }
}

TEST(JsonText, LongIntegerArraysAcrossBlockBoundaries) {
  // Exercise the block scanner: errors and odd elements at every offset of a 16-byte block.
  std::string base;
  for (int i = 0; i < 40; ++i) base += std::to_string(i * 7 % 256) + ",";
  for (std::string bad : {"01", "", "-0", "1.5", "1e3", " 2", "\"s\"", "00", "0"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text = "[" + base.substr(0, base.size() - at * 2 + 0) + bad + ",9]";
      SCOPED_TRACE(text);
      EXPECT_EQ(JsonText::parse(text).has_value(), reader_accepts(text));
    }
  }
}

// Every kind of UTF-8 sequence, well-formed or not, every escape and the faults of escapes,
// for placing at every offset of the scanners' blocks.
const std::string string_pieces[] = {
    "\xC3\xA9",
    "\xE2\x80\x9C",
    "\xF0\x9F\x93\x96",
    "\xE0\xA0\x80",
    "\xED\x9F\xBF",
    "\xF4\x8F\xBF\xBF",
    "\x7F",
    "\xC0\xAF",
    "\xE0\x9F\xBF",
    "\xED\xA0\x80",
    "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80",
    "\xF5\x80",
    "\xFF",
    "\x80",
    "\xE2\x82",
    "\xE2\x82\\n",
    "\xF0\x9F\x93",
    "\xC3\"",
    "\\\"",
    "\\\\",
    "\\/",
    "\\n",
    "\\u00e9",
    "\\u00E9\\u0000",
    "\\ud83d\\udcd6",
    "\\uD83D\\uDCD6\\ud83d\\udcd6",
    "\\ud83d",
    "\\ud83d\\u0041",
    "\\ud83d\\n",
    "\\ud83d\\\\udcd6",
    "\\\\ud83d",
    "\\udcd6",
    "\\u12x4",
    "\\u12",
    "\\x",
    "\\\x01",
    "\x1F",
    "\x00"s,
    "\\\\\\\"",
    "\\\\\\",
};

TEST(JsonText, LongStringsAcrossBlockBoundaries) {
  // Each piece twice, at every offset of a 64-byte block and of the next, the second copy
  // close behind the first or a block further on: escapes that reach into the next block
  // (a surrogate pair that starts at a block's last byte), control characters and sequences
  // cut at block ends.
  for (const std::string& piece : string_pieces) {
    for (std::size_t at = 0; at < 140; ++at) {
      for (std::size_t after : {0, 1, 2, 3, 15, 16, 17, 63, 64}) {
        const std::string text = "{\"k\":\"" + std::string(at, 'a') + piece +
                                 std::string(after, 'b') + piece + "\",\"z\":\"" +
                                 std::string(20, 'c') + "\"}";
        SCOPED_TRACE(testing::PrintToString(text));
        boost::json::error_code ec;
        auto tree = boost::json::parse(text, ec, {}, JsonText::parse_options());
        auto parsed = JsonText::parse(text);
        ASSERT_EQ(parsed.has_value(), !ec);
        if (!parsed) continue;
        EXPECT_EQ(parsed->member("k")->string_value(), std::string(tree.at("k").get_string()));
      }
    }
  }
}

TEST(JsonText, EveryWayOfScanningStringsAgrees) {
  // The block scanners that this processor has against the one that reads byte by byte (which
  // the tests above and the fuzz target hold to the JSON reader): the same closing quote, or
  // none, and the same word on escapes.
  using json_string::Blocks;
  std::vector<Blocks> ways;
  if (json_string::best_blocks() >= Blocks::ssse3) ways.push_back(Blocks::ssse3);
  if (json_string::best_blocks() >= Blocks::avx2) ways.push_back(Blocks::avx2);
  if (ways.empty()) GTEST_SKIP() << "this processor has no block scanner";
  for (const std::string& piece : string_pieces) {
    for (std::size_t at = 0; at < 140; ++at) {
      for (std::size_t after : {0, 1, 62, 63}) {
        for (const char* tail : {"\"", "", "\\", "\"\x80", "\"\\x"}) {
          const std::string body =
              std::string(at, 'a') + piece + std::string(after, 'b') + piece + tail;
          const char* begin = body.data();
          const char* end = begin + body.size();
          bool escaped = false;
          const char* expected = json_string::scan(begin, end, escaped, Blocks::none);
          for (Blocks way : ways) {
            SCOPED_TRACE(testing::PrintToString(body) + " way " +
                         std::to_string(static_cast<int>(way)));
            bool way_escaped = false;
            EXPECT_EQ(json_string::scan(begin, end, way_escaped, way), expected);
            if (expected) {
              EXPECT_EQ(way_escaped, escaped);
            }
          }
        }
      }
    }
  }
}

TEST(JsonText, StringsThatEndNearTheEndOfTheText) {
  // The last bytes of a text are scanned from a padded copy: a string closed at its last
  // byte, one left open, one whose last byte is a backslash.
  for (const std::string& piece : string_pieces) {
    for (std::size_t at = 0; at < 140; ++at) {
      for (const char* tail : {"\"", "", "\\", "\" ", "\\\""}) {
        const std::string text = "\"" + std::string(at, 'a') + piece + tail;
        SCOPED_TRACE(testing::PrintToString(text));
        boost::json::error_code ec;
        auto tree = boost::json::parse(text, ec, {}, JsonText::parse_options());
        auto parsed = JsonText::parse(text);
        ASSERT_EQ(parsed.has_value(), !ec);
        if (!parsed) continue;
        EXPECT_EQ(parsed->string_value(), std::string(tree.get_string()));
      }
    }
  }
}

}  // namespace
}  // namespace lumerik::bridge
