#pragma once
// Window geometry, style and theme arithmetic of the Windows backend. It calls nothing of
// Windows: the backend asks the system for monitors, DPI, frame sizes and settings and hands
// the numbers in, so every rule here is tested on any platform.
//
// Sizes and positions are physical pixels unless their type says logical. A scale factor is
// the monitor's DPI divided by 96.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace lumerik::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A rectangle as Windows reports it: right and bottom are exclusive.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int64_t width() const { return std::int64_t{right} - left; }
  std::int64_t height() const { return std::int64_t{bottom} - top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What AdjustWindowRect(Ex) makes of an empty client rectangle: how far each edge of the
// frame reaches out from the client area (left and top are zero or negative).
using FrameInsets = PixelRect;

// The size of a window that has no configured size, in physical pixels.
inline constexpr PhysicalSize default_inner_size{800, 600};

// DPI over 96; a missing or zero DPI counts as 96.
double scale_factor_for_dpi(std::optional<std::uint32_t> dpi);

// round(logical x scale), kept within 0 .. 4294967295.
std::uint32_t to_physical_length(double logical, double scale);
PhysicalSize to_physical(LogicalSize size, double scale);
PhysicalPosition to_physical(LogicalPosition position, double scale);
LogicalSize to_logical(PhysicalSize size, double scale);

// The four size limits of a window entry, in logical pixels. Each one is optional on its own.
struct SizeLimits {
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
};

// Keeps the size within the limits; a minimum wins over a smaller maximum.
LogicalSize clamp_to_limits(LogicalSize size, const SizeLimits& limits);

// The outer size of a window whose client area has the given size, for a frame measured with
// AdjustWindowRectEx, kept within the range of a Win32 int.
PhysicalSize add_frame(PhysicalSize inner, const FrameInsets& frame);

struct MonitorGeometry {
  PixelRect rect;       // the whole monitor
  PixelRect work_area;  // without the taskbar and docked bars
  double scale_factor = 1;
};

// The first monitor whose rectangle contains the logical position once it is turned into
// physical pixels with that monitor's own scale factor.
std::optional<std::size_t> monitor_at(std::span<const MonitorGeometry> monitors,
                                      LogicalPosition position);

// Where a new native window goes: the monitor that decides its scale factor and, unless the
// system may choose (CW_USEDEFAULT), its outer position.
struct InitialPlacement {
  std::size_t monitor = 0;
  std::optional<PhysicalPosition> position;
};
InitialPlacement initial_placement(std::span<const MonitorGeometry> monitors,
                                   std::size_t primary_monitor,
                                   std::optional<LogicalPosition> position);

// Centring a window before it exists, on the work area of the monitor that the caller chose
// (the one holding the configured position, else the primary one).
struct CenteringInput {
  std::optional<LogicalSize> inner_size;  // none: default_inner_size, in physical pixels
  SizeLimits limits;
  double scale_factor = 1;
  // The frame of a decorated window (AdjustWindowRect of an empty rectangle with
  // WS_OVERLAPPEDWINDOW); none for an undecorated window or when the frame could not be
  // measured.
  std::optional<FrameInsets> frame;
  PixelRect work_area;  // the whole monitor when the work area could not be read
};

// The logical outer position that centres the window. Only the frame's width and its top
// (the caption) are added to the size, and halves are truncated toward zero.
LogicalPosition centered_position(const CenteringInput& input);

// Outer size limits for WM_GETMINMAXINFO: the inner limits at the window's current scale
// factor plus its frame. A dimension without a limit is left to the system.
struct TrackLimits {
  std::optional<std::int32_t> min_width;
  std::optional<std::int32_t> min_height;
  std::optional<std::int32_t> max_width;
  std::optional<std::int32_t> max_height;
  friend bool operator==(const TrackLimits&, const TrackLimits&) = default;
};
TrackLimits track_limits(const SizeLimits& limits, double scale_factor, const FrameInsets& frame);

// The physical inner size that keeps a window's logical inner size when it moves from a
// monitor of one scale factor to one of another (WM_DPICHANGED).
PhysicalSize inner_size_for_new_scale(PhysicalSize inner, double old_scale, double new_scale);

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

enum class Theme { light, dark };

// The first Windows 10 build with dark title bars and dark-mode app switches.
inline constexpr std::uint32_t first_dark_mode_build = 17763;

// The system's answers that the theme choice may need, asked only when needed and in order.
struct ThemeQueries {
  // The DWORD AppsUseLightTheme of the user's personalisation key; none when unreadable.
  std::function<std::optional<std::uint32_t>()> apps_use_light_theme;
  // uxtheme's ShouldAppsUseDarkMode; false when the function is missing.
  std::function<bool()> should_apps_use_dark_mode;
  // Whether high contrast is on; none when the query failed.
  std::function<std::optional<bool>()> high_contrast_on;
};

// The theme of a window: light before dark mode existed; otherwise the entry's theme or the
// user's app setting, where dark gives way to light under high contrast.
Theme choose_theme(std::uint32_t build, std::optional<Theme> entry_theme,
                   const ThemeQueries& queries);

// The DwmSetWindowAttribute attribute that switches a dark title bar: 20 from build 18986, 19
// before it; none before dark mode existed (nothing is applied there).
std::optional<std::uint32_t> dark_title_bar_attribute(std::uint32_t build);

// Which uxtheme switch (exported by ordinal 135 on both builds) lets the application use dark
// mode; it is followed by RefreshImmersiveColorPolicyState (ordinal 104).
enum class DarkModeAppSwitch { none, allow_dark_mode_for_app, set_preferred_app_mode };
DarkModeAppSwitch dark_mode_app_switch(std::uint32_t build);

}  // namespace lumerik::shell
