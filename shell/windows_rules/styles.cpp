/*
 * Turns window state flags into the Win32 style pair: it starts from clip siblings, caption and
 * system menu, with file dropping and an edge, and each set flag adds its bits.
 */
#include "shell/windows_rules/styles.h"

namespace lumerik::shell {

WindowStyles window_styles(const WindowStateFlags& flags) {
  using namespace win32_style;
  WindowStyles s{clip_siblings | caption | sys_menu, ex_accept_files | ex_window_edge};
  if (flags.resizable) s.style |= size_box;
  if (flags.visible) s.style |= visible;
  if (flags.on_taskbar) s.ex_style |= ex_app_window;
  if (flags.always_on_top) s.ex_style |= ex_topmost;
  if (flags.no_redirection_bitmap) s.ex_style |= ex_no_redirection_bitmap;
  if (flags.maximized) s.style |= maximize;
  if (flags.minimizable) s.style |= minimize_box;
  if (flags.maximizable) s.style |= maximize_box;
  if (flags.minimized) s.style |= minimize;
  if (flags.ignores_cursor_events) s.ex_style |= ex_transparent | ex_layered;
  // A fullscreen window has no caption, frame or boxes; the system menu goes with them.
  if (flags.fullscreen) s.style &= ~overlapped_window;
  if (flags.right_to_left) s.ex_style |= ex_layout_rtl | ex_rtl_reading | ex_right;
  if (!flags.focusable) s.ex_style |= ex_no_activate;
  return s;
}

}  // namespace lumerik::shell
