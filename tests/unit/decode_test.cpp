/*
 * Tests the argument decoding layer. describe renders a JSON value the way error texts name it,
 * and lookup_arg finds a key in a payload. decode_arg and decode_value turn values into C++ types,
 * wrapping reasons with the key and the command name. TextSource streams a string's decoded text
 * in pieces. decode_byte_array parses arrays of numbers with one of several block strategies
 * chosen by ByteBlocks. The byte tests run every strategy this processor supports and compare each
 * with the plain decoder or a boost::json reference, so fast paths must match it on bytes and on
 * the first bad element's message.
 */
#include "bridge/routing/decode.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <limits>
#include <string>
#include <vector>

namespace lumerik::bridge {
namespace {

// A parse failure is reported with its text as a non-fatal failure.
JsonText json(const std::string& text) {
  auto parsed = JsonText::parse(text);
  EXPECT_TRUE(parsed) << text;
  return std::move(*parsed);
}

// The cases pin down how values are named. -0 is the integer 0. A value past the 64-bit unsigned
// range is a floating point. Floats always print with a fraction or an exponent, as 1e2 gives
// 100.0.
TEST(Describe, EachJsonKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"256", "integer `256`"},
      {"-1", "integer `-1`"},
      {"-0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"1.0", "floating point `1.0`"},
      {"1e2", "floating point `100.0`"},
      {"1E21", "floating point `1e21`"},
      {R"("7")", R"(string "7")"},
      {R"("a\"b\\c\n\t\r\u0000\u001b\u007fé")", R"(string "a\"b\\c\n\t\r\0\u{1b}\u{7f}é")"},
      {"[1,2]", "sequence"},
      {"{\"0\":1}", "map"},
  };
  for (auto [text, description] : cases) {
    EXPECT_EQ(describe(json(text)), description) << text;
    // describe must name a boost::json value the same way it names a JsonText.
    EXPECT_EQ(describe(boost::json::parse(text)), description) << text;
  }
}

TEST(LookupArg, BytesPayloadMissingAndPresent) {
  Payload bytes = Bytes("\x01\x02");
  // A bytes payload has no keys, so asking for one is an error rather than a missing value.
  EXPECT_EQ(lookup_arg(bytes, "save_file_text", "path").error(),
            "command save_file_text expected a value for key path but the IPC call used a "
            "bytes payload");
  Payload array = json("[1]");
  // An array payload has no such key either, but that counts as absent.
  EXPECT_EQ(lookup_arg(array, "c", "path").value(), std::nullopt);
  Payload object = json(R"({"Path":"a","path":"b"})");
  // Keys match exactly, so "Path" is skipped and "PATH" is not found.
  EXPECT_EQ(lookup_arg(object, "c", "path").value()->text(), R"("b")");
  EXPECT_EQ(lookup_arg(object, "c", "PATH").value(), std::nullopt);
}

TEST(DecodeArg, ErrorTextsWrapTheReason) {
  struct Case {
    const char* body;
    const char* error;
  };
  // A missing key, a key in the wrong case and a non-object body are all "missing required key". A
  // null value is a type error.
  const Case text_cases[] = {
      {R"({"path":5})",
       "invalid args `path` for command `cmd`: invalid type: integer `5`, expected a string"},
      {R"({})", "invalid args `path` for command `cmd`: command cmd missing required key path"},
      {R"({"Path":"x"})",
       "invalid args `path` for command `cmd`: command cmd missing required key path"},
      {R"([])", "invalid args `path` for command `cmd`: command cmd missing required key path"},
      {R"({"path":null})",
       "invalid args `path` for command `cmd`: invalid type: null, expected a string"},
  };
  for (const auto& c : text_cases) {
    Payload payload = json(c.body);
    EXPECT_EQ(decode_arg<std::string>(payload, "cmd", "path").error(), c.error) << c.body;
  }
  Payload payload = json(R"({"path":"C:\\a \"b\"\u00e9"})");
  EXPECT_EQ(decode_arg<std::string>(payload, "cmd", "path").value(), "C:\\a \"b\"\xc3\xa9");
}

TEST(TextSource, ReadInPiecesGivesTheWholeString) {
  // Escapes everywhere around the 64-byte blocks, read with rooms small and large: the pieces
  // together are the string, and a room is never overrun.
  std::string json_text, expected;
  const std::pair<const char*, const char*> parts[] = {
      {"plain text ", "plain text "},
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\ud83d\\udcd6", "\xF0\x9F\x93\x96"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\\/", "/"},
      {"\\b\\f\\r\\t", "\b\f\r\t"},
  };
  // Stepping by 7 over the 9 parts visits all of them. The 0 to 12 filler x's move each escape to
  // a different spot relative to the 64-byte blocks.
  for (int i = 0; i < 200; ++i) {
    const auto& part = parts[(i * 7) % std::size(parts)];
    json_text += part.first;
    expected += part.second;
    json_text += std::string(i % 13, 'x');
    expected += std::string(i % 13, 'x');
  }
  const JsonText body = json(R"({"t":")" + json_text + R"("})");
  // The rooms fall below, at and above the block size, down to a room of 16.
  for (std::size_t room : {16, 17, 31, 64, 100, 129, 4096, 100000}) {
    SCOPED_TRACE(room);
    auto source = decode_arg<TextSource>(body, "cmd", "t");
    ASSERT_TRUE(source);
    std::string got;
    // 16 '#' guard bytes follow the room and are checked after every read to catch writes past it.
    std::vector<char> buffer(room + 16, '#');
    for (std::size_t n; (n = source->read(buffer.data(), room)) != 0;) {
      ASSERT_LE(n, room);
      got.append(buffer.data(), n);
      EXPECT_EQ(std::string(buffer.data() + room, 16), std::string(16, '#'));
    }
    EXPECT_EQ(got, expected);
    // Once the text is used up, read keeps returning 0.
    EXPECT_EQ(source->read(buffer.data(), room), 0u);
  }
  auto empty = decode_arg<TextSource>(json(R"({"t":""})"), "cmd", "t");
  char one[16];
  EXPECT_EQ(empty->read(one, sizeof one), 0u);
  EXPECT_EQ(decode_arg<TextSource>(json(R"({"t":5})"), "cmd", "t").error(),
            "invalid args `t` for command `cmd`: invalid type: integer `5`, expected a string");
}

TEST(DecodeArg, OptionalTreatsNullAsAbsent) {
  // null and a missing key both give nullopt, but a number under c is still a type error.
  Payload payload = json(R"({"a":null,"b":"x","c":1})");
  EXPECT_EQ(decode_arg<std::optional<std::string>>(payload, "cmd", "a").value(), std::nullopt);
  EXPECT_EQ(decode_arg<std::optional<std::string>>(payload, "cmd", "z").value(), std::nullopt);
  EXPECT_EQ(decode_arg<std::optional<std::string>>(payload, "cmd", "b").value(), "x");
  EXPECT_EQ(decode_arg<std::optional<std::string>>(payload, "cmd", "c").error(),
            "invalid args `c` for command `cmd`: invalid type: integer `1`, expected a string");
  Payload bytes = Bytes();
  // Unlike an array or object body, a bytes payload is an error even for an optional argument.
  EXPECT_FALSE(decode_arg<std::optional<std::string>>(bytes, "cmd", "a").has_value());
}

TEST(DecodeArg, NumbersAndBooleans) {
  // The cases check range on both sides for u32, and that the 64-bit maximum fits u64 but not i64.
  // A fraction is refused for an integer, while double takes integers. bool accepts only booleans,
  // and a boost::json value takes anything.
  Payload payload = json(R"({"small":7,"negative":-1,"big":4294967296,"huge":18446744073709551615,)"
                         R"("fraction":1.5,"flag":true,"text":"7"})");
  EXPECT_EQ(decode_arg<std::uint32_t>(payload, "c", "small").value(), 7u);
  EXPECT_EQ(decode_arg<std::uint32_t>(payload, "c", "negative").error(),
            "invalid args `negative` for command `c`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(decode_arg<std::uint32_t>(payload, "c", "big").error(),
            "invalid args `big` for command `c`: invalid value: integer `4294967296`, expected "
            "u32");
  EXPECT_EQ(decode_arg<std::uint64_t>(payload, "c", "huge").value(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(decode_arg<std::int64_t>(payload, "c", "huge").error(),
            "invalid args `huge` for command `c`: invalid value: integer `18446744073709551615`, "
            "expected i64");
  EXPECT_EQ(decode_arg<std::int64_t>(payload, "c", "fraction").error(),
            "invalid args `fraction` for command `c`: invalid type: floating point `1.5`, "
            "expected i64");
  EXPECT_EQ(decode_arg<double>(payload, "c", "fraction").value(), 1.5);
  EXPECT_EQ(decode_arg<double>(payload, "c", "small").value(), 7.0);
  EXPECT_EQ(decode_arg<double>(payload, "c", "text").error(),
            "invalid args `text` for command `c`: invalid type: string \"7\", expected f64");
  EXPECT_EQ(decode_arg<bool>(payload, "c", "flag").value(), true);
  EXPECT_EQ(decode_arg<bool>(payload, "c", "small").error(),
            "invalid args `small` for command `c`: invalid type: integer `7`, expected a boolean");
  EXPECT_EQ(decode_arg<boost::json::value>(payload, "c", "fraction").value(), 1.5);
}

struct BytesCase {
  std::string data;      // the text of the `data` member
  std::string expected;  // decoded bytes, or the reason
  bool ok;
};

// Every way of decoding byte arrays that this processor has: the tables below go through each,
// since the best one alone would leave the others untried on every machine that runs them.
std::vector<ByteBlocks> byte_ways() {
  std::vector<ByteBlocks> ways;
  for (ByteBlocks way : {ByteBlocks::none, ByteBlocks::sse2, ByteBlocks::ssse3, ByteBlocks::avx2})
    if (way <= best_byte_blocks()) ways.push_back(way);
  return ways;
}

TEST(DecodeByteArray, ElementsAndTheFirstBadOne) {
  using namespace std::string_literals;
  // The cases cover whitespace between elements, -0 as byte 0, and any float refused even when
  // whole. "invalid value" marks integers out of range and "invalid type" everything else. The
  // first bad element in array order decides, as the two mixed cases show.
  const BytesCase cases[] = {
      {"[]", "", true},
      {"[ ]", "", true},
      {"[0,1,9,10,99,100,255]", "\x00\x01\x09\x0a\x63\x64\xff"s, true},
      {"[ 1 , 2\n,\t3 ]", "\x01\x02\x03", true},
      {"[-0]", "\x00"s, true},
      {"[256]", "invalid value: integer `256`, expected u8", false},
      {"[1,-1]", "invalid value: integer `-1`, expected u8", false},
      {"[1000]", "invalid value: integer `1000`, expected u8", false},
      {"[1.0]", "invalid type: floating point `1.0`, expected u8", false},
      {"[1e2]", "invalid type: floating point `100.0`, expected u8", false},
      {"[0.5]", "invalid type: floating point `0.5`, expected u8", false},
      {"[-0.0]", "invalid type: floating point `-0.0`, expected u8", false},
      {"[18446744073709551616]",
       "invalid type: floating point `1.8446744073709552e19`, expected u8", false},
      {"[18446744073709551615]", "invalid value: integer `18446744073709551615`, expected u8",
       false},
      {"[\"7\"]", "invalid type: string \"7\", expected u8", false},
      {"[null]", "invalid type: null, expected u8", false},
      {"[true]", "invalid type: boolean `true`, expected u8", false},
      {"[[1]]", "invalid type: sequence, expected u8", false},
      {"[{}]", "invalid type: map, expected u8", false},
      {"[1,2,256,1.5]", "invalid value: integer `256`, expected u8", false},
      {"[1,2,1.5,256]", "invalid type: floating point `1.5`, expected u8", false},
      {"{\"0\":1,\"1\":2}", "invalid type: map, expected a sequence", false},
      {"\"abc\"", "invalid type: string \"abc\", expected a sequence", false},
      {"null", "invalid type: null, expected a sequence", false},
      {"12", "invalid type: integer `12`, expected a sequence", false},
  };
  for (const auto& c : cases) {
    // As the last member and followed by another, so both ends of the document are seen.
    for (std::string body :
         {R"({"path":"x","data":)" + c.data + "}", R"({"data":)" + c.data + R"(,"path":"x"})"}) {
      SCOPED_TRACE(body);
      // The default decoder is checked alongside each explicit way.
      auto decoded = decode_value<ByteArray>(*json(body).member("data"));
      ASSERT_EQ(decoded.has_value(), c.ok) << (decoded ? "" : decoded.error());
      EXPECT_EQ(c.ok ? *decoded : decoded.error(), c.expected);
      for (ByteBlocks way : byte_ways()) {
        auto by_way = decode_byte_array(*json(body).member("data"), way);
        EXPECT_EQ(by_way ? *by_way : by_way.error(), c.expected) << static_cast<int>(way);
      }
    }
  }
}

TEST(DecodeByteArray, EveryByteValueAtEveryAlignment) {
  std::string expected;
  std::vector<std::string> elements;
  for (int i = 0; i < 600; ++i) {
    // Since 37 is odd, i * 37 covers all 256 values in each run of 256, and i / 256 shifts later
    // runs. Example: i = 256 gives 9473, whose low byte is 1.
    auto b = static_cast<unsigned char>((i * 37 + i / 256) & 0xFF);
    expected += static_cast<char>(b);
    elements.push_back(std::to_string(b));
  }
  auto array = [&](std::size_t bad_at) {
    std::string text = "[";
    // Passing elements.size() as bad_at puts no bad element in the array.
    for (std::size_t i = 0; i < elements.size(); ++i)
      text += (i == bad_at ? "256" : elements[i]) + (i + 1 < elements.size() ? "," : "]");
    return text;
  };
  for (ByteBlocks way : byte_ways()) {
    SCOPED_TRACE(static_cast<int>(way));
    for (std::size_t pad = 0; pad < 8; ++pad) {
      // Up to seven spaces after the array move where the document ends against the blocks.
      std::string body = "{\"data\":" + array(elements.size()) + std::string(pad, ' ') + "}";
      auto decoded = decode_byte_array(*json(body).member("data"), way);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, expected);
      // A bad element is found wherever it sits in the block of four bytes.
      for (std::size_t at : {pad, 300 + pad, elements.size() - 1 - pad}) {
        auto refused = decode_byte_array(*json("{\"data\":" + array(at) + "}").member("data"), way);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "invalid value: integer `256`, expected u8");
      }
    }
  }
}

// Arrays of every length up to a few blocks of text and of output, of one-digit elements
// (two bytes of text per byte) and three-digit ones (four bytes), so that each way reaches the
// end of its text and the end of its output room at every point of a block.
TEST(DecodeByteArray, RunsOfEveryLengthAroundTheBlocks) {
  // With commas, "7" takes two bytes of text per element, "42" three and "255" four.
  for (std::string_view element : {"7", "42", "255"}) {
    for (std::size_t n = 0; n <= 80; ++n) {
      std::string array = "[";
      for (std::size_t i = 0; i < n; ++i) array += std::string(element) + (i + 1 < n ? "," : "");
      array += "]";
      // Every element is the same number, so the expected bytes are n copies of its value.
      const std::string expected(n, static_cast<char>(std::stoi(std::string(element))));
      for (ByteBlocks way : byte_ways()) {
        auto decoded = decode_byte_array(*json("{\"data\":" + array + "}").member("data"), way);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, expected) << static_cast<int>(way) << " " << array;
        // A whole body that is the array: its room comes from counting its commas.
        auto whole = decode_byte_array(json(array), way);
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(*whole, expected) << static_cast<int>(way) << " " << array;
      }
    }
  }
}

}  // namespace
}  // namespace lumerik::bridge

namespace lumerik::bridge {
namespace {

// What the byte decoder must make of an array, worked out from the reader's tree.
std::string expected_from_reader(const std::string& array) {
  // boost::json is the reference. A 0 to 255 integer becomes a byte, and the first other element
  // gives the error: "invalid value" for an out-of-range integer, "invalid type" otherwise.
  // Example: 2e0 parses as a double, so it gives invalid type, floating point `2.0`.
  std::string bytes;
  boost::json::value tree = boost::json::parse(array);
  for (const auto& element : tree.as_array()) {
    if (element.is_int64() && element.get_int64() >= 0 && element.get_int64() <= 255) {
      bytes += static_cast<char>(element.get_int64());
    } else {
      return (element.is_int64() || element.is_uint64() ? "invalid value: " : "invalid type: ") +
             describe(element) + ", expected u8";
    }
  }
  return bytes;
}

TEST(DecodeByteArray, OddElementsAnywhereInLongRuns) {
  // The odd elements include whitespace around an element, negatives, fractions, non-numbers, and
  // values just inside and just past 255 with three and four digits.
  for (std::string odd : {" 7", "7 ", "-0", "-5", "1000", "1.5", "2e0", "\"x\"", "[]", "0", "256",
                          "260", "300", "999", "2550", "199", "255"}) {
    for (std::size_t at = 0; at < 80; ++at) {
      std::string array = "[";
      for (std::size_t i = 0; i < 100; ++i)
        array += (i == at ? odd : std::to_string((i * 53) % 256)) + (i < 99 ? "," : "]");
      SCOPED_TRACE(array);
      const std::string expected = expected_from_reader(array);
      for (ByteBlocks way : byte_ways()) {
        auto decoded = decode_byte_array(*json("{\"data\":" + array + "}").member("data"), way);
        EXPECT_EQ(decoded ? *decoded : decoded.error(), expected) << static_cast<int>(way);
      }
    }
  }
}

}  // namespace
}  // namespace lumerik::bridge
