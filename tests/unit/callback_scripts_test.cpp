/*
 * Tests the builders of JavaScript text that the bridge runs in the page: callback calls,
 * Uint8Array expressions, channel message and end records, and channel fetch scripts. Large JSON
 * objects and arrays are wrapped in a JSON.parse('...') call once they pass 10240 bytes. Strings
 * and numbers stay literals at any size. An optional third argument limits the parse call's length
 * and falls back to the literal when the limit is not met.
 */
#include "bridge/channel/callback_scripts.h"

#include <gtest/gtest.h>

#include "json/json_write.h"

namespace lumerik::bridge {
namespace {

// A JSON object text of exactly `size` bytes: {"a":"xxx..."}
std::string object_of_size(std::size_t size) {
  // The frame alone is 8 bytes, so size must be at least 8; size 10 gives {"a":"xx"}.
  const std::string frame = R"({"a":""})";
  std::string text = R"({"a":")" + std::string(size - frame.size(), 'x') + R"("})";
  EXPECT_EQ(text.size(), size);
  return text;
}

TEST(CallbackScripts, FillTheirTemplates) {
  EXPECT_EQ(callback_script(7, "\"hi\""), R"(window.__SHELL_INTERNALS__.runCallback(7, "hi"))");
  EXPECT_EQ(uint8_array_expression(std::string("\x00\x01\x7f\xff", 4)),
            "new Uint8Array([0,1,127,255]).buffer");
  EXPECT_EQ(uint8_array_expression(""), "new Uint8Array([]).buffer");
  EXPECT_EQ(message_record(R"({"x":1})", 2), R"({ message: {"x":1}, index: 2 })");
  EXPECT_EQ(bytes_message_record("\x05\x0a", 0),
            "{ message: new Uint8Array([5,10]).buffer, index: 0 }");
  EXPECT_EQ(end_record(3), "{ end: true, index: 3 }");
  EXPECT_EQ(fetch_script(0, 4294967295u),
            "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, "
            "{ headers: { 'Shell-Channel-Id': '0' } }).then((response) => "
            "window.__SHELL_INTERNALS__.runCallback(4294967295, response)).catch(console.error)");
  EXPECT_EQ(indexed_fetch_script(12, 34, 56),
            "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, "
            "{ headers: { 'Shell-Channel-Id': '12' } }).then((response) => "
            "window.__SHELL_INTERNALS__.runCallback(34, { message: response, index: 56 }))"
            ".catch(console.error)");
  EXPECT_EQ(console_error_script("bad \"input\"\n"), R"(console.error("bad \"input\"\n"))");
  EXPECT_EQ(byte_array_callback_script(1, "\x02"),
            "window.__SHELL_INTERNALS__.runCallback(1, [2])");
}

TEST(CallbackScripts, ParseCallEscapesBackslashesAndSingleQuotes) {
  const std::string text = R"({"a":"it's \"q\" \\ done"})";
  const std::string call = R"(JSON.parse('{"a":"it\'s \\"q\\" \\\\ done"}'))";
  EXPECT_EQ(json_parse_call(text), call);
  // The size function must agree exactly with the built call's length, so a caller can check the
  // length without building the call.
  EXPECT_EQ(json_parse_call_size(text), call.size());
}

// 10240 bytes is the largest JSON kept as a literal, and the limit applies to objects and arrays
// alike.
TEST(CallbackScripts, LargeObjectsAndArraysBecomeParseCalls) {
  const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(9, ";
  struct Case {
    std::string json;
    bool parse_call;
  } cases[] = {
      {object_of_size(10240), false},
      {object_of_size(10241), true},
      {"[" + std::string(10239, ' ') + "1]", true},    // an array of 10241 bytes
      {"\"" + std::string(19998, 'x') + "\"", false},  // strings stay literals at any size
      {"1" + std::string(10240, '0'), false},
  };
  for (const auto& c : cases) {
    const std::string script = json_callback_script(9, c.json);
    const std::string argument = c.parse_call ? json_parse_call(c.json) : c.json;
    EXPECT_EQ(script, prefix + argument + ")") << c.json.size();
  }
}

// Bytes answered by callback script are a JSON array text like any other answer.
TEST(CallbackScripts, LargeByteArraysBecomeParseCalls) {
  const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(3, ";
  // 3413 items of "10" with 3412 commas give 10238 bytes, plus the brackets 10240. Replacing the
  // last byte with 'd' (100) adds one digit: 10241.
  const std::string at_limit(3413, '\x0a');                        // "[10,...,10]": 10240 bytes
  const std::string over_limit = std::string(3412, '\x0a') + 'd';  // ...,100]: 10241 bytes
  ASSERT_EQ(json_byte_array(at_limit).size(), 10240u);
  ASSERT_EQ(json_byte_array(over_limit).size(), 10241u);
  // Compared as booleans: a failure would print two scripts of 10 KB each.
  EXPECT_TRUE(byte_array_callback_script(3, at_limit) == prefix + json_byte_array(at_limit) + ")");
  EXPECT_TRUE(byte_array_callback_script(3, over_limit) ==
              prefix + json_parse_call(json_byte_array(over_limit)) + ")");
}

// A limit one above the parse call's size keeps the JSON.parse form, while a limit equal to its
// size produces the plain callback_script literal.
TEST(CallbackScripts, ParseCallThatWouldBeTooLongFallsBackToTheLiteral) {
  const std::string json = object_of_size(10241);
  const std::size_t call = json_parse_call_size(json);
  EXPECT_NE(json_callback_script(1, json, call + 1).find("JSON.parse("), std::string::npos);
  EXPECT_EQ(json_callback_script(1, json, call), callback_script(1, json));
}

}  // namespace
}  // namespace lumerik::bridge
