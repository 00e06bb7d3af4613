// The Windows half of the path plugin's folders: known folders from SHGetKnownFolderPath, the
// executable's and the temporary folder, none for the folders Windows does not have, and the
// current folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "plugins/builtin/path_rules.h"
#include "plugins/builtin/system_folders.h"

namespace lumerik::plugins {
namespace {

constexpr auto W = PathStyle::windows;

TEST(SystemFolders, KnownFoldersAreAbsoluteAndTheOthersAreMissing) {
  for (Folder folder : {Folder::audio, Folder::cache, Folder::config, Folder::document,
                        Folder::desktop, Folder::home, Folder::picture, Folder::template_files}) {
    const auto path = system_folder(folder);
    ASSERT_TRUE(path) << static_cast<int>(folder);
    EXPECT_TRUE(is_absolute(W, *path)) << *path;
    EXPECT_FALSE(path->ends_with('\\')) << *path;
  }
  EXPECT_NE(system_folder(Folder::local_data), system_folder(Folder::config));
  EXPECT_EQ(system_folder(Folder::data), system_folder(Folder::config));
  for (Folder folder : {Folder::executable, Folder::font, Folder::runtime})
    EXPECT_EQ(system_folder(folder), std::nullopt);
}

TEST(SystemFolders, ExecutableTemporaryAndCurrentFolders) {
  wchar_t module[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::filesystem::path exe(std::wstring(module, length));
  EXPECT_EQ(system_folder(Folder::resource), exe.parent_path().string());

  const auto temp = system_folder(Folder::temp);
  ASSERT_TRUE(temp);
  EXPECT_TRUE(is_absolute(W, *temp)) << *temp;
  EXPECT_FALSE(temp->ends_with('\\')) << *temp;

  EXPECT_EQ(current_folder(), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace lumerik::plugins
