// The base directories: the number table with the identifier and "logs" where they belong, and
// the Linux host's folders from the XDG variables and the user-dirs.dirs file.

#include "plugins/builtin/base_directory.h"

#include <gtest/gtest.h>

#include <map>

#include "plugins/builtin/xdg_folders.h"

namespace lumerik::plugins {
namespace {

// The identifier that resolve_base_directory inserts after the folder for the $APP… entries,
// before any "logs" part or given path.
constexpr std::string_view id = "com.example.books";

// The folders of a Windows account, with none for the three that Windows does not have.
std::optional<std::string> windows_folders(Folder folder) {
  // Lookups that return nullopt make resolve_base_directory fail with "unknown path". Any folder
  // not listed maps to C:\elsewhere, which none of the expected results contain.
  switch (folder) {
    case Folder::local_data:
      return "C:\\Users\\me\\AppData\\Local";
    case Folder::config:
    case Folder::data:
      return "C:\\Users\\me\\AppData\\Roaming";
    case Folder::desktop:
      return "C:\\Users\\me\\Desktop";
    case Folder::executable:
    case Folder::font:
    case Folder::runtime:
      return std::nullopt;
    default:
      return "C:\\elsewhere";
  }
}

// Each number maps to a variable name and a folder. The $APP… entries append the identifier, and
// $APPLOG also appends "logs". A relative path is joined with Windows separators, while an
// absolute one such as D:\other.txt replaces the base entirely.
TEST(BaseDirectory, NumbersGiveTheirFolderWithTheIdentifierWhereTheTablePutsIt) {
  struct Case {
    std::uint32_t number;
    std::string_view variable;
    std::optional<std::string_view> path;
    std::string expected;
  };
  // For example, 17 takes local_data "C:\Users\me\AppData\Local", adds the identifier, then
  // "logs", then "today.log".
  const Case cases[] = {
      {3, "$CONFIG", std::nullopt, "C:\\Users\\me\\AppData\\Roaming"},
      {13, "$APPCONFIG", std::nullopt, "C:\\Users\\me\\AppData\\Roaming\\com.example.books"},
      {14, "$APPDATA", "db.json", "C:\\Users\\me\\AppData\\Roaming\\com.example.books\\db.json"},
      {15, "$APPLOCALDATA", std::nullopt, "C:\\Users\\me\\AppData\\Local\\com.example.books"},
      {17, "$APPLOG", "today.log",
       "C:\\Users\\me\\AppData\\Local\\com.example.books\\logs\\today.log"},
      {18, "$DESKTOP", "book.txt", "C:\\Users\\me\\Desktop\\book.txt"},
      {18, "$DESKTOP", "D:\\other.txt", "D:\\other.txt"},
  };
  for (const auto& c : cases) {
    const auto directory = base_directory(c.number);
    ASSERT_TRUE(directory) << c.number;
    EXPECT_EQ(directory->variable, c.variable);
    EXPECT_EQ(resolve_base_directory(PathStyle::windows, *directory, c.path, id, windows_folders),
              c.expected)
        << c.number;
  }
  // With this lookup, each of these numbers fails with the same "unknown path" text, even though a
  // path is given.
  for (std::uint32_t number : {19u, 20u, 22u}) {
    EXPECT_EQ(resolve_base_directory(PathStyle::windows, *base_directory(number), "x", id,
                                     windows_folders),
              std::unexpected(std::string("unknown path")))
        << number;
  }
  // The table covers 1 to 23: 0 and 24 give nothing, and 23 is $TEMPLATE.
  EXPECT_FALSE(base_directory(0));
  EXPECT_FALSE(base_directory(24));
  EXPECT_EQ(base_directory(23)->variable, "$TEMPLATE");
}

// An environment and a file system of a few entries.
struct FakeSystem {
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> files;

  // Returns lookups that hold the maps by reference, so later edits to variables or files are
  // visible through sources made earlier, and the FakeSystem must outlive them.
  XdgSources sources() const {
    auto find = [](const std::map<std::string, std::string>& in) {
      return [&in](const std::string& name) -> std::optional<std::string> {
        auto it = in.find(name);
        if (it == in.end()) return std::nullopt;
        return it->second;
      };
    };
    return {find(variables), find(files)};
  }
};

// user-dirs.dirs is read from the folder named by XDG_CONFIG_HOME. In it, $HOME is expanded,
// leading spaces are tolerated, a trailing slash is dropped and escaped quotes are unescaped. The
// last line for a key wins, and a relative value is ignored. Keys the file lacks fall back to the
// usual folder under HOME.
TEST(XdgFolders, UserDirsFileThenTheUsualFolderUnderHome) {
  FakeSystem system;
  system.variables = {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "/cfg"}};
  system.files["/cfg/user-dirs.dirs"] =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "  XDG_MUSIC_DIR=\"/media/music/\"\n"
      "XDG_VIDEOS_DIR=\"relative/videos\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Old\"\n"
      "XDG_PICTURES_DIR=\"$HOME/My \\\"Pictures\\\"\"\n";
  const auto sources = system.sources();
  EXPECT_EQ(xdg_folder(Folder::desktop, sources), "/home/me/Schreibtisch");
  EXPECT_EQ(xdg_folder(Folder::audio, sources), "/media/music");
  EXPECT_EQ(xdg_folder(Folder::picture, sources), "/home/me/My \"Pictures\"");  // last one wins
  EXPECT_EQ(xdg_folder(Folder::video, sources), "/home/me/Videos");             // relative: ignored
  EXPECT_EQ(xdg_folder(Folder::document, sources), "/home/me/Documents");
  EXPECT_EQ(xdg_folder(Folder::template_files, sources), "/home/me/Templates");
  EXPECT_EQ(xdg_folder(Folder::config, sources), "/cfg");
  EXPECT_EQ(xdg_folder(Folder::home, sources), "/home/me");
}

// Base-directory variables lose a trailing slash, and a non-absolute value such as "not/absolute"
// is ignored in favour of the default under HOME. local_data shares data's folder, and fonts sit
// under it.
TEST(XdgFolders, BaseDirectoriesFromTheirVariablesOrTheirDefaults) {
  FakeSystem system;
  system.variables = {{"HOME", "/home/me"},
                      {"XDG_DATA_HOME", "/data/"},
                      {"XDG_CACHE_HOME", "not/absolute"},
                      {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  const auto sources = system.sources();
  EXPECT_EQ(xdg_folder(Folder::data, sources), "/data");
  EXPECT_EQ(xdg_folder(Folder::local_data, sources), "/data");
  EXPECT_EQ(xdg_folder(Folder::font, sources), "/data/fonts");
  EXPECT_EQ(xdg_folder(Folder::cache, sources), "/home/me/.cache");
  EXPECT_EQ(xdg_folder(Folder::config, sources), "/home/me/.config");
  EXPECT_EQ(xdg_folder(Folder::executable, sources), "/home/me/.local/bin");
  EXPECT_EQ(xdg_folder(Folder::runtime, sources), "/run/user/1000");
  EXPECT_EQ(xdg_folder(Folder::temp, sources), "/tmp");
  EXPECT_EQ(xdg_folder(Folder::desktop, sources), "/home/me/Desktop");  // no user-dirs file

  // Reassigning variables also changes what the earlier sources object sees, because the lookups
  // refer to the same map. Without HOME, every folder derived from it is absent, while temp takes
  // TMPDIR and would otherwise be /tmp.
  system.variables = {{"TMPDIR", "/var/tmp"}};  // no home, no runtime folder
  const auto bare = system.sources();
  EXPECT_EQ(xdg_folder(Folder::desktop, bare), std::nullopt);
  EXPECT_EQ(xdg_folder(Folder::cache, bare), std::nullopt);
  EXPECT_EQ(xdg_folder(Folder::runtime, bare), std::nullopt);
  EXPECT_EQ(xdg_folder(Folder::temp, bare), "/var/tmp");
}

}  // namespace
}  // namespace lumerik::plugins
