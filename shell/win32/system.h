#pragma once
// Process-wide Windows settings that the event loop and the windows share: the Windows build
// number, per-monitor DPI awareness, the application's dark-mode switch, and the light or dark
// title bar of a window. Functions that only newer Windows versions have are looked up at run
// time, so the executable starts on every version.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/windows_rules/theme.h"

namespace lumerik::shell::win32 {

// The build number of Windows (e.g. 19045), read once from ntdll and reused.
std::uint32_t windows_build_number();

// A monitor's effective DPI; 96 where shcore's GetDpiForMonitor is missing or fails.
UINT monitor_dpi(HMONITOR monitor);
// A window's DPI: GetDpiForWindow where the system has it, else its monitor's.
UINT window_dpi(HWND window);

// UTF-16 from the system as UTF-8 (unpaired surrogates become U+FFFD).
std::string to_utf8(std::wstring_view text);
// UTF-16 from the system in its generalised UTF-8 form: like to_utf8 for well-formed text,
// but an unpaired surrogate keeps its own three-byte sequence (ED A0 80 to ED BF BF), so text
// that was not valid Unicode stays recognisable as such instead of turning into U+FFFD.
std::string to_generalised_utf8(std::wstring_view text);
// UTF-8 as UTF-16 for the system.
std::wstring to_wide(std::string_view text);

// The system's text for an error code, "{message} (os error {code})"; "OS Error {code}" stands
// for a message the system does not have.
std::string system_error_text(DWORD code);

// Per-monitor DPI awareness: SetProcessDpiAwarenessContext with PER_MONITOR_AWARE_V2 and, when
// that fails, PER_MONITOR_AWARE; where that function is missing SetProcessDpiAwareness
// (shcore); where that is missing too SetProcessDPIAware.
void enable_per_monitor_dpi_awareness();

// Lets the application use dark mode (uxtheme's switch for this build), from build 17763 on.
void allow_dark_mode_for_app();

// The theme of a window: the entry's theme, or the user's app setting, with high contrast
// forcing light (see choose_theme in shell/windows_rules/theme.h).
Theme window_theme(std::optional<Theme> entry_theme);

// Sets a light or dark title bar (ignoring failures). With `redraw_now`, for a change after
// the window was shown, the non-client area is repainted at once.
void apply_window_theme(HWND window, Theme theme, bool redraw_now);

}  // namespace lumerik::shell::win32
