/*
 * Pure arithmetic for window placement: it turns logical pixels into physical ones with rounding,
 * clamps sizes to limits, adds frame insets, finds the monitor that holds a position and centres a
 * window on a work area. initial_placement builds on monitor_at. centered_position chains the
 * default size, to_logical, clamp_to_limits and to_physical before it halves what remains of the
 * work area. Conversions into integers saturate rather than wrap.
 */
#include "shell/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumerik::shell {
namespace {

// A cast of a double outside the int64 range is undefined, so values are bounded first; 9e18 stays
// below the int64 limit of about 9.22e18.
std::int64_t clamp_to_int64(double value) {
  // NaN compares false everywhere and ends at zero.
  if (!(value > -9.0e18)) return value < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
  if (value > 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

// The sum of an inner length and a frame can pass what a Win32 int holds; a negative sum becomes
// 0.
std::uint32_t saturate_window_length(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::int32_t>::max()));
}

// Half-open test: a point on the right or bottom edge belongs to the monitor next to it.
bool contains(const PixelRect& rect, PhysicalPosition point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

}  // namespace

std::int32_t saturate_int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Example: 100.4 logical at scale 1.5 is 150.6, which rounds to 151.
std::uint32_t to_physical_length(double logical, double scale) {
  const double value = std::round(logical * scale);
  if (!(value > 0)) return 0;  // negative or NaN
  // Anything that rounds to 4294967295 or more saturates, because the cast above the range would
  // be undefined.
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

PhysicalSize to_physical(LogicalSize size, double scale) {
  return {to_physical_length(size.width, scale), to_physical_length(size.height, scale)};
}

// A huge product saturates in two steps, first to int64 and then to int32; NaN ends at 0.
PhysicalPosition to_physical(LogicalPosition position, double scale) {
  return {saturate_int32(clamp_to_int64(std::round(position.x * scale))),
          saturate_int32(clamp_to_int64(std::round(position.y * scale)))};
}

// No rounding back: 151 pixels at scale 1.5 give 100.666… logical.
LogicalSize to_logical(PhysicalSize size, double scale) {
  return {size.width / scale, size.height / scale};
}

// Maximums are applied before minimums. With a minimum of 500 and a maximum of 300, a width of 800
// becomes 300 and then 500.
LogicalSize clamp_to_limits(LogicalSize size, const SizeLimits& limits) {
  if (limits.max_width) size.width = std::min(size.width, *limits.max_width);
  if (limits.max_height) size.height = std::min(size.height, *limits.max_height);
  if (limits.min_width) size.width = std::max(size.width, *limits.min_width);
  if (limits.min_height) size.height = std::max(size.height, *limits.min_height);
  return size;
}

PhysicalSize add_frame(PhysicalSize inner, const FrameInsets& frame) {
  return {saturate_window_length(std::int64_t{inner.width} + frame.width()),
          saturate_window_length(std::int64_t{inner.height} + frame.height())};
}

// Each monitor converts the position with its own scale, and the monitors are tried in order, so
// where rectangles overlap the earliest one wins.
std::optional<std::size_t> monitor_at(std::span<const MonitorGeometry> monitors,
                                      LogicalPosition position) {
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (contains(monitors[i].rect, to_physical(position, monitors[i].scale_factor))) return i;
  return std::nullopt;
}

InitialPlacement initial_placement(std::span<const MonitorGeometry> monitors,
                                   std::size_t primary_monitor,
                                   std::optional<LogicalPosition> position) {
  // A position that lies on no monitor counts as absent: the window gets the primary monitor and
  // the system's default position.
  if (position) {
    if (auto index = monitor_at(monitors, *position))
      return {*index, to_physical(*position, monitors[*index].scale_factor)};
  }
  return {primary_monitor, std::nullopt};
}

LogicalPosition centered_position(const CenteringInput& input) {
  const double scale = input.scale_factor;
  // The default 800 x 600 is physical, so it is turned into logical units so that the logical
  // limits can apply to it.
  const LogicalSize logical = input.inner_size.value_or(to_logical(default_inner_size, scale));
  const PhysicalSize inner = to_physical(clamp_to_limits(logical, input.limits), scale);

  std::int64_t outer_width = inner.width;
  std::int64_t outer_height = inner.height;
  if (input.frame) {
    // The bottom edge of the frame is left out, which puts the window a few pixels lower
    // than an exact centre; this is how windows have always been placed here.
    outer_width += input.frame->width();
    // The frame's top is zero or negative, so negating it adds the caption height: a top of -31
    // adds 31.
    outer_height += -std::int64_t{input.frame->top};
  }

  // Integer division truncates toward zero, also for a window larger than the work area.
  const std::int64_t x = input.work_area.left + (input.work_area.width() - outer_width) / 2;
  const std::int64_t y = input.work_area.top + (input.work_area.height() - outer_height) / 2;
  // Example: a work area of 0,0 to 1920,1040 and an outer size of 816 x 631 give x = 552 and y =
  // 204 (409 / 2 truncated). At scale 1.25 that is 441.6, 163.2 logical.
  return {static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

}  // namespace lumerik::shell
