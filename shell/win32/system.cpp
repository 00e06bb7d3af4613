/*
 * Wraps Windows calls that differ by version: optional exports are looked up at run time through
 * find_function and find_ordinal, and most lookups are cached in function-local statics so they
 * happen once per process. The build number from RtlGetVersion is also cached. It is handed to
 * dark_mode_app_switch, dark_title_bar_attribute and choose_theme, whose results decide which
 * uxtheme switch or DWM attribute is used. window_theme passes choose_theme three probes to call:
 * the registry setting, the uxtheme query and the high-contrast flag. DPI queries fall back from
 * the window to its monitor to 96, and the text helpers convert between UTF-16 and UTF-8.
 */
#include "shell/win32/system.h"

#include <dwmapi.h>

namespace lumerik::shell::win32 {
namespace {

// Returns null without calling GetProcAddress when the module failed to load, so callers only have
// to test the result. The cast goes through void* to turn the FARPROC into the requested function
// pointer type.
template <class Function>
Function find_function(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Several uxtheme functions are exported by ordinal only.
template <class Function>
Function find_ordinal(HMODULE module, WORD ordinal) {
  // MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer, which GetProcAddress
  // takes as an ordinal rather than a string.
  return find_function<Function>(module, MAKEINTRESOURCEA(ordinal));
}

// Reuses a module already mapped into the process; otherwise it loads the DLL from the system
// folder only, so a DLL of the same name beside the executable or in the current folder is not
// picked up.
HMODULE system_library(const wchar_t* name) {
  if (HMODULE loaded = GetModuleHandleW(name)) return loaded;
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Loaded on first use and kept for the process; if loading fails it stays null, and every uxtheme
// lookup then returns null.
HMODULE uxtheme() {
  static const HMODULE module = system_library(L"uxtheme.dll");
  return module;
}

// Nullopt when the value is missing or not a DWORD, so the caller can tell an unset preference
// from an explicit 0 or nonzero value.
std::optional<std::uint32_t> apps_use_light_theme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// The export pointer is cached after the first call; where the ordinal is missing this reports
// false, as if dark mode were off.
bool should_apps_use_dark_mode() {
  using ShouldAppsUseDarkMode = bool(WINAPI*)();
  static const auto function = find_ordinal<ShouldAppsUseDarkMode>(uxtheme(), 132);
  return function && function();
}

// Nullopt when the query itself fails, which is distinct from false for high contrast being off.
std::optional<bool> high_contrast_on() {
  HIGHCONTRASTA high_contrast{};
  high_contrast.cbSize = sizeof(high_contrast);
  // cbSize must be set before the call, and the second argument repeats the structure size.
  if (!SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof(high_contrast), &high_contrast, 0))
    return std::nullopt;
  return (high_contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

HMODULE shcore() {
  static const HMODULE module = system_library(L"shcore.dll");
  return module;
}

}  // namespace

// Type 0 asks for the effective DPI. A success that reports x as 0 is treated like a failure, so
// the result is never 0; with shcore missing, for example, it is 96.
UINT monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto function = find_function<GetDpiForMonitor>(shcore(), "GetDpiForMonitor");
  constexpr int effective_dpi = 0;
  UINT x = 0, y = 0;
  if (!function || FAILED(function(monitor, effective_dpi, &x, &y)) || x == 0)
    return USER_DEFAULT_SCREEN_DPI;
  return x;
}

// Prefers the per-window DPI. When GetDpiForWindow returns 0, for example for an invalid window,
// the DPI of the monitor nearest the window is used instead, and that path ends at 96 at worst.
UINT window_dpi(HWND window) {
  using GetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto function =
      find_function<GetDpiForWindow>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (function)
    if (const UINT dpi = function(window); dpi != 0) return dpi;
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

// Two passes: the first asks for the byte count and the second writes into a string of exactly
// that size. Empty input returns early because a zero length would be reported as an error.
std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

// Encodes by hand so that lone surrogates are not replaced. The reserve uses the UTF-16 length,
// which covers pure ASCII, and longer output grows the string. Example: L"\xD83D\xDE00" combines
// to 0x1F600 and emits F0 9F 98 80, while a lone 0xD800 emits ED A0 80.
std::string to_generalised_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Casting through char16_t reads each wchar_t unit as an unsigned 16-bit value.
    std::uint32_t code = static_cast<char16_t>(text[i]);
    // A high surrogate is combined only when a low surrogate follows it; one at the end of the
    // text, or before any other unit, is encoded on its own.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      const std::uint32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low surrogate that was just combined.
        ++i;
      }
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {  // a lone surrogate lands here too
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Computed once in a static initialiser. It is 0 when ntdll lacks the export or the call fails,
// and the rule functions that take the build then receive that 0.
std::uint32_t windows_build_number() {
  // GetVersionExW reports an older version to executables whose manifest does not list newer
  // ones; ntdll's RtlGetVersion reports the real one.
  static const std::uint32_t build = [] {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto function = find_function<RtlGetVersion>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // RtlGetVersion returns an NTSTATUS, and 0 means success.
    if (!function || function(&info) != 0) return std::uint32_t{0};
    return static_cast<std::uint32_t>(info.dwBuildNumber);
  }();
  return build;
}

// Tries the newest API first and returns after the first one that exists, so only one family of
// awareness calls is made. If V2 is refused, PER_MONITOR_AWARE is tried, but a failure there does
// not go on to the older APIs.
void enable_per_monitor_dpi_awareness() {
  HMODULE user32 = system_library(L"user32.dll");
  using SetProcessDpiAwarenessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto set_context =
          find_function<SetProcessDpiAwarenessContext>(user32, "SetProcessDpiAwarenessContext")) {
    if (!set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
      set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    return;
  }
  using SetProcessDpiAwareness = HRESULT(WINAPI*)(int);
  // Value 2 of SetProcessDpiAwareness's enumeration is per-monitor awareness.
  constexpr int process_per_monitor_dpi_aware = 2;
  if (auto set_awareness = find_function<SetProcessDpiAwareness>(system_library(L"shcore.dll"),
                                                                 "SetProcessDpiAwareness")) {
    set_awareness(process_per_monitor_dpi_aware);
    return;
  }
  using SetProcessDPIAware = BOOL(WINAPI*)();
  if (auto set_aware = find_function<SetProcessDPIAware>(user32, "SetProcessDPIAware")) set_aware();
}

// Does nothing on builds with no switch. On both branches the refresh export is called afterwards
// so the new policy takes effect.
void allow_dark_mode_for_app() {
  const DarkModeAppSwitch which = dark_mode_app_switch(windows_build_number());
  if (which == DarkModeAppSwitch::none) return;
  // Both switches sit at ordinal 135; the build decides which one it is.
  if (which == DarkModeAppSwitch::set_preferred_app_mode) {
    using SetPreferredAppMode = int(WINAPI*)(int);
    constexpr int allow_dark = 1;
    if (auto set_mode = find_ordinal<SetPreferredAppMode>(uxtheme(), 135)) set_mode(allow_dark);
  } else {
    using AllowDarkModeForApp = BOOL(WINAPI*)(BOOL);
    if (auto allow = find_ordinal<AllowDarkModeForApp>(uxtheme(), 135)) allow(TRUE);
  }
  using RefreshImmersiveColorPolicyState = void(WINAPI*)();
  if (auto refresh = find_ordinal<RefreshImmersiveColorPolicyState>(uxtheme(), 104)) refresh();
}

Theme window_theme(std::optional<Theme> entry_theme) {
  return choose_theme(windows_build_number(), entry_theme,
                      {apps_use_light_theme, should_apps_use_dark_mode, high_contrast_on});
}

// Builds without a dark title-bar attribute leave the window untouched, and the result of
// DwmSetWindowAttribute is ignored.
void apply_window_theme(HWND window, Theme theme, bool redraw_now) {
  const auto attribute = dark_title_bar_attribute(windows_build_number());
  if (!attribute) return;
  const BOOL dark = theme == Theme::dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, *attribute, &dark, sizeof(dark));
  if (redraw_now) {
    // Toggling the non-client activation repaints the caption with the new colours.
    const bool active = GetActiveWindow() == window;
    // Sends the opposite activation state first and then the real one, so the caption is drawn
    // twice and ends in its true state.
    DefWindowProcW(window, WM_NCACTIVATE, active ? FALSE : TRUE, 0);
    DefWindowProcW(window, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
  }
}

// Same two-pass sizing as to_utf8, in the other direction.
std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Language 0 lets FormatMessageW pick its default language, and the 512-character buffer bounds
// the message.
std::string system_error_text(DWORD code) {
  wchar_t buffer[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, 512, nullptr);
  // System messages end in CR LF, sometimes after a space, and these are stripped so the suffix
  // follows the sentence: "X.\r\n" with code 5 becomes "X. (os error 5)".
  while (length > 0 &&
         (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  // A code with no system text gives, for 42, "OS Error 42 (os error 42)".
  std::string text = length ? to_utf8({buffer, length}) : "OS Error " + std::to_string(code);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace lumerik::shell::win32
