// The file commands against real files: natively through the POSIX implementation, under Wine
// through the Windows one (the same cases; the expectations that differ stand side by side).

#include "commands/file_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/file_io.h"
#include "tests/unit/file_test_support.h"

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#endif

namespace lumerik::commands {
namespace {

namespace fs = std::filesystem;
using testing::Code;
using testing::on_windows;
using testing::path_separator;
using testing::read_all;
using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::write_all;

using Result = std::expected<std::string, std::string>;

const std::string nul_text = on_windows ? "strings passed to WinAPI cannot contain NULs"
                                        : "paths passed to the system cannot contain NULs";

// The error is the system's text for `code`: "{message} (os error {code})".
void expect_os_error(const Result& result, int code) {
  ASSERT_FALSE(result.has_value()) << *result;
  const std::string suffix = " (os error " + std::to_string(code) + ")";
  EXPECT_TRUE(result.error().ends_with(suffix)) << result.error();
  EXPECT_GT(result.error().size(), suffix.size()) << "no message before the code";
  EXPECT_EQ(result.error(), system_error_text(code));
}

std::string all_byte_values() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// ---- Saving -------------------------------------------------------------------------------

struct SaveCase {
  const char* name;
  std::string path;                  // inside the scratch folder, '/' standing for the separator
  bool from_current_folder = false;  // pass `path` as a relative path, the scratch folder current
  const char* existing = nullptr;    // content of a file already at `lands_at`
  bool bytes = false;                // save_file_bytes rather than save_file_text
  std::size_t piece = 0;             // when set, the text comes from a source in pieces this big
  std::string content = {};
  std::string lands_at = {};  // where the file ends up, when not at `path`
};

class Save : public ::testing::TestWithParam<SaveCase> {};

TEST_P(Save, WritesExactlyTheGivenBytesAndRepeatsThePath) {
  const SaveCase& c = GetParam();
  ScratchFolder scratch;
  const std::string lands_at = c.lands_at.empty() ? c.path : c.lands_at;
  if (c.existing) write_all(scratch.path() / lands_at, c.existing);
  std::string path;
  if (c.from_current_folder) {
    scratch.enter();
    path = testing::native(c.path);
  } else {
    path = scratch.at(c.path);
  }

  std::size_t given = 0;
  auto source = [&](char* out, std::size_t room) {
    EXPECT_GE(room, 16u);
    const std::size_t n = std::min({c.piece, room, c.content.size() - given});
    c.content.copy(out, n, given);
    given += n;
    return n;
  };
  const Result result = c.bytes       ? save_file_bytes(path, c.content)
                        : c.piece > 0 ? save_file_text(path, ByteSource(source))
                                      : save_file_text(path, c.content);

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result,
            c.bytes ? "Successfully saved " + std::to_string(c.content.size()) + " bytes to " + path
                    : "Successfully saved text to " + path);
  EXPECT_EQ(read_all(scratch.path() / lands_at), c.content);
}

const std::string long_path =
    std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(60, 'c') + ".txt";

INSTANTIATE_TEST_SUITE_P(
    Files, Save,
    ::testing::Values(
        SaveCase{.name = "NewNestedFolders", .path = "new1/new2/f.txt", .content = "hello"},
        SaveCase{.name = "BareNameInCurrentFolder",
                 .path = "bare.txt",
                 .from_current_folder = true,
                 .content = "in the current folder"},
        SaveCase{.name = "RelativeWithDotDot",
                 .path = "x/../y/./../f.txt",
                 .from_current_folder = true,
                 .content = "dots",
                 .lands_at = "f.txt"},
        SaveCase{.name = "EmptyTextTruncates", .path = "f.txt", .existing = "old content"},
        SaveCase{.name = "EmptyBytesCreate", .path = "f.bin", .bytes = true},
        SaveCase{.name = "EmptyBytesTruncate", .path = "f.bin", .existing = "old", .bytes = true},
        SaveCase{.name = "LongerFileLosesItsTail",
                 .path = "f.txt",
                 .existing = "0123456789012345678901234567890123456789",
                 .content = "abc"},
        SaveCase{
            .name = "AllByteValues", .path = "f.bin", .bytes = true, .content = all_byte_values()},
        SaveCase{.name = "TextKeepsLineEndingsAndNuls",
                 .path = "f.txt",
                 .content = std::string("a\r\nb\0c\n\xEF\xBB\xBF", 10)},
        SaveCase{.name = "TextFromSourceInPieces",
                 .path = "new/f.txt",
                 .piece = 1000,
                 .content = std::string(write_buffer_size * 2 + 12345, 'x') + "end"},
        SaveCase{.name = "TextFromSourceFillingEachBuffer",
                 .path = "f.txt",
                 .existing = "old content",
                 .piece = write_buffer_size,
                 .content = std::string(write_buffer_size + 1, 'y')},
        SaveCase{.name = "EmptyTextFromSourceTruncates",
                 .path = "f.txt",
                 .existing = "old content",
                 .piece = 1},
        SaveCase{.name = "PathOf300Characters", .path = long_path, .content = "long"},
        SaveCase{.name = "RelativePathOf300Characters",
                 .path = long_path,
                 .from_current_folder = true,
                 .bytes = true,
                 .content = "long"}),
    [](const auto& c) { return std::string(c.param.name); });

// ---- Reading ------------------------------------------------------------------------------

struct ReadCase {
  const char* name;
  std::string content = {};
  bool valid_text;  // read_file_text gives the content, or "stream did not contain valid UTF-8"
};

class Read : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Read, GivesTheWholeFileUnchanged) {
  const ReadCase& c = GetParam();
  ScratchFolder scratch;
  write_all(scratch.path() / "f", c.content);

  const Result bytes = read_file_bytes(scratch.at("f"));
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, c.content);

  const Result text = read_file_text(scratch.at("f"));
  if (c.valid_text) {
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.content);
  } else {
    EXPECT_EQ(text, std::unexpected(std::string("stream did not contain valid UTF-8")));
  }
}

std::string large_text() {
  std::string text;
  while (text.size() < (1 << 20) + 17)
    text += "line \xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x96 of text\r\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Read,
    ::testing::Values(ReadCase{"Empty", "", true},
                      ReadCase{"Utf8ByteOrderMarkStays", "\xEF\xBB\xBFhi", true},
                      ReadCase{"Utf16WithoutMarkIsValidUtf8", std::string("h\0i\0!\0", 6), true},
                      ReadCase{"Utf16WithMark", std::string("\xFF\xFEh\0i\0", 6), false},
                      ReadCase{"InvalidSequence", "ok \xC3\x28 not", false},
                      ReadCase{"TruncatedAtTheEnd", "ends \xE2\x82", false},
                      ReadCase{"AllByteValues", all_byte_values(), false},
                      ReadCase{"LargerThanOneMebibyte", large_text(), true}),
    [](const auto& c) { return std::string(c.param.name); });

// ---- Failures with a system error ---------------------------------------------------------

struct FailureCase {
  const char* name;
  const char* path;
  bool save;  // the save commands, or else the read commands
  Code code;
};

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, IsTheSystemTextForTheCode) {
  const FailureCase& c = GetParam();
  ScratchFolder scratch;
  fs::create_directories(scratch.path() / "folder");
  write_all(scratch.path() / "file.txt", "untouched");
  const std::string path = scratch.at(c.path);

  if (c.save) {
    expect_os_error(save_file_text(path, "x"), c.code.here());
    expect_os_error(save_file_bytes(path, "x"), c.code.here());
  } else {
    expect_os_error(read_file_text(path), c.code.here());
    expect_os_error(read_file_bytes(path), c.code.here());
  }
  EXPECT_TRUE(fs::is_directory(scratch.path() / "folder"));
  EXPECT_EQ(read_all(scratch.path() / "file.txt"), "untouched");
}

// Windows: 2 file not found, 3 path not found, 5 access denied. POSIX: ENOENT 2, ENOTDIR 20,
// EISDIR 21.
INSTANTIATE_TEST_SUITE_P(
    Files, Failure,
    ::testing::Values(FailureCase{"ReadMissingFile", "missing.txt", false, {2, 2}},
                      FailureCase{"ReadInMissingFolder", "missing/f.txt", false, {3, 2}},
                      FailureCase{"ReadFolder", "folder", false, {5, 21}},
                      FailureCase{"SaveOverFolder", "folder", true, {5, 21}},
                      FailureCase{"SaveBelowAFile", "file.txt/f.txt", true, {3, 20}}),
    [](const auto& c) { return std::string(c.param.name); });

// ---- A NUL in the path --------------------------------------------------------------------

TEST(FileCommands, NulInThePathFailsEveryCommandAndMakesNoFolder) {
  ScratchFolder scratch;
  write_all(scratch.path() / "a", "kept");
  const std::string in_name = scratch.at("a") + std::string("\0b.txt", 6);
  const std::string in_folder = scratch.at("x") + std::string("\0y", 2) + path_separator + "f.txt";
  const auto nul = std::unexpected(nul_text);

  for (const std::string& path : {in_name, in_folder}) {
    EXPECT_EQ(save_file_text(path, "x"), nul);
    EXPECT_EQ(save_file_bytes(path, "x"), nul);
    EXPECT_EQ(read_file_text(path), nul);
    EXPECT_EQ(read_file_bytes(path), nul);
  }
  // The path up to the NUL names other things, which stay as they were.
  EXPECT_EQ(read_all(scratch.path() / "a"), "kept");
  EXPECT_FALSE(fs::exists(scratch.path() / "x"));
}

// ---- Another program holds the file -------------------------------------------------------

TEST(FileCommands, FileHeldOpenWithSharingCanBeReadAndSaved) {
  ScratchFolder scratch;
  write_all(scratch.path() / "f.txt", "before");
  testing::OpenHandle other(scratch.path() / "f.txt", /*shared=*/true);
  ASSERT_TRUE(other.valid());

  EXPECT_EQ(read_file_text(scratch.at("f.txt")), "before");
  EXPECT_TRUE(save_file_text(scratch.at("f.txt"), "after").has_value());
  EXPECT_EQ(read_file_bytes(scratch.at("f.txt")), "after");
}

TEST(FileCommands, FileHeldOpenWithoutSharingIsRefusedOnWindows) {
  ScratchFolder scratch;
  write_all(scratch.path() / "f.txt", "before");
  {
    testing::OpenHandle other(scratch.path() / "f.txt", /*shared=*/false);
    ASSERT_TRUE(other.valid());
    if (on_windows) {
      // ERROR_SHARING_VIOLATION.
      expect_os_error(read_file_text(scratch.at("f.txt")), 32);
      expect_os_error(save_file_text(scratch.at("f.txt"), "after"), 32);
    } else {
      // POSIX has no sharing modes: another open file does not stand in the way.
      EXPECT_EQ(read_file_text(scratch.at("f.txt")), "before");
      EXPECT_TRUE(save_file_text(scratch.at("f.txt"), "after").has_value());
    }
  }
  // A refused save has not truncated the file.
  EXPECT_EQ(read_all(scratch.path() / "f.txt"), on_windows ? "before" : "after");
}

#ifndef _WIN32
// Windows refuses a read-only file with access denied (tests/windows). POSIX refuses a file
// without write permission with EACCES, except to root: as root, the save runs as nobody.
TEST(FileCommands, FileWithoutWritePermissionIsRefused) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "read-only.txt";
  write_all(file, "kept");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string outcome = testing::as_ordinary_user([&] {
    const Result result = save_file_text(file.string(), "new");
    return result ? std::string("saved") : result.error();
  });
  EXPECT_EQ(outcome, system_error_text(EACCES));
  EXPECT_EQ(read_all(file), "kept");
}
#endif

// ---- A save that fails keeps the old file -------------------------------------------------

// The names in a folder.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fault planted in the file calls of a save; the calls pass through to the system's otherwise.
struct Fault {
  std::size_t piece = SIZE_MAX;  // each write moves at most this many bytes
  int failing_write = 0;         // this write call (from 1) fails; 0 for none
  bool writes_nothing = false;   // that call reports 0 bytes written instead of an error
  bool close_fails = false;      // the close (which does close) reports an error
  bool flush_fails = false;      // putting the new file on the disk fails
  Code code = {};                // the error of the failing call
};

FileCalls planted(const Fault& fault, int& writes) {
  const FileCalls& system = system_file_calls();
  return FileCalls{
      .write = [&fault, &writes, &system](std::intptr_t file, const char* bytes,
                                          std::size_t size) -> std::expected<std::size_t, int> {
        if (++writes == fault.failing_write) {
          if (fault.writes_nothing) return 0;
          return std::unexpected(fault.code.here());
        }
        return system.write(file, bytes, std::min(size, fault.piece));
      },
      .close =
          [&fault, &system](std::intptr_t file) {
            const int code = system.close(file);
            return fault.close_fails ? fault.code.here() : code;
          },
      .flush =
          [&fault, &system](std::intptr_t file) {
            return fault.flush_fails ? fault.code.here() : system.flush(file);
          },
  };
}

struct KeepCase {
  const char* name;
  Fault fault;
  bool from_source = false;     // the content comes from a source, in pieces
  bool hard_linked = false;     // the target has a second name, so it is written in place
  const char* error = nullptr;  // the reply's error text, when not the system's for the code
};

class FailingSave : public ::testing::TestWithParam<KeepCase> {};

TEST_P(FailingSave, RepliesWithTheErrorAndKeepsTheOldFile) {
  const KeepCase& c = GetParam();
  ScratchFolder scratch;
  const fs::path target = scratch.path() / "book.txt";
  write_all(target, "the old content");
  if (c.hard_linked) fs::create_hard_link(target, scratch.path() / "second-name.txt");
  const std::string content(3 * write_buffer_size + 5000, 'n');
  std::size_t given = 0;
  auto source = [&](char* out, std::size_t room) {
    const std::size_t n = std::min({std::size_t{7000}, room, content.size() - given});
    content.copy(out, n, given);
    given += n;
    return n;
  };

  int writes = 0;
  Result result;
  {
    ScopedFileCalls calls(planted(c.fault, writes));
    result = c.from_source ? save_file_text(target.string(), ByteSource(source))
                           : save_file_text(target.string(), content);
  }
  const bool fails = c.fault.failing_write > 0 || c.fault.close_fails || c.fault.flush_fails;
  if (c.fault.failing_write > 0) {
    EXPECT_EQ(writes, c.fault.failing_write);
  }
  if (!fails) {
    EXPECT_EQ(result, "Successfully saved text to " + target.string());
    EXPECT_EQ(read_all(target), content);
  } else if (c.error) {
    EXPECT_EQ(result, std::unexpected(std::string(c.error)));
  } else {
    EXPECT_EQ(result, std::unexpected(system_error_text(c.fault.code.here())));
  }
  if (c.hard_linked) {
    // Written in place: both names still name one file.
    EXPECT_EQ(read_all(scratch.path() / "second-name.txt"), read_all(target));
    EXPECT_EQ(entries(scratch.path()), (std::vector<std::string>{"book.txt", "second-name.txt"}));
  } else {
    if (fails) {
      EXPECT_EQ(read_all(target), "the old content");
    }
    EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"book.txt"})
        << "no new file is left behind";
  }
}

// Windows: 112 disk full, 64 network name no longer available, 1117 device I/O error. POSIX:
// ENOSPC 28, EIO 5.
INSTANTIATE_TEST_SUITE_P(
    Files, FailingSave,
    ::testing::Values(
        KeepCase{.name = "DiskFullInTheMiddle",
                 .fault = {.piece = 100000, .failing_write = 3, .code = {112, 28}}},
        KeepCase{.name = "DiskFullInTheMiddleOfASource",
                 .fault = {.failing_write = 40, .code = {112, 28}},
                 .from_source = true},
        KeepCase{.name = "WriteOfNothing",
                 .fault = {.piece = 100000, .failing_write = 2, .writes_nothing = true},
                 .error = "failed to write whole buffer"},
        KeepCase{.name = "CloseFails", .fault = {.close_fails = true, .code = {64, 5}}},
        KeepCase{.name = "FlushFails", .fault = {.flush_fails = true, .code = {1117, 5}}},
        KeepCase{.name = "ShortWritesAddUp", .fault = {.piece = 4099}},
        KeepCase{.name = "ShortWritesOfASourceAddUp", .fault = {.piece = 999}, .from_source = true},
        KeepCase{.name = "HardLinkedWrittenInPlace", .fault = {.piece = 4099}, .hard_linked = true},
        KeepCase{.name = "HardLinkedDiskFull",
                 .fault = {.piece = 100000, .failing_write = 2, .code = {112, 28}},
                 .hard_linked = true},
        KeepCase{.name = "HardLinkedCloseFails",
                 .fault = {.close_fails = true, .code = {64, 5}},
                 .hard_linked = true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(FileCommands, SymbolicLinkIsSavedThroughAndStaysALink) {
  ScratchFolder scratch;
  write_all(scratch.path() / "sub" / "real.txt", "old");
  const fs::path link = scratch.path() / "link.txt";
  std::error_code error;
  fs::create_symlink(fs::path("sub") / "real.txt", link, error);
  if (error) GTEST_SKIP() << "this system makes no symbolic link here: " << error.message();

  ASSERT_EQ(save_file_text(link.string(), "new"), "Successfully saved text to " + link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("sub") / "real.txt");
  EXPECT_EQ(read_all(scratch.path() / "sub" / "real.txt"), "new");
  EXPECT_EQ(entries(scratch.path()), (std::vector<std::string>{"link.txt", "sub"}));
  EXPECT_EQ(entries(scratch.path() / "sub"), std::vector<std::string>{"real.txt"});
}

#ifndef _WIN32
TEST(FileCommands, ReplacedFileKeepsItsModeAndOwner) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "f.txt";
  write_all(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Root may give the file to anyone; another user keeps its own.
  const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
  ASSERT_EQ(::chown(file.c_str(), owner, group), 0);

  ASSERT_TRUE(save_file_text(file.string(), "new").has_value());
  struct stat status;
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_uid, owner);
  EXPECT_EQ(status.st_gid, group);
  EXPECT_EQ(read_all(file), "new");
}

// Where no file may be made beside it, a file that may be written is written in place.
TEST(FileCommands, FolderWithoutRightToCreateIsWrittenInPlace) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "closed";
  const fs::path file = folder / "f.txt";
  write_all(file, "old content");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  const std::string outcome = testing::as_ordinary_user([&] {
    const Result result = save_file_text(file.string(), "new");
    return result ? *result : result.error();
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(outcome, "Successfully saved text to " + file.string());
  EXPECT_EQ(read_all(file), "new");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"f.txt"});
}

// A rename that the system refuses because the file is a mount point of its own (EBUSY) or the
// folder spans file systems (EXDEV) is no reason to fail: the content goes in where the file
// is. Any other refusal fails the save and keeps the old file.
TEST(FileCommands, RefusedRenameWritesInPlaceOrKeepsTheOldFile) {
  struct Case {
    const char* name;
    int code;
    bool from_source;
    bool saved;
  };
  for (const Case& c :
       {Case{"mount point", EBUSY, false, true}, Case{"another file system", EXDEV, false, true},
        Case{"another file system, from a source", EXDEV, true, true},
        Case{"input/output error", EIO, false, false}}) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "f.txt";
    write_all(file, "the old content, longer than the new");
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string content(write_buffer_size + 3000, 'n');
    std::size_t given = 0;
    auto source = [&](char* out, std::size_t room) {
      const std::size_t n = std::min({std::size_t{5000}, room, content.size() - given});
      content.copy(out, n, given);
      given += n;
      return n;
    };
    int renames = 0;
    Result result;
    {
      ScopedFileCalls calls(FileCalls{.rename = [&](const char*, const char*) {
        ++renames;
        return c.code;
      }});
      result = c.from_source ? save_file_text(file.string(), ByteSource(source))
                             : save_file_text(file.string(), content);
    }
    EXPECT_EQ(renames, 1);
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file stayed where it was";
    if (c.saved) {
      EXPECT_EQ(result, "Successfully saved text to " + file.string());
      EXPECT_EQ(read_all(file), content);
    } else {
      EXPECT_EQ(result, std::unexpected(system_error_text(c.code)));
      EXPECT_EQ(read_all(file), "the old content, longer than the new");
    }
    EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"f.txt"});
  }
}

// Where the new file's name would be too long for the system, the file is written in place.
TEST(FileCommands, FileWhoseNeighbourNameIsTooLongIsWrittenInPlace) {
  ScratchFolder scratch;
  // Folders of 200 characters up to a path that leaves room for "/f" and no more than a few
  // characters beside it.
  fs::path folder = scratch.path();
  while (folder.string().size() + 201 < PATH_MAX - 8) folder /= std::string(200, 'd');
  folder /= std::string(std::max<std::size_t>(1, PATH_MAX - 8 - folder.string().size() - 1), 'e');
  fs::create_directories(folder);
  const fs::path file = folder / "f";
  ASSERT_LT(file.string().size(), std::size_t{PATH_MAX});
  write_all(file, "old content");

  EXPECT_EQ(save_file_text(file.string(), "new"), "Successfully saved text to " + file.string());
  EXPECT_EQ(read_all(file), "new");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"f"});
}

// A real short write: under a file size limit, with its signal ignored, the system writes what
// fits and then refuses the rest with EFBIG.
TEST(FileCommands, WriteCutShortByTheSizeLimitFails) {
  for (const bool hard_linked : {false, true}) {
    SCOPED_TRACE(hard_linked ? "hard-linked, written in place" : "replaced");
    ScratchFolder scratch;
    const fs::path file = scratch.path() / "f.bin";
    write_all(file, "old content");
    if (hard_linked) fs::create_hard_link(file, scratch.path() / "g.bin");
    constexpr rlim_t file_size_limit = 64 * 1024;

    const std::string outcome = testing::in_child([&]() -> std::string {
      const rlimit limit{file_size_limit, file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
      ::signal(SIGXFSZ, SIG_IGN);
      const Result result = save_file_bytes(file.string(), std::string(1 << 20, 'x'));
      return result ? *result : result.error();
    });
    EXPECT_EQ(outcome, system_error_text(EFBIG));
    if (hard_linked) {
      EXPECT_EQ(fs::file_size(file), file_size_limit) << "the write came back short";
    } else {
      EXPECT_EQ(read_all(file), "old content");
    }
  }
}

// A real full disk: a small tmpfs, mounted in a mount namespace of a child process where the
// system allows it.
TEST(FileCommands, FullDiskKeepsTheOldFile) {
  ScratchFolder scratch;
  const fs::path disk = scratch.path() / "disk";
  fs::create_directories(disk);
  const std::string old_content(20000, 'o');

  const std::string outcome = testing::in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("skip: no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("skip: no tmpfs: ") + std::strerror(errno);
    write_all(disk / "f.txt", old_content);
    const Result result = save_file_text((disk / "f.txt").string(), std::string(1 << 20, 'n'));
    std::string report = result ? *result : result.error();
    report += read_all(disk / "f.txt") == old_content ? "\nkept" : "\nlost";
    for (const std::string& name : entries(disk)) report += "\n" + name;
    return report;
  });
  if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome.substr(6);
  EXPECT_EQ(outcome, system_error_text(ENOSPC) + "\nkept\nf.txt");
}
#endif

// ---- The desktop folder -------------------------------------------------------------------

struct DesktopCase {
  const char* name;
  std::optional<std::string> userprofile;  // "{root}" stands for the scratch folder
  std::optional<std::string> home;
  std::vector<std::string> folders;  // made inside the scratch folder
  std::vector<std::string> files;
  std::string expected;  // "{root}" and "{sep}" replaced
};

class Desktop : public ::testing::TestWithParam<DesktopCase> {};

std::string fill_in(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  for (std::size_t at; (at = text.find("{sep}")) != std::string::npos;)
    text.replace(at, 5, std::string(1, path_separator));
  return text;
}

TEST_P(Desktop, IsTheFirstCandidateThatExists) {
  const DesktopCase& c = GetParam();
  ScratchFolder scratch;
  scratch.enter();
  for (const auto& folder : c.folders) fs::create_directories(scratch.path() / folder);
  for (const auto& file : c.files) write_all(scratch.path() / file, "");
  const std::string root = scratch.path().string();
  auto value = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
    return v ? std::optional(fill_in(*v, root)) : std::nullopt;
  };
  ScopedVariable userprofile("USERPROFILE", value(c.userprofile));
  ScopedVariable home("HOME", value(c.home));

  EXPECT_EQ(get_desktop_path(), fill_in(c.expected, root));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Desktop,
    ::testing::Values(
        DesktopCase{"ProfileWithDesktop",
                    "{root}{sep}profile",
                    std::nullopt,
                    {"profile/Desktop"},
                    {},
                    "{root}{sep}profile{sep}Desktop"},
        DesktopCase{"ProfileEndingInSeparator",
                    "{root}{sep}profile{sep}",
                    std::nullopt,
                    {"profile/Desktop"},
                    {},
                    "{root}{sep}profile{sep}Desktop"},
        DesktopCase{"ProfileWithoutDesktopAndNoHome",
                    "{root}{sep}profile",
                    std::nullopt,
                    {"profile"},
                    {},
                    "."},
        DesktopCase{"NeitherVariableSet", std::nullopt, std::nullopt, {"Desktop"}, {}, "."},
        DesktopCase{"EmptyProfileIsTheCurrentFolder", "", std::nullopt, {"Desktop"}, {}, "Desktop"},
        DesktopCase{"HomeWhenProfileHasNoDesktop",
                    "{root}{sep}profile",
                    "{root}{sep}home",
                    {"profile", "home/Desktop"},
                    {},
                    "{root}{sep}home{sep}Desktop"},
        DesktopCase{"HomeWhenProfileUnset",
                    std::nullopt,
                    "{root}{sep}home",
                    {"home/Desktop"},
                    {},
                    "{root}{sep}home{sep}Desktop"},
        // A HOME in slash form (as a Unix-style shell sets it) is still joined with the
        // platform's separator.
        DesktopCase{"HomeInSlashForm",
                    std::nullopt,
                    "{root}/home",
                    {"home/Desktop"},
                    {},
                    "{root}/home{sep}Desktop"},
        DesktopCase{"FileNamedDesktopCounts",
                    "{root}{sep}profile",
                    std::nullopt,
                    {"profile"},
                    {"profile/Desktop"},
                    "{root}{sep}profile{sep}Desktop"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace lumerik::commands
