// The string rules of Windows paths, checked on every platform (the system calls between them
// are checked under Wine in tests/windows).

#include "commands/windows_path.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/unicode.h"

namespace lumerik::commands::windows_path {
namespace {

// Builds the NUL-terminated UTF-16 form that passes_unchanged takes, from a UTF-8 literal.
std::u16string terminated(std::string_view path) {
  return utf8_to_utf16(path) + u'\0';
}

TEST(WindowsPath, NulAnywhereIsRefused) {
  // The length-6 constructor keeps the embedded NUL that a plain char pointer would cut off.
  // Refusal comes back as the error side of std::expected with this message.
  EXPECT_EQ(to_terminated_utf16(std::string("C:\\a\0b", 6)),
            std::unexpected(std::string("strings passed to WinAPI cannot contain NULs")));
  // Even a lone NUL is refused, and the error equals the exported nul_error.
  EXPECT_EQ(to_terminated_utf16(std::string("\0", 1)).error(), nul_error);
  // Non-ASCII UTF-8, including a four-byte sequence that becomes a surrogate pair, converts and
  // gets exactly one terminator.
  EXPECT_EQ(to_terminated_utf16("C:\\\xC3\xA9\xF0\x9F\x93\x96"),
            std::u16string(u"C:\\\u00E9\U0001F4D6") + u'\0');
}

struct UnchangedCase {
  const char* name;
  std::string path;
  bool unchanged;
};

class PassesUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(PassesUnchanged, OnlyShortAbsolutePathsAndTheLongForm) {
  EXPECT_EQ(passes_unchanged(terminated(GetParam().path)), GetParam().unchanged) << GetParam().path;
}

// 246 units plus the terminator is the longest path that goes unchanged.
const std::string k246 = "C:\\" + std::string(243, 'x');

// Drive-absolute, UNC and device paths pass up to 246 units, verbatim and NT object forms at any
// length, and so do the empty string and a bare drive. Relative, root-relative, drive-relative and
// separator-first forms never pass.
INSTANTIATE_TEST_SUITE_P(
    Rules, PassesUnchanged,
    ::testing::Values(
        UnchangedCase{"Empty", "", true}, UnchangedCase{"DriveAbsolute", "C:\\a\\b.txt", true},
        UnchangedCase{"DriveAbsoluteWithSlash", "d:/a", true},
        UnchangedCase{"DriveAbsoluteWithDots", "C:\\a\\..\\b", true},
        UnchangedCase{"BareDrive", "C:", true}, UnchangedCase{"Unc", "\\\\server\\share\\f", true},
        UnchangedCase{"MixedSeparatorsUnc", "/\\server/share", true},
        UnchangedCase{"Device", "\\\\.\\pipe\\x", true}, UnchangedCase{"LongestShort", k246, true},
        UnchangedCase{"OneUnitTooLong", k246 + "y", false},
        UnchangedCase{"VerbatimAnyLength", "\\\\?\\C:\\" + std::string(400, 'x'), true},
        UnchangedCase{"NtObjectForm", "\\??\\C:\\x", true},
        UnchangedCase{"LongUnc", "\\\\server\\share\\" + std::string(300, 'x'), false},
        UnchangedCase{"Relative", "a\\b.txt", false},
        UnchangedCase{"DotRelative", ".\\b.txt", false},
        UnchangedCase{"RootRelative", "\\a\\b.txt", false},
        UnchangedCase{"DriveRelative", "C:a.txt", false},
        UnchangedCase{"SeparatorFirst", "\\:\\a", false}),
    [](const auto& c) { return std::string(c.param.name); });

// long_form prefixes drive paths with the verbatim marker and turns device and UNC prefixes into
// verbatim ones. It leaves verbatim, NT object and bare-drive paths as they are, and always
// appends a terminator.
TEST(WindowsPath, LongFormOfAbsolutePaths) {
  EXPECT_EQ(long_form(u"C:\\a\\b"), std::u16string(u"\\\\?\\C:\\a\\b") + u'\0');
  EXPECT_EQ(long_form(u"\\\\.\\COM1"), std::u16string(u"\\\\?\\COM1") + u'\0');
  EXPECT_EQ(long_form(u"\\\\?\\C:\\x"), std::u16string(u"\\\\?\\C:\\x") + u'\0');
  EXPECT_EQ(long_form(u"\\??\\C:\\x"), std::u16string(u"\\??\\C:\\x") + u'\0');
  EXPECT_EQ(long_form(u"\\\\server\\share\\f"),
            std::u16string(u"\\\\?\\UNC\\server\\share\\f") + u'\0');
  EXPECT_EQ(long_form(u"C:"), std::u16string(u"C:") + u'\0');
}

struct ParentCase {
  std::string path;
  std::optional<std::string> parent;
};

TEST(WindowsPath, ParentDropsTheLastComponentAndStopsAtRoots) {
  // A root keeps its trailing separator, and a bare relative name gives an empty parent. A
  // trailing separator and a single-dot component are skipped while '..' is kept, and roots, the
  // empty string and a share alone have no parent.
  const ParentCase cases[] = {
      {"C:\\a\\b\\c.txt", "C:\\a\\b"},
      {"C:/a/b/c.txt", "C:/a/b"},
      {"c.txt", ""},
      {"C:\\c.txt", "C:\\"},
      {"C:c.txt", "C:"},
      {"\\c.txt", "\\"},
      {"a\\b\\", "a"},
      {"a\\.\\b", "a"},
      {"a\\..\\b", "a\\.."},
      {"\\\\server\\share\\f", "\\\\server\\share\\"},
      {"\\\\?\\C:\\a\\b", "\\\\?\\C:\\a"},
      {"\\\\?\\UNC\\server\\share\\f", "\\\\?\\UNC\\server\\share\\"},
      {"", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"\\", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"\\\\server\\share\\", std::nullopt},
      {"\\\\?\\C:\\", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parent(c.path);
    // Converts whatever parent returns into an optional string, so an empty parent stays distinct
    // from no parent.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.parent) << c.path;
  }
}

TEST(WindowsPath, JoinInsertsOneBackslashWhereNeeded) {
  // One backslash is added unless the base ends in a separator; an empty base or bare drive gets
  // none, so C: gives the drive-relative C:Desktop. Verbatim bases get doubled separators
  // collapsed and a separator even after a bare drive.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\me", "C:\\Users\\me\\Desktop"},
      {"C:\\Users\\me\\", "C:\\Users\\me\\Desktop"},
      {"C:/Users/me/", "C:/Users/me/Desktop"},
      {"C:/Users/me", "C:/Users/me\\Desktop"},
      {"", "Desktop"},
      {"C:", "C:Desktop"},
      {"\\\\server\\share", "\\\\server\\share\\Desktop"},
      {"\\\\?\\C:\\Users\\me", "\\\\?\\C:\\Users\\me\\Desktop"},
      {"\\\\?\\C:\\Users\\\\me\\", "\\\\?\\C:\\Users\\me\\Desktop"},
      {"\\\\?\\C:", "\\\\?\\C:\\Desktop"},
      {"\\\\?\\UNC\\server\\share\\me", "\\\\?\\UNC\\server\\share\\me\\Desktop"},
  };
  for (const auto& [base, joined] : cases) EXPECT_EQ(join(base, "Desktop"), joined) << base;
}

}  // namespace
}  // namespace lumerik::commands::windows_path
