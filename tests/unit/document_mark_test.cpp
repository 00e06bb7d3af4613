#include "shell/document_mark.h"

#include <gtest/gtest.h>

namespace lumerik::shell {
namespace {

TEST(DocumentMark, OnlyAnAnnouncementWithTheKeyAndAWholeMarkCounts) {
  const std::string key = "5f0c";
  const std::string mark = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(announced_document(key + mark, key), mark);
  struct Case {
    std::string message;
    std::string key;
  };
  for (const Case& c : {
           Case{mark, key},                                      // no key
           Case{"5f0d" + mark, key},                             // another key
           Case{key + mark.substr(1), key},                      // a mark cut short
           Case{key + mark + "0", key},                          // one too long
           Case{key + "0123456789ABCDEF0123456789abcdef", key},  // not lowercase
           Case{key + "0123456789abcdef0123456789abcdeg", key},  // not hexadecimal
           Case{R"({"cmd":"x"})", key},                          // a call
           Case{mark, ""},                                       // a web view without a key
       })
    EXPECT_EQ(announced_document(c.message, c.key), std::nullopt) << c.message;
}

TEST(DocumentMark, EveryWebViewGetsAKeyOfItsOwn) {
  const auto first = new_document_key(), second = new_document_key();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  const std::string mark(32, '7');
  EXPECT_EQ(announced_document(*first + mark, *first), mark);
  EXPECT_EQ(announced_document(*second + mark, *first), std::nullopt);
}

}  // namespace
}  // namespace lumerik::shell
