#pragma once
// The DPI arithmetic of Windows windows: the scale factor of a DPI, the outer size limits that
// WM_GETMINMAXINFO takes, and the size that keeps a window's logical size when it moves to a
// monitor of another scale (WM_DPICHANGED). The backend asks the system for DPIs and frames
// and hands the numbers in.

#include <cstdint>
#include <optional>

#include "shell/geometry.h"

namespace lumerik::shell {

// DPI over 96; a missing or zero DPI counts as 96.
double scale_factor_for_dpi(std::optional<std::uint32_t> dpi);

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

}  // namespace lumerik::shell
