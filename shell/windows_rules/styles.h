#pragma once
// The Win32 style and extended style of a window for its state flags. Plain numbers with the
// values of the Windows headers, so the rules are tested on every platform.

#include <cstdint>

namespace lumerik::shell {

// Window state flags as the window keeps them; the defaults are those of a default entry.
struct WindowStateFlags {
  bool resizable = true;
  bool visible = true;
  bool on_taskbar = true;
  bool always_on_top = false;
  bool no_redirection_bitmap = false;
  bool maximized = false;
  bool minimized = false;
  bool minimizable = true;
  bool maximizable = true;
  bool ignores_cursor_events = false;
  bool fullscreen = false;
  bool right_to_left = false;
  bool focusable = true;
};

struct WindowStyles {
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  friend bool operator==(const WindowStyles&, const WindowStyles&) = default;
};

// The Win32 style and extended style for a set of state flags, at creation and after every
// change. Being closable is not a style (the system menu's Close item is greyed instead).
WindowStyles window_styles(const WindowStateFlags& flags);

// Win32 style bits used above, with the values of the Windows headers.
namespace win32_style {
inline constexpr std::uint32_t popup = 0x80000000;
inline constexpr std::uint32_t minimize = 0x20000000;
inline constexpr std::uint32_t visible = 0x10000000;
inline constexpr std::uint32_t clip_siblings = 0x04000000;
inline constexpr std::uint32_t maximize = 0x01000000;
inline constexpr std::uint32_t caption = 0x00C00000;
inline constexpr std::uint32_t sys_menu = 0x00080000;
inline constexpr std::uint32_t size_box = 0x00040000;
inline constexpr std::uint32_t minimize_box = 0x00020000;
inline constexpr std::uint32_t maximize_box = 0x00010000;
inline constexpr std::uint32_t overlapped_window = 0x00CF0000;

inline constexpr std::uint32_t ex_topmost = 0x00000008;
inline constexpr std::uint32_t ex_accept_files = 0x00000010;
inline constexpr std::uint32_t ex_transparent = 0x00000020;
inline constexpr std::uint32_t ex_tool_window = 0x00000080;
inline constexpr std::uint32_t ex_window_edge = 0x00000100;
inline constexpr std::uint32_t ex_right = 0x00001000;
inline constexpr std::uint32_t ex_rtl_reading = 0x00002000;
inline constexpr std::uint32_t ex_app_window = 0x00040000;
inline constexpr std::uint32_t ex_layered = 0x00080000;
inline constexpr std::uint32_t ex_no_redirection_bitmap = 0x00200000;
inline constexpr std::uint32_t ex_layout_rtl = 0x00400000;
inline constexpr std::uint32_t ex_no_activate = 0x08000000;
}  // namespace win32_style

}  // namespace lumerik::shell
