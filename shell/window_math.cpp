/*
 * Implements the window arithmetic declared in window_math.h: converting between logical and
 * physical pixels, clamping sizes to limits, adding frames, picking a monitor and a centred
 * position, building Win32 style bits and choosing a theme. Every conversion to physical pixels
 * rounds and then saturates, so any double, including NaN or infinity, lands inside the integer
 * type; the unnamed-namespace helpers do that saturation. initial_placement builds on monitor_at;
 * centered_position chains to_logical, clamp_to_limits and to_physical. Nothing keeps state
 * between calls.
 */
#include "shell/window_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumerik::shell {
namespace {

constexpr double default_dpi = 96;

// The bounds of ±9.0e18 lie just inside the int64 range of about ±9.22e18, so the cast below is
// always defined; 1e19 gives the maximum, -1e19 the minimum.
std::int64_t clamp_to_int64(double value) {
  // NaN compares false everywhere and ends at zero.
  if (!(value > -9.0e18)) return value < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
  if (value > 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

// Values beyond the int32 range stick to its ends, so 3000000000 becomes 2147483647.
std::int32_t saturate_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Negative sums become 0, and the top is the int32 maximum rather than the uint32 one, so the
// length still fits a Win32 int.
std::uint32_t saturate_window_length(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

// Right and bottom are exclusive: on a monitor spanning 0..1920, x = 1920 already belongs to the
// neighbour on its right.
bool contains(const PixelRect& rect, PhysicalPosition point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

}  // namespace

// For example, 144 DPI gives 1.5, and 120 DPI gives 1.25.
double scale_factor_for_dpi(std::optional<std::uint32_t> dpi) {
  return dpi && *dpi != 0 ? *dpi / default_dpi : 1.0;
}

// For example, 100.4 at scale 1.5 is 150.6, which rounds to 151; 0.2 at scale 1 rounds to 0.
std::uint32_t to_physical_length(double logical, double scale) {
  const double value = std::round(logical * scale);
  if (!(value > 0)) return 0;  // negative or NaN
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

PhysicalSize to_physical(LogicalSize size, double scale) {
  return {to_physical_length(size.width, scale), to_physical_length(size.height, scale)};
}

PhysicalPosition to_physical(LogicalPosition position, double scale) {
  return {saturate_int32(clamp_to_int64(std::round(position.x * scale))),
          saturate_int32(clamp_to_int64(std::round(position.y * scale)))};
}

// For example, 1500 physical pixels at scale 1.5 are 1000 logical pixels.
LogicalSize to_logical(PhysicalSize size, double scale) {
  return {size.width / scale, size.height / scale};
}

// Maxima are applied before minima, so the minimum wins: with min 500 and max 400, a width of 450
// becomes 400 and then 500.
LogicalSize clamp_to_limits(LogicalSize size, const SizeLimits& limits) {
  if (limits.max_width) size.width = std::min(size.width, *limits.max_width);
  if (limits.max_height) size.height = std::min(size.height, *limits.max_height);
  if (limits.min_width) size.width = std::max(size.width, *limits.min_width);
  if (limits.min_height) size.height = std::max(size.height, *limits.min_height);
  return size;
}

// The sums are taken in int64 so that a huge inner size cannot wrap; an 800 wide client area with
// a frame from -8 to 8 gives 816.
PhysicalSize add_frame(PhysicalSize inner, const FrameInsets& frame) {
  return {saturate_window_length(std::int64_t{inner.width} + frame.width()),
          saturate_window_length(std::int64_t{inner.height} + frame.height())};
}

// Scans in order and returns the first hit, so overlapping monitors resolve to the earlier one. At
// scale 2 the logical x 1000 becomes 2000 and misses a monitor spanning 0..1920.
std::optional<std::size_t> monitor_at(std::span<const MonitorGeometry> monitors,
                                      LogicalPosition position) {
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (contains(monitors[i].rect, to_physical(position, monitors[i].scale_factor))) return i;
  return std::nullopt;
}

// Without a position, or when no monitor holds it, the primary monitor is used and the position
// stays empty, so the system chooses.
InitialPlacement initial_placement(std::span<const MonitorGeometry> monitors,
                                   std::size_t primary_monitor,
                                   std::optional<LogicalPosition> position) {
  if (position) {
    if (auto index = monitor_at(monitors, *position))
      return {*index, to_physical(*position, monitors[*index].scale_factor)};
  }
  return {primary_monitor, std::nullopt};
}

// With work area 0..1920 by 0..1040, scale 1, the default size and a frame of left -8, right 8,
// top -31, the outer size is 816 by 631, giving x = 1104 / 2 = 552 and y = 409 / 2 = 204.
LogicalPosition centered_position(const CenteringInput& input) {
  const double scale = input.scale_factor;
  // The physical default is turned into logical pixels first, so the logical limits can apply to
  // it, and after the round trip it is still 800 by 600 physical pixels at any scale.
  const LogicalSize logical = input.inner_size.value_or(to_logical(default_inner_size, scale));
  const PhysicalSize inner = to_physical(clamp_to_limits(logical, input.limits), scale);

  std::int64_t outer_width = inner.width;
  std::int64_t outer_height = inner.height;
  if (input.frame) {
    // The bottom edge of the frame is left out, which puts the window a few pixels lower
    // than an exact centre; this is how windows have always been placed here.
    outer_width += input.frame->width();
    outer_height += -std::int64_t{input.frame->top};
  }

  // Integer division truncates toward zero, also for a window larger than the work area.
  const std::int64_t x = input.work_area.left + (input.work_area.width() - outer_width) / 2;
  const std::int64_t y = input.work_area.top + (input.work_area.height() - outer_height) / 2;
  // The result is logical: at scale 1.5 the physical x 552 becomes 368.
  return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

// Each limit is rounded to physical pixels and the frame length is added in int64 before
// saturating; a minimum width of 400 at scale 1.25 with a 16 pixel frame gives 516.
TrackLimits track_limits(const SizeLimits& limits, double scale_factor, const FrameInsets& frame) {
  auto outer = [&](const std::optional<double>& logical, std::int64_t frame_length) {
    std::optional<std::int32_t> result;
    if (logical) result = saturate_int32(to_physical_length(*logical, scale_factor) + frame_length);
    return result;
  };
  return {outer(limits.min_width, frame.width()), outer(limits.min_height, frame.height()),
          outer(limits.max_width, frame.width()), outer(limits.max_height, frame.height())};
}

// The round trip goes through logical pixels, so 1000 by 800 moving from scale 1 to scale 2
// becomes 2000 by 1600.
PhysicalSize inner_size_for_new_scale(PhysicalSize inner, double old_scale, double new_scale) {
  return to_physical(to_logical(inner, old_scale), new_scale);
}

// Every window starts with a clipped caption, a system menu, dropped-file acceptance and a raised
// edge. The fullscreen mask comes after all the additions, so it strips the size box and both
// boxes even when their flags are set.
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
  // Both bits together let mouse input pass through the window.
  if (flags.ignores_cursor_events) s.ex_style |= ex_transparent | ex_layered;
  // A fullscreen window has no caption, frame or boxes; the system menu goes with them.
  if (flags.fullscreen) s.style &= ~overlapped_window;
  if (flags.right_to_left) s.ex_style |= ex_layout_rtl | ex_rtl_reading | ex_right;
  // A window that cannot take focus is never activated by clicks.
  if (!flags.focusable) s.ex_style |= ex_no_activate;
  return s;
}

// The queries run lazily and in a fixed order. An entry theme skips the registry. A readable
// registry value decides on its own, falling back to ShouldAppsUseDarkMode only when the value is
// missing, and a missing function there means light. High contrast is asked about only for a dark
// candidate, and a failed query counts as off.
Theme choose_theme(std::uint32_t build, std::optional<Theme> entry_theme,
                   const ThemeQueries& queries) {
  if (build < first_dark_mode_build) return Theme::light;
  Theme candidate;
  if (entry_theme) {
    candidate = *entry_theme;
  } else if (auto light =
                 queries.apps_use_light_theme ? queries.apps_use_light_theme() : std::nullopt) {
    // A nonzero value means light, which returns at once, because only a dark choice needs the
    // high contrast check.
    if (*light != 0) return Theme::light;
    candidate = Theme::dark;
  } else {
    candidate = queries.should_apps_use_dark_mode && queries.should_apps_use_dark_mode()
                    ? Theme::dark
                    : Theme::light;
  }
  // High contrast themes draw their own title bars; a dark one would clash with them.
  if (candidate == Theme::dark && queries.high_contrast_on &&
      queries.high_contrast_on().value_or(false))
    return Theme::light;
  return candidate;
}

std::optional<std::uint32_t> dark_title_bar_attribute(std::uint32_t build) {
  if (build < first_dark_mode_build) return std::nullopt;
  return build >= 18986 ? 20u : 19u;
}

// Builds from 17763 up to 18361 get allow_dark_mode_for_app; 18362 and later get
// set_preferred_app_mode.
DarkModeAppSwitch dark_mode_app_switch(std::uint32_t build) {
  if (build < first_dark_mode_build) return DarkModeAppSwitch::none;
  return build >= 18362 ? DarkModeAppSwitch::set_preferred_app_mode
                        : DarkModeAppSwitch::allow_dark_mode_for_app;
}

}  // namespace lumerik::shell
