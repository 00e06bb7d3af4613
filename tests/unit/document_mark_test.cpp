/*
 * Checks how a web view's messages say which document sent them. announced_document accepts only
 * the view's key followed by a 32-character lowercase hexadecimal mark, with at most one trailing
 * "r" for a document restored from the cache. new_document_key gives each view a distinct key.
 * DocumentMarks takes announcements and calls in the order they reach the host and tells whether a
 * call belongs to the current document, begins one, or comes from one that is gone.
 */
#include "shell/document_mark.h"

#include <gtest/gtest.h>

namespace lumerik::shell {
namespace {

TEST(DocumentMark, OnlyAnAnnouncementWithTheKeyAndAWholeMarkCounts) {
  const std::string key = "5f0c";
  const std::string mark = "0123456789abcdef0123456789abcdef";
  // With this 4-character key, a 36-character message is an announcement that is not restored.
  EXPECT_EQ(announced_document(key + mark, key), (Announcement{mark, false}));
  // A single trailing r sets the restored flag; the mark stays the same 32 characters.
  EXPECT_EQ(announced_document(key + mark + "r", key), (Announcement{mark, true}));
  struct Case {
    std::string message;
    std::string key;
  };
  for (const Case& c : {
           Case{mark, key},                                      // no key
           Case{"5f0d" + mark, key},                             // another key
           Case{key + mark.substr(1), key},                      // a mark cut short
           Case{key + mark + "0", key},                          // one too long
           Case{key + mark + "rr", key},                         // restored twice over
           Case{key + mark.substr(1) + "r", key},                // restored, cut short
           Case{key + "0123456789ABCDEF0123456789abcdef", key},  // not lowercase
           Case{key + "0123456789abcdef0123456789abcdeg", key},  // not hexadecimal
           Case{R"({"cmd":"x"})", key},                          // a call
           Case{mark, ""},                                       // a web view without a key
       })
    EXPECT_EQ(announced_document(c.message, c.key), std::nullopt) << c.message;
}

TEST(DocumentMark, EveryWebViewGetsAKeyOfItsOwn) {
  // Both keys must be present before they are compared or used.
  const auto first = new_document_key(), second = new_document_key();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  const std::string mark(32, '7');
  EXPECT_EQ(announced_document(*first + mark, *first), (Announcement{mark, false}));
  // A mark announced under one view's key is refused under another view's key.
  EXPECT_EQ(announced_document(*second + mark, *first), std::nullopt);
}

// What each call and announcement means, in the order in which they reach the host.
TEST(DocumentMarks, BindCallsToTheirDocumentWhicheverComesFirst) {
  using Call = DocumentMarks::Call;
  const std::string a(32, 'a'), b(32, 'b'), c(32, 'c');
  struct Step {
    const char* what;
    std::string mark;
    bool announcement;
    bool restored;
    Call call;    // for a call
    bool begins;  // for an announcement
  };
  DocumentMarks marks;
  for (const Step& step : {
           // Trace: a's first announcement begins it. b's call before any announcement of b begins
           // b, so b's later announcement begins nothing and a's calls are gone. a becomes current
           // again only through its restored announcement.
           Step{"a announces itself", a, true, false, {}, true},
           Step{"a calls", a, false, false, Call::current, {}},
           Step{"b calls before its announcement", b, false, false, Call::begins, {}},
           Step{"b's announcement comes after its call", b, true, false, {}, false},
           Step{"a late call of a", a, false, false, Call::gone, {}},
           Step{"c calls first", c, false, false, Call::begins, {}},
           Step{"b calls late", b, false, false, Call::gone, {}},
           Step{"b repeats its first announcement late", b, true, false, {}, false},
           Step{"a is back from the cache", a, true, true, {}, true},
           Step{"a calls again", a, false, false, Call::current, {}},
           Step{"a shown again while current", a, true, true, {}, false},
           Step{"c calls late", c, false, false, Call::gone, {}},
       }) {
    SCOPED_TRACE(step.what);
    if (step.announcement) {
      EXPECT_EQ(marks.announce({step.mark, step.restored}), step.begins);
    } else {
      EXPECT_EQ(marks.call(step.mark), step.call);
    }
  }
  // The restored a is current at the end; unmarked clears it, so even a's calls are then gone.
  EXPECT_EQ(marks.current(), a);
  marks.unmarked();
  EXPECT_EQ(marks.current(), std::nullopt);
  EXPECT_EQ(marks.call(a), Call::gone);
}

}  // namespace
}  // namespace lumerik::shell
