/*
 * Tests create_folder_tree, which climbs toward the root while a folder's parent is missing, then
 * makes the skipped folders on the way back down. NameTree stands in for the file system with a
 * map of names, logs every attempted make in `calls` so the order can be checked, and fails with
 * code 3 (parent missing) or 5 (the refused name). The last test runs the same walk on real
 * folders.
 */
#include "shell/folder_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace lumerik::shell {
namespace {

namespace fs = std::filesystem;

// A file system of names: "/" exists, and whatever the walk made; `refused` cannot be made.
struct NameTree {
  // Only names in this map exist; "/" is where every walk stops climbing.
  std::map<std::string, bool> exists{{"/", true}};
  std::string refused;
  std::string calls;

  // "/a/b" gives "/a" and "/a" gives "/", while "/" or a name without a slash gives nothing.
  static std::optional<std::string> parent_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return std::nullopt;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  std::expected<void, FolderError> make(const std::string& path) {
    calls += path + ";";
    // Only this error is flagged parent_missing, which is what makes the walk climb.
    if (!exists.contains(*parent_of(path))) return std::unexpected(FolderError{3, true});
    if (path == refused) return std::unexpected(FolderError{5, false});
    exists[path] = true;
    return {};
  }
  std::expected<void, FolderError> tree(const std::string& path) {
    return create_folder_tree(path, parent_of, [&](const std::string& p) { return make(p); });
  }
};

TEST(FolderTree, GoesUpWhileParentsAreMissingThenMakesThemOnTheWayDown) {
  NameTree names;
  names.exists["/a"] = true;
  ASSERT_TRUE(names.tree("/a/b/c/d"));
  // The first two fail for missing parents, /a/b is made under /a, then the failed two are retried
  // downward.
  EXPECT_EQ(names.calls, "/a/b/c/d;/a/b/c;/a/b;/a/b/c;/a/b/c/d;");
  EXPECT_TRUE(names.exists.contains("/a/b/c/d"));

  names.calls.clear();
  ASSERT_TRUE(names.tree("/a/b/e"));
  EXPECT_EQ(names.calls, "/a/b/e;") << "a folder whose parent exists is made at once";
}

TEST(FolderTree, TheFirstFolderThatCannotBeMadeEndsTheWalkWithItsError) {
  NameTree names;
  names.refused = "/a/b";
  auto made = names.tree("/a/b/c");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, 5u);
  // After /a is made, the refusal of /a/b ends the walk and /a/b/c is never retried.
  EXPECT_EQ(names.calls, "/a/b/c;/a/b;/a;/a/b;");
  EXPECT_FALSE(names.exists.contains("/a/b/c"));

  // Nothing above: the error of the topmost folder whose parent is missing.
  names = NameTree{};
  // With "/" gone, "/x" fails for its missing parent, and "/" has no parent to climb to.
  names.exists.erase("/");
  made = names.tree("/x");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().parent_missing);
}

TEST(FolderTree, MakesRealFoldersAndRefusesAFileInTheWay) {
  // Hashing the test's name keeps this folder apart from other tests; removing it first clears
  // leftovers from an earlier run.
  const fs::path root = fs::temp_directory_path() /
                        ("lumerik-folder-tree-" +
                         std::to_string(std::hash<std::string>{}(
                             testing::UnitTest::GetInstance()->current_test_info()->name())));
  fs::remove_all(root);
  const fs::path deep = root / "a" / "b" / "c";
  EXPECT_TRUE(create_folder_tree(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_folder_tree(deep)) << "a folder that exists is no error";
  EXPECT_TRUE(create_folder_tree(fs::path()));

  std::ofstream(root / "file") << "x";
  // A file at the path, or at a parent on the way, fails and nothing is made below it.
  EXPECT_FALSE(create_folder_tree(root / "file"));
  EXPECT_FALSE(create_folder_tree(root / "file" / "below"));
  EXPECT_FALSE(fs::exists(root / "file" / "below"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumerik::shell
