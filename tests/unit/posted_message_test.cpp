/*
 * Checks two parsers: one turns a posted channel message written as JSON into a typed message, the
 * other turns a document URL string into a URL. Each parse returns a result that either holds the
 * value or gives error text. The tests give well-formed, partial and mistyped input, then compare
 * each field or the rebuilt URL text.
 */
#include "bridge/channel/posted_message.h"

#include <gtest/gtest.h>

namespace lumerik::bridge {
namespace {

TEST(ParsePostedMessage, ReadsEveryField) {
  // 4294967295 is the largest 32-bit unsigned value, and the callback field accepts it. The
  // unknown option key "x" is ignored rather than refused.
  auto message = parse_posted_message(
      R"({"cmd":"read_file_text","callback":4294967295,"error":0,"payload":{"path":"a"},)"
      R"("options":{"headers":{"Shell-Channel-Id":"3"},"customProtocolIpcBlocked":true,"x":1},)"
      R"("__SHELL_INVOKE_KEY__":"key"})");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->cmd, "read_file_text");
  EXPECT_EQ(message->callback, 4294967295u);
  EXPECT_EQ(message->error, 0u);
  // payload.text() returns the payload's JSON exactly as it was written in the message.
  EXPECT_EQ(message->payload.text(), R"({"path":"a"})");
  // The header was sent as "Shell-Channel-Id" and is found under the lower-case name, so header
  // names do not depend on case.
  EXPECT_EQ(message->headers.find("shell-channel-id"), "3");
  EXPECT_TRUE(message->custom_protocol_ipc_blocked);
  EXPECT_EQ(message->invoke_key, "key");
}

TEST(ParsePostedMessage, OptionsMayBeAbsent) {
  auto message = parse_posted_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":[1,2],"__SHELL_INVOKE_KEY__":"k"})");
  ASSERT_TRUE(message) << message.error();
  // With no "options" object, the flag defaults to false and there are no headers. The payload may
  // be any JSON value, here an array.
  EXPECT_FALSE(message->custom_protocol_ipc_blocked);
  EXPECT_EQ(message->headers.size(), 0u);
  EXPECT_EQ(message->payload.text(), "[1,2]");
}

TEST(ParsePostedMessage, RefusesMissingOrMistypedFields) {
  const std::string rest = R"("__SHELL_INVOKE_KEY__":"k"})";
  // Each text breaks one rule. In order: the text is not JSON; the top level is not an object; cmd
  // is missing or not a string; callback is missing, negative, one past the 32-bit range, or
  // written as 1.0; error is a string; payload is missing; the invoke key is missing; options is
  // not an object; a header value is not a string; customProtocolIpcBlocked is not a boolean.
  for (std::string text : {
           std::string("{\"cmd\":\"c\""),  // not JSON
           std::string("[1]"),
           R"({"callback":1,"error":2,"payload":{},)" + rest,
           R"({"cmd":1,"callback":1,"error":2,"payload":{},)" + rest,
           R"({"cmd":"c","error":2,"payload":{},)" + rest,
           R"({"cmd":"c","callback":-1,"error":2,"payload":{},)" + rest,
           R"({"cmd":"c","callback":4294967296,"error":2,"payload":{},)" + rest,
           R"({"cmd":"c","callback":1.0,"error":2,"payload":{},)" + rest,
           R"({"cmd":"c","callback":1,"error":"2","payload":{},)" + rest,
           R"({"cmd":"c","callback":1,"error":2,)" + rest,
           std::string(R"({"cmd":"c","callback":1,"error":2,"payload":{}})"),
           R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":[],)" + rest,
           R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a":1}},)" +
               rest,
           R"({"cmd":"c","callback":1,"error":2,"payload":{},)"
           R"("options":{"customProtocolIpcBlocked":"yes"},)" +
               rest,
       }) {
    auto message = parse_posted_message(text);
    EXPECT_FALSE(message) << text;
    // error() is read only when the parse failed, because an accepted result holds no error.
    if (!message) {
      EXPECT_FALSE(message.error().empty());
    }
  }
}

// Characters left raw in the input are percent-encoded: braces, pipe and space, brackets in the
// path, and a lone percent ("100%" becomes "100%25"). The bracketed IPv6 host is kept as written.
// Empty text and text without a scheme give no URL.
TEST(ParseDocumentUrl, EscapesWhatEnginesLeaveUnescaped) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> url;
  } cases[] = {
      {"http://localhost:1420/", "http://localhost:1420/"},
      {"http://localhost:1420/a?q={x}|y#b c", "http://localhost:1420/a?q=%7Bx%7D%7Cy#b%20c"},
      {"http://[::1]:1420/p[0]", "http://[::1]:1420/p%5B0%5D"},
      {"http://localhost/100%", "http://localhost/100%25"},
      {"about:blank", "about:blank"},
      {"", {}},
      {"no scheme here", {}},
  };
  for (const auto& c : cases) {
    auto url = parse_document_url(c.text);
    // ASSERT ends the case before *c.url is read when one side has a URL and the other does not.
    ASSERT_EQ(url.has_value(), c.url.has_value()) << c.text;
    if (url) {
      EXPECT_EQ(url->buffer(), *c.url);
    }
  }
}

}  // namespace
}  // namespace lumerik::bridge
