// The Linux launcher starts xdg-open, gdbus and named programs with an argument vector. Stand-in
// programs on PATH write down the arguments they were given.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plugins/opener/launcher.h"
#include "tests/unit/file_test_support.h"

namespace lumerik::plugins {
namespace {

class LinuxLauncher : public ::testing::Test {
 protected:
  LinuxLauncher() {
    // Each stand-in writes one argument per line, then renames the file into place, so a
    // record is either absent or whole.
    for (const char* name : {"xdg-open", "gdbus", "viewer"}) {
      const auto script = scratch.path() / name;
      std::ofstream(script) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                            << "mv \"$0.tmp\" \"$0.args\"\n"
                            << "exit \"${FAKE_STATUS:-0}\"\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
  }

  // The arguments that the stand-in `name` was started with; waits for its record.
  std::string args_of(const char* name) {
    const auto record = scratch.path() / (std::string(name) + ".args");
    for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string args = commands::testing::read_all(record);
    std::filesystem::remove(record);
    return args;
  }

  commands::testing::ScratchFolder scratch;
  commands::testing::ScopedVariable path{"PATH",
                                         scratch.path().string() + ":" + std::getenv("PATH")};
  std::shared_ptr<Launcher> launcher = system_launcher();
};

TEST_F(LinuxLauncher, ATargetIsOneArgumentAndNeverAnOption) {
  ASSERT_TRUE(launcher->open("https://a.example/?q=' \";$(x)`y` *", std::nullopt));
  EXPECT_EQ(args_of("xdg-open"), "https://a.example/?q=' \";$(x)`y` *\n");

  ASSERT_TRUE(launcher->open("--help", std::nullopt));
  EXPECT_EQ(args_of("xdg-open"), "./--help\n");

  ASSERT_TRUE(launcher->open("-x y", std::string("viewer")));
  EXPECT_EQ(args_of("viewer"), "./-x y\n");

  auto missing = launcher->open("https://a.example/", std::string("no-such-program-here"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(LinuxLauncher, ShowItemsAsksTheFileManagerAndFallsBackToTheFolder) {
  ASSERT_TRUE(launcher->show_items("/books/a b", {"/books/a b/it's.pdf", "/books/a b/1.pdf"}));
  EXPECT_EQ(args_of("gdbus"),
            "call\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
            "/org/freedesktop/FileManager1\n--method\norg.freedesktop.FileManager1.ShowItems\n"
            "['file:///books/a%20b/it%27s.pdf', 'file:///books/a%20b/1.pdf']\n''\n");

  commands::testing::ScopedVariable status("FAKE_STATUS", "1");  // no file manager answers
  ASSERT_TRUE(launcher->show_items("/books/a b", {"/books/a b/1.pdf"}));
  EXPECT_EQ(args_of("xdg-open"), "/books/a b\n");
}

TEST(PosixPaths, AbsolutePathsAndTheirParents) {
  EXPECT_EQ(absolute_path("/a/./b/../c/"), "/a/c");
  EXPECT_EQ(absolute_path("/"), "/");
  EXPECT_EQ(absolute_path("x"), (std::filesystem::current_path() / "x").string());
  EXPECT_EQ(parent_folder("/a/c"), "/a");
  EXPECT_EQ(parent_folder("/a"), "/");
  EXPECT_EQ(parent_folder("/"), std::nullopt);
}

}  // namespace
}  // namespace lumerik::plugins

#endif
