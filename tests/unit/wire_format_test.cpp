/*
 * Checks the text helpers of the bridge's wire format. These are strict unsigned decimal parsing,
 * a visible-ASCII test, an HTTP media type validator and the extraction of a command name from a
 * request URI. Each test loops over literal inputs and prints the failing one.
 */
#include "bridge/channel/wire_format.h"

#include <gtest/gtest.h>

namespace lumerik::bridge {
namespace {

TEST(ParseU32Decimal, AcceptsOnePlusAndDigitsThatFit) {
  // Only one optional plus, then digits. Leading zeros are fine, while a minus, whitespace, an
  // exponent or any value past 4294967295 gives no value, however long the digit run.
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {"4294967295", UINT32_MAX},
      {"4294967296", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"+", {}},
      {"-1", {}},
      {"-", {}},
      {"7a", {}},
      {" 7", {}},
      {"7 ", {}},
      {"++7", {}},
      {"1e3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32_decimal(c.text), c.value) << c.text;
}

TEST(IsVisibleAscii, AllowsTabAndPrintableOnly) {
  EXPECT_TRUE(is_visible_ascii(""));
  // Tab and printable ASCII pass, as does the empty string; DEL, newline and non-ASCII UTF-8 fail.
  EXPECT_TRUE(is_visible_ascii("a b\t~"));
  EXPECT_FALSE(is_visible_ascii("a\x7F"));
  EXPECT_FALSE(is_visible_ascii("a\n"));
  EXPECT_FALSE(is_visible_ascii("caf\xC3\xA9"));
}

TEST(IsMediaType, FollowsTheHttpGrammar) {
  // Type and subtype are tokens joined by one slash. Semicolons may have spaces or tabs around
  // them but '=' may not, values are tokens or quoted strings with backslash escapes, and a
  // trailing semicolon or space is refused.
  for (std::string_view valid : {
           "application/json",
           "application/json; charset=utf-8",
           "application/json;charset=utf-8",
           "text/html ;\tcharset=\"utf-8\"",
           "application/vnd.api+json",
           "multipart/form-data; boundary=\"a\\\"b; c\"; x=y",
           "a/b; q=\"\"",
       })
    EXPECT_TRUE(is_media_type(valid)) << valid;
  for (std::string_view invalid : {
           "",
           "json",
           "application/",
           "/json",
           "application /json",
           "application/ json",
           "application/json;",
           "application/json ",
           "application/json; charset",
           "application/json; charset=",
           "application/json; charset = utf-8",
           "text/plain; a=\"unterminated",
           "text/plain; a=\"ends in escape\\",
           "a/b c",
           "a/b/c",
           "a(b)/c",
       })
    EXPECT_FALSE(is_media_type(invalid)) << invalid;
}

TEST(CommandFromUri, TakesThePathWithoutItsSlashDecoded) {
  struct Case {
    std::string_view uri, cmd;
  } cases[] = {
      {"http://ipc.localhost/save_file_text", "save_file_text"},
      {"http://ipc.localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"http://ipc.localhost/plugin:event|listen", "plugin:event|listen"},
      {"https://ipc.localhost/a%2Fb?x=1#frag", "a/b"},
      {"ipc://localhost/read_file_text", "read_file_text"},
      {"http://ipc.localhost", ""},
      {"http://ipc.localhost/", ""},
      {"/get_desktop_path", "get_desktop_path"},
      {"http://ipc.localhost/%FFx", "\xEF\xBF\xBDx"},
      {"http://ipc.localhost/%E2%82%AC", "\xE2\x82\xAC"},
  };
  // The command is the URI path without its leading slash, with query and fragment dropped and
  // percent escapes decoded, %2F included. Any scheme or a bare path works, and an invalid escaped
  // byte becomes U+FFFD.
  for (const auto& c : cases) EXPECT_EQ(command_from_uri(c.uri), c.cmd) << c.uri;
}

}  // namespace
}  // namespace lumerik::bridge
