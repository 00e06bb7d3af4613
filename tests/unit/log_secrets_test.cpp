#include "shell/log_secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace lumerik::shell {
namespace {

// A key with the characters that JSON writers escape (<, >, &, /) among them.
constexpr std::string_view secret = "a<b>c&d/e0123456789Z";

struct Case {
  std::string text;
  std::size_t limit;
  std::string shown;
  bool cut;
};

TEST(LogSecrets, TheKeyIsHiddenInEveryWritingThatStartsAmongTheBytesShown) {
  hide_in_logs(std::string(secret));
  hide_in_logs("");  // ignored: an empty secret would hide nothing but cost every byte
  const std::string escaped = R"(a\u003cb\u003Ec\u0026d\/e0123456789Z)";
  const std::string twice = R"(a\\u003cb\\u003ec\\u0026d\\/e0123456789Z)";
  const Case cases[] = {
      {"x" + std::string(secret) + "y", 400, "x[hidden]y", false},
      {R"({"k":")" + escaped + R"("})", 400, R"({"k":"[hidden]"})", false},
      {R"("{\"k\":\")" + twice + R"(\"}")", 400, R"("{\"k\":\"[hidden]\"}")", false},
      // Begins before the limit and runs past it: hidden whole.
      {std::string(15, '.') + std::string(secret) + "tail", 16, std::string(15, '.') + "[hidden]",
       true},
      // Begins at the limit: not shown at all.
      {std::string(16, '.') + std::string(secret), 16, std::string(16, '.'), true},
      // A part of the key, or the key with one character changed: not the secret.
      {std::string(secret.substr(0, 10)), 400, std::string(secret.substr(0, 10)), false},
      {"a<b>c&d/e0123456789Y", 16, "a<b>c&d/e0123456", true},
      {R"(a\u003db)", 400, R"(a\u003db)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool cut = false;
    EXPECT_EQ(hidden_secrets(c.text, c.limit, cut), c.shown);
    EXPECT_EQ(cut, c.cut);
  }
}

}  // namespace
}  // namespace lumerik::shell
