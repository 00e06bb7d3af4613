/*
 * Table-driven check that window_styles turns a WindowStateFlags value into Win32 style and
 * extended style bits. Each row starts from the hidden main window and changes one flag (two in
 * the boxes row), so its expected bits differ from the first row only where that flag acts.
 * Because created is the default flags with visible cleared, the first two rows differ only in
 * visibility.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/windows_rules/styles.h"

namespace lumerik::shell {
namespace {

TEST(WindowStyles, StylesFromStateFlags) {
  using namespace win32_style;
  WindowStateFlags created;  // the main window while it is created: hidden, then shown
  created.visible = false;
  struct Case {
    std::string name;
    WindowStateFlags flags;
    WindowStyles expected;
  };
  // Works on a copy of created, so no row's change leaks into another.
  auto with = [&](auto change) {
    WindowStateFlags flags = created;
    change(flags);
    return flags;
  };
  const std::vector<Case> cases = {
      {"main window at creation", created, {0x04CF0000, 0x00040110}},
      {"main window shown", WindowStateFlags{}, {0x14CF0000, 0x00040110}},
      {"fixed size", with([](auto& f) { f.resizable = false; }), {0x04CB0000, 0x00040110}},
      {"no boxes",
       with([](auto& f) { f.minimizable = f.maximizable = false; }),
       {0x04CC0000, 0x00040110}},
      {"off the taskbar", with([](auto& f) { f.on_taskbar = false; }), {0x04CF0000, 0x110}},
      {"always on top", with([](auto& f) { f.always_on_top = true; }), {0x04CF0000, 0x40118}},
      {"no redirection bitmap",
       with([](auto& f) { f.no_redirection_bitmap = true; }),
       {0x04CF0000, 0x00240110}},
      {"maximized", with([](auto& f) { f.maximized = true; }), {0x05CF0000, 0x00040110}},
      {"minimized", with([](auto& f) { f.minimized = true; }), {0x24CF0000, 0x00040110}},
      {"ignores the cursor",
       with([](auto& f) { f.ignores_cursor_events = true; }),
       {0x04CF0000, 0x000C0130}},
      {"fullscreen", with([](auto& f) { f.fullscreen = true; }), {0x04000000, 0x00040110}},
      {"right to left", with([](auto& f) { f.right_to_left = true; }), {0x04CF0000, 0x00443110}},
      {"not focusable", with([](auto& f) { f.focusable = false; }), {0x04CF0000, 0x08040110}},
  };
  // Style and extended style are compared separately, so a failure shows which of the two words is
  // wrong.
  for (const auto& c : cases) {
    const WindowStyles got = window_styles(c.flags);
    EXPECT_EQ(got.style, c.expected.style) << c.name;
    EXPECT_EQ(got.ex_style, c.expected.ex_style) << c.name;
  }
  // Ties the named win32_style constants to literal values, so the hex in the table can be read
  // against them.
  EXPECT_EQ(clip_siblings | caption | sys_menu, 0x4C80000u);
  EXPECT_EQ(ex_accept_files | ex_window_edge, 0x110u);
}

}  // namespace
}  // namespace lumerik::shell
