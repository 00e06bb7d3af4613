// The path plugin's arithmetic in both styles: Windows paths (drives, shares, devices, the
// `\\?\` form, root- and drive-relative paths, both separators) and POSIX paths.

#include "plugins/builtin/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumerik::plugins {
namespace {

// Short aliases keep each case on one line.
constexpr auto W = PathStyle::windows;
constexpr auto P = PathStyle::posix;

// One input path and its expected text, for a single style.
struct TextCase {
  PathStyle style;
  std::string path;
  std::string expected;
};

TEST(PathRules, Normalize) {
  // Windows output uses backslashes except inside the verbatim `\\?\` form. The trailing separator
  // decides between `""` for `"a\\.."` and `".\\"` for `"a/../"`. For example, `C:\a\..\..\b`
  // keeps root `C:\`, drops `a`, ignores the second `..` at the root and gives `C:\b`.
  const TextCase cases[] = {
      {W, "", "."},
      {W, ".", "."},
      {W, "..", ".."},
      {W, "a/./b/../c", "a\\c"},
      {W, "a\\b\\", "a\\b\\"},
      {W, "a/b/", "a\\b\\"},
      {W, "../a", "a"},  // a ".." with nothing before it is dropped
      {W, "a\\..", ""},
      {W, "a/../", ".\\"},  // never the root: the folder itself, with its separator
      {W, "./", ".\\"},
      {W, "C:\\a\\..\\..\\b", "C:\\b"},
      {W, "C:/", "C:\\"},        // the root's separator is not doubled
      {W, "C:a\\..\\b", "C:b"},  // drive-relative stays relative
      {W, "C:", "C:"},
      {W, "\\a\\.\\b", "\\a\\b"},
      {W, "/", "\\"},
      {W, "//server/share/x/../y", "\\\\server\\share\\y"},
      {W, "\\\\server\\share\\..", "\\\\server\\share\\"},
      {W, "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},
      {W, "\\\\?\\C:\\a/b", "\\\\?\\C:\\a/b"},  // "/" is part of a name in the verbatim form
      {W, "\\\\.\\COM1", "\\\\.\\COM1"},
      {P, "", "."},
      {P, "..", ".."},
      {P, "a/./b/../c/", "a/c/"},
      {P, "/../a", "/a"},
      {P, "a/../", "./"},
      {P, "a\\b", "a\\b"},  // a backslash is a character of the name
      {P, "//a//b", "/a/b"},
  };
  // Streaming the input path makes a failure name its case.
  for (const auto& c : cases) EXPECT_EQ(normalize(c.style, c.path), c.expected) << c.path;
}

// A list of entries with one expected result, for a single style.
struct ListCase {
  PathStyle style;
  std::vector<std::string> entries;
  std::string expected;
};

TEST(PathRules, Join) {
  // The joined entries are normalised, but a later absolute entry is appended rather than
  // replacing the rest, and no trailing separator is kept. That differs from normalize, where
  // `".."` stays `".."` and `"a\\b\\"` keeps its separator.
  const ListCase cases[] = {
      {W, {"docs", "book.txt"}, "docs\\book.txt"},
      {W, {"C:\\Users", "me/", "..", "you"}, "C:\\Users\\you"},
      {W, {"a\\", "b\\"}, "a\\b"},  // no separator added at the end
      {W, {}, "."},
      {W, {".."}, "."},
      {W, {"", "a"}, "a"},  // an empty entry does not root the rest
      {W, {"/"}, "\\"},
      {W, {"a", "C:\\b"}, "a\\C:\\b"},  // entries are joined, not replaced
      {P, {"/home", "me", "./book.txt"}, "/home/me/book.txt"},
      {P, {"a", "/b"}, "a/b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join(c.style, c.entries), c.expected) << ::testing::PrintToString(c.entries);
}

TEST(PathRules, ResolveStartsAtTheCurrentFolderAndAbsoluteEntriesReplaceIt) {
  // For example, `"c:y"` matches the current drive C regardless of case, so it continues from
  // `C:\work`, while `"D:y"` starts at `D:\`. Repeated `..` stops at the root in both styles.
  const ListCase cases[] = {
      {W, {}, "C:\\work"},
      {W, {"a", "..", "b/"}, "C:\\work\\b"},
      {W, {"a", "D:\\x", "y"}, "D:\\x\\y"},
      {W, {"a", "\\x"}, "C:\\x"},   // root-relative: the current drive's root
      {W, {"c:y"}, "C:\\work\\y"},  // drive-relative on the current drive
      {W, {"D:y"}, "D:\\y"},        // another drive: from its root
      {W, {"\\\\srv\\share\\b", "..", ".."}, "\\\\srv\\share\\"},
      {W, {"..", "..", ".."}, "C:\\"},
      {P, {"a", "/tmp/file", "b"}, "/tmp/file/b"},
      {P, {"..", "..", ".."}, "/"},
  };
  for (const auto& c : cases) {
    // Each style resolves against its own current folder.
    const std::string current = c.style == W ? "C:\\work" : "/srv/books";
    EXPECT_EQ(resolve(c.style, current, c.entries), c.expected)
        << ::testing::PrintToString(c.entries);
  }
}

TEST(PathRules, PushKeepsWhatTheEntryDoesNotReplace) {
  // Unlike join, an absolute entry replaces the path: a root-relative `"\\b"` keeps only the
  // share's root, and a full path replaces everything. An empty entry leaves the path unchanged.
  EXPECT_EQ(push(W, "C:\\Users\\me\\Desktop", "book.txt"), "C:\\Users\\me\\Desktop\\book.txt");
  EXPECT_EQ(push(W, "C:\\", "a"), "C:\\a");
  EXPECT_EQ(push(W, "C:\\a", ""), "C:\\a");
  EXPECT_EQ(push(W, "\\\\srv\\share\\a", "\\b"), "\\\\srv\\share\\b");
  EXPECT_EQ(push(W, "C:\\a", "\\\\?\\D:\\b"), "\\\\?\\D:\\b");
  EXPECT_EQ(push(P, "/home", "me/"), "/home/me/");
  EXPECT_EQ(push(P, "/home", "/etc"), "/etc");
}

// `nullopt` marks inputs that have no answer, such as a bare root, drive, share or empty path.
struct MaybeCase {
  PathStyle style;
  std::string path;
  std::optional<std::string> expected;
};

TEST(PathRules, Dirname) {
  // The separators are kept as written (`"C:/a"`), but a trailing separator and `.` components are
  // skipped, as `"a/./b/"` giving `"a"` shows. A bare name has the empty string as parent, not
  // `nullopt`.
  const MaybeCase cases[] = {
      {W, "C:\\a\\b.txt", "C:\\a"},
      {W, "C:\\a", "C:\\"},
      {W, "C:/a/b/", "C:/a"},
      {W, "a", ""},
      {W, "C:a", "C:"},
      {W, "\\\\srv\\share\\a", "\\\\srv\\share\\"},
      {W, "C:\\", std::nullopt},
      {W, "C:", std::nullopt},
      {W, "\\\\srv\\share", std::nullopt},
      {W, "", std::nullopt},
      {P, "/a/b", "/a"},
      {P, "/a", "/"},
      {P, "a/./b/", "a"},
      {P, "a", ""},
      {P, "/", std::nullopt},
      {P, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dirname(c.style, c.path), c.expected) << c.path;
}

TEST(PathRules, Extname) {
  // Only the last component counts. A leading dot alone is no extension, a trailing dot gives `""`
  // and `..` gives none. In POSIX style a backslash is part of the name, so `"/x\\y.md"` still
  // gives `"md"`.
  const MaybeCase cases[] = {
      {W, "C:\\a\\book.tar.gz", "gz"}, {W, "a.b\\c", std::nullopt},
      {W, ".profile", std::nullopt},   {W, "a.", ""},
      {W, "a/b.txt/", "txt"},          {W, "a\\..", std::nullopt},
      {W, "C:\\", std::nullopt},       {P, "/x/y.md", "md"},
      {P, "/x\\y.md", "md"},
  };
  for (const auto& c : cases) EXPECT_EQ(extname(c.style, c.path), c.expected) << c.path;
}

TEST(PathRules, BasenameCutsTheGivenEndingOnce) {
  // The ending is removed once and only when it matches exactly; `"txt"` leaves the dot behind.
  EXPECT_EQ(basename(W, "C:\\docs\\book.txt", ".txt"), "book");
  EXPECT_EQ(basename(W, "C:\\docs\\book.txt", "txt"), "book.");
  EXPECT_EQ(basename(W, "C:\\docs\\book.txt", ".md"), "book.txt");
  EXPECT_EQ(basename(W, "C:\\docs\\book.txt.txt", ".txt"), "book.txt");
  EXPECT_EQ(basename(W, "docs/book/", std::nullopt), "book");
  // A share root and `..` have no last name, so `basename` gives `nullopt` for them.
  EXPECT_EQ(basename(W, "\\\\srv\\share", std::nullopt), std::nullopt);
  EXPECT_EQ(basename(W, "a\\..", std::nullopt), std::nullopt);
  EXPECT_EQ(basename(P, "/docs/a\\b", std::nullopt), "a\\b");
  EXPECT_EQ(basename(P, "/", std::nullopt), std::nullopt);
}

TEST(PathRules, IsAbsolute) {
  // In Windows style, a drive without a separator or a single leading separator is not absolute,
  // while two leading separators (share, verbatim or device form) are.
  const std::pair<std::string, bool> windows[] = {
      {"C:\\a", true},
      {"c:/a", true},
      {"C:", false},
      {"C:a", false},
      {"\\a", false},
      {"/a", false},
      {"a\\b", false},
      {"", false},
      {"\\\\srv\\share", true},
      {"//srv/share/x", true},
      {"\\\\?\\C:\\a", true},
      {"\\\\?\\UNC\\srv\\s", true},
      {"\\\\.\\COM1", true},
  };
  for (const auto& [path, expected] : windows) EXPECT_EQ(is_absolute(W, path), expected) << path;
  EXPECT_TRUE(is_absolute(P, "/a"));
  EXPECT_FALSE(is_absolute(P, "C:\\a"));
  EXPECT_FALSE(is_absolute(P, "a/b"));
}

}  // namespace
}  // namespace lumerik::plugins
