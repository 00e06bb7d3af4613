// What only the Windows build of the file commands does: the long path form from
// GetFullPathNameW, the system's message texts, file attributes, and environment values that
// are not well-formed UTF-16.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/file_commands.h"
#include "commands/file_io.h"
#include "tests/unit/file_test_support.h"
#include "tests/windows/wine.h"

namespace lumerik::commands {
namespace {

namespace fs = std::filesystem;
using lumerik::testing::running_under_wine;
using Result = std::expected<std::string, std::string>;
using testing::read_all;
using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::write_all;

std::wstring current_folder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  std::wstring folder(buffer, n);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

std::wstring terminated(std::wstring s) {
  s.push_back(L'\0');
  return s;
}

TEST(NativePath, RelativeDottedAndLongPathsGetTheLongForm) {
  ScratchFolder scratch;
  scratch.enter();
  const std::wstring here = current_folder();  // C:\...\lumerik-files-N\ .
  ASSERT_EQ(here.substr(1, 2), L":\\");
  const std::string drive = std::string(1, static_cast<char>(here[0])) + ":";

  EXPECT_EQ(prepare_native_path("a\\b.txt"), terminated(L"\\\\?\\" + here + L"a\\b.txt"));
  EXPECT_EQ(prepare_native_path("x/../y/./b.txt"), terminated(L"\\\\?\\" + here + L"y\\b.txt"));
  EXPECT_EQ(prepare_native_path("\\root.txt"),
            terminated(L"\\\\?\\" + here.substr(0, 3) + L"root.txt"));
  // Short absolute paths and the long form itself go through as they are.
  EXPECT_EQ(prepare_native_path(drive + "\\a\\..\\b"),
            terminated(std::wstring(here.substr(0, 2)) + L"\\a\\..\\b"));
  EXPECT_EQ(prepare_native_path("\\\\?\\" + drive + "\\a\\..\\b"),
            terminated(L"\\\\?\\" + here.substr(0, 2) + L"\\a\\..\\b"));
  EXPECT_EQ(prepare_native_path("\\\\server\\share\\f"), terminated(L"\\\\server\\share\\f"));

  const std::string long_name(300, 'n');
  const std::wstring wide_long_name(300, L'n');
  EXPECT_EQ(prepare_native_path(drive + "\\dir\\" + long_name),
            terminated(L"\\\\?\\" + here.substr(0, 2) + L"\\dir\\" + wide_long_name));
  EXPECT_EQ(prepare_native_path("\\\\server\\share\\" + long_name),
            terminated(L"\\\\?\\UNC\\server\\share\\" + wide_long_name));
  EXPECT_EQ(prepare_native_path("\\\\.\\pipe\\" + long_name),
            terminated(L"\\\\?\\pipe\\" + wide_long_name));
  // A buffer of 512 units is too small for this one: it has to grow.
  const std::string very_long =
      std::string(200, 'a') + "\\" + std::string(200, 'b') + "\\" + std::string(200, 'c');
  auto prepared = prepare_native_path(very_long);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->size(), 4 + here.size() + very_long.size() + 1);
}

TEST(NativePath, NulIsRefusedBeforeAnySystemCall) {
  EXPECT_EQ(prepare_native_path(std::string("a\0b", 3)),
            std::unexpected(std::string("strings passed to WinAPI cannot contain NULs")));
}

TEST(SystemErrorText, IsTheSystemMessageThenTheCode) {
  // The sentences come from the system in the user's language (and Wine has its own), so the
  // framing is what is checked: a message, trimmed, then the code in signed decimal.
  for (int code : {2, 3, 5, 32, 112}) {
    const std::string text = system_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(message.starts_with("OS Error")) << text;
    EXPECT_EQ(std::string_view(" \t\r\n\f").find(message.back()), std::string_view::npos)
        << "trailing white space is trimmed: " << text;
  }
}

TEST(SystemErrorText, UnknownCodeSaysWhatFormatMessageReported) {
  const int code = 0x2ABCDEF1;  // no such message anywhere
  const std::string text = system_error_text(code);
  const std::string prefix =
      "OS Error " + std::to_string(code) + " (FormatMessageW() returned error ";
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_TRUE(text.ends_with(") (os error " + std::to_string(code) + ")")) << text;
}

TEST(SystemErrorText, NtStatusCodesAreLookedUpInNtdll) {
  // STATUS_OBJECT_NAME_NOT_FOUND with the facility bit: a negative code, in signed decimal.
  const int code = static_cast<int>(0xC0000034u | FACILITY_NT_BIT);
  const std::string text = system_error_text(code);
  EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(code) + ")")) << text;
  EXPECT_EQ(std::to_string(code).front(), '-');
  if (running_under_wine()) {
    // Wine's ntdll carries no message table: the lookup fails, and says so.
    EXPECT_TRUE(
        text.starts_with("OS Error " + std::to_string(code) + " (FormatMessageW() returned error "))
        << text;
  } else {
    EXPECT_FALSE(text.starts_with("OS Error")) << text;
  }
}

TEST(FileAttributes, HiddenFileIsOverwrittenAndStaysHidden) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "hidden.txt";
  write_all(file, "a longer old content");
  ASSERT_TRUE(SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));

  ASSERT_EQ(save_file_text(file.string(), "new"), "Successfully saved text to " + file.string());
  EXPECT_EQ(read_all(file), "new");
  EXPECT_TRUE(GetFileAttributesW(file.wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(FileAttributes, HiddenFileFailingToSaveStaysAsItWas) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "hidden.txt";
  write_all(file, "old content");
  ASSERT_TRUE(
      SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const FileCalls& system = system_file_calls();
  ScopedFileCalls disk_full(FileCalls{
      .write = [](std::intptr_t, const char*, std::size_t) -> std::expected<std::size_t, int> {
        return std::unexpected(ERROR_DISK_FULL);
      },
      .close = system.close});

  EXPECT_EQ(save_file_text(file.string(), "new"),
            std::unexpected(system_error_text(ERROR_DISK_FULL)));
  EXPECT_EQ(read_all(file), "old content");
  const DWORD attributes = GetFileAttributesW(file.wstring().c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

// Another program that holds the file without delete sharing keeps the replacement from
// deleting it: the file is written in place.
TEST(FileAttributes, FileHeldWithoutDeleteSharingIsSavedInPlace) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "held.txt";
  write_all(file, "old content");
  HANDLE other =
      CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);

  EXPECT_EQ(save_file_text(file.string(), "new"), "Successfully saved text to " + file.string());
  char buffer[32];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(other, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "new") << "the held handle sees the new content";
  CloseHandle(other);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

TEST(FileAttributes, ReadOnlyFileIsRefusedWithAccessDenied) {
  if (running_under_wine() && std::getenv("LUMERIK_WINE_UNPRIVILEGED") == nullptr)
    GTEST_SKIP() << "Wine run by root opens read-only files for writing; this case runs in the "
                    "unprivileged Wine test";
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "read-only.txt";
  write_all(file, "kept");
  ASSERT_TRUE(SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY));

  const auto result = save_file_text(file.string(), "new");
  EXPECT_EQ(result, std::unexpected(system_error_text(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(read_all(file), "kept");
  SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- Replacing the old file ----------------------------------------------------------------

std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

bool ends_with(const wchar_t* path, std::wstring_view suffix) {
  return std::wstring_view(path).ends_with(suffix);
}

// What the system's replacement did before it failed, as its documentation tells for each
// error: which file it moved where.
enum class Left {
  both_in_place,  // the old and the new file keep their names
  old_gone,       // the old file is gone, the new one keeps its name
  old_as_backup,  // the old file is under the backup name, the new one keeps its name
};

struct ReplaceCase {
  const char* name;
  DWORD error;  // 0: the system's own replacement runs
  Left left = Left::both_in_place;
  bool new_refused = false;  // the new file cannot be given the old one's name
  bool old_refused = false;  // nor the backup its name back
  const char* content;       // the file's content afterwards; nullptr: no file
  bool saved;
  std::size_t kept = 0;  // the copies that the error names
};

class Replacement : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replacement, LeavesTheOldOrTheNewContentAndNamesAnyCopyKept) {
  const ReplaceCase& c = GetParam();
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "book.txt";
  write_all(file, "old");
  int replaces = 0;
  FileCalls calls;
  if (c.error != 0) {
    calls.replace = [&](const wchar_t* replaced, const wchar_t* replacement,
                        const wchar_t* backup) {
      ++replaces;
      EXPECT_TRUE(ends_with(replaced, L"\\book.txt"));
      EXPECT_EQ(fs::path(backup).parent_path(), fs::path(replacement).parent_path())
          << "the backup is made in the file's folder";
      EXPECT_EQ(fs::path(backup).parent_path(), fs::path(replaced).parent_path());
      EXPECT_FALSE(fs::exists(backup));
      if (c.left == Left::old_gone) {
        EXPECT_TRUE(DeleteFileW(replaced));
      }
      if (c.left == Left::old_as_backup) {
        EXPECT_TRUE(MoveFileExW(replaced, backup, 0));
      }
      return static_cast<int>(c.error);
    };
    calls.rename = [&](const wchar_t* from, const wchar_t* to) {
      const bool refused = ends_with(from, L".tmp") ? c.new_refused : c.old_refused;
      if (refused) return static_cast<int>(ERROR_ACCESS_DENIED);
      return MoveFileExW(from, to, 0) ? 0 : static_cast<int>(GetLastError());
    };
  }
  Result result;
  {
    ScopedFileCalls replaced(std::move(calls));
    result = save_file_text(file.string(), "new");
  }
  if (c.error != 0) {
    EXPECT_EQ(replaces, 1);
  }

  if (c.content) {
    EXPECT_EQ(read_all(file), c.content);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
  if (c.saved) {
    EXPECT_EQ(result, "Successfully saved text to " + file.string());
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(system_error_text(static_cast<int>(c.error))))
        << result.error();
  }
  // Every file but the target is a copy that the error names, holding what it says.
  std::size_t kept = 0;
  for (const std::wstring& name : names_in(scratch.path())) {
    if (name == L"book.txt") continue;
    ++kept;
    const fs::path copy = scratch.path() / name;
    ASSERT_FALSE(result.has_value()) << "a copy is left after a save that succeeded";
    EXPECT_NE(result.error().find(copy.string()), std::string::npos) << result.error();
    const bool is_new = name.ends_with(L".tmp");
    EXPECT_EQ(read_all(copy), is_new ? "new" : "old");
    EXPECT_NE(result.error().find(is_new ? "the saved content is kept in " + copy.string()
                                         : "the old content in " + copy.string()),
              std::string::npos)
        << result.error();
  }
  EXPECT_EQ(kept, c.kept);
}

// 1175 ERROR_UNABLE_TO_REMOVE_REPLACED, 1176 ERROR_UNABLE_TO_MOVE_REPLACEMENT, 1177
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, 87 ERROR_INVALID_PARAMETER.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Replacement,
    ::testing::Values(
        ReplaceCase{.name = "Replaced", .error = 0, .content = "new", .saved = true},
        ReplaceCase{.name = "OldNotRemoved", .error = 1175, .content = "old", .saved = false},
        ReplaceCase{.name = "NewNotMoved", .error = 1176, .content = "old", .saved = false},
        ReplaceCase{.name = "NewNotMovedOldGone",
                    .error = 1176,
                    .left = Left::old_gone,
                    .content = "new",
                    .saved = true},
        ReplaceCase{.name = "NewNotMovedOldInBackup",
                    .error = 1177,
                    .left = Left::old_as_backup,
                    .content = "new",
                    .saved = true},
        ReplaceCase{.name = "NewRefusedOldBroughtBack",
                    .error = 1177,
                    .left = Left::old_as_backup,
                    .new_refused = true,
                    .content = "old",
                    .saved = false},
        ReplaceCase{.name = "BothRefusedBothKept",
                    .error = 1177,
                    .left = Left::old_as_backup,
                    .new_refused = true,
                    .old_refused = true,
                    .content = nullptr,
                    .saved = false,
                    .kept = 2},
        ReplaceCase{.name = "NewRefusedOldGone",
                    .error = 1176,
                    .left = Left::old_gone,
                    .new_refused = true,
                    .content = nullptr,
                    .saved = false,
                    .kept = 1},
        ReplaceCase{.name = "OtherError", .error = 87, .content = "old", .saved = false}),
    [](const auto& c) { return std::string(c.param.name); });

// A folder whose path leaves no room under MAX_PATH for the name of the new file beside the
// target: the new file is made in the long form all the same, and takes the old one's place.
TEST(Replacement, FolderNearTheShortPathLimit) {
  ScratchFolder scratch;
  const std::size_t base = scratch.path().wstring().size();
  ASSERT_LT(base + 2, std::size_t{235});
  const fs::path folder = scratch.path() / std::wstring(235 - base - 1, L'd');
  ASSERT_EQ(folder.wstring().size(), std::size_t{235});
  ASSERT_TRUE(CreateDirectoryW(folder.wstring().c_str(), nullptr));
  const fs::path file = folder / "f.txt";
  write_all(file, "old content");
  auto file_index = [&] {
    HANDLE handle = CreateFileW(file.wstring().c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  };
  const std::uint64_t before = file_index();
  std::vector<std::wstring> made;
  ScopedFileCalls replaced(FileCalls{
      .replace = [&](const wchar_t* target, const wchar_t* replacement, const wchar_t* backup) {
        made = {target, replacement, backup};
        return system_file_calls().replace(target, replacement, backup);
      }});

  EXPECT_EQ(save_file_text(file.string(), "new"), "Successfully saved text to " + file.string());
  EXPECT_EQ(read_all(file), "new");
  EXPECT_NE(file_index(), before) << "replaced, not written in place";
  ASSERT_EQ(made.size(), 3u);
  for (const std::wstring& path : made) EXPECT_TRUE(path.starts_with(LR"(\\?\)")) << path;
  EXPECT_EQ(names_in(folder), std::vector<std::wstring>{L"f.txt"});
}

TEST(DesktopPath, ValueWithAnUnpairedSurrogateIsSkipped) {
  ScratchFolder scratch;
  fs::create_directories(scratch.path() / "profile" / "Desktop");
  fs::create_directories(scratch.path() / "home" / "Desktop");
  // Were it used, this value would lead to profile\Desktop: the system resolves the `..`
  // without looking at the name before it.
  const std::wstring broken = scratch.path().wstring() + L"\\profile\\\xD800\\..";
  ScopedVariable userprofile("USERPROFILE", std::nullopt);
  ScopedVariable home("HOME", scratch.path().string() + "\\home");
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", broken.c_str()));

  EXPECT_EQ(get_desktop_path(), scratch.path().string() + "\\home\\Desktop");
}

TEST(DesktopPath, LongFormProfileIsJoinedByComponents) {
  ScratchFolder scratch;
  fs::create_directories(scratch.path() / "profile" / "Desktop");
  ScopedVariable userprofile("USERPROFILE", "\\\\?\\" + scratch.path().string() + "\\profile\\");
  ScopedVariable home("HOME", std::nullopt);

  EXPECT_EQ(get_desktop_path(), "\\\\?\\" + scratch.path().string() + "\\profile\\Desktop");
}

}  // namespace
}  // namespace lumerik::commands
