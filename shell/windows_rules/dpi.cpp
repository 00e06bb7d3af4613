/*
 * Computes a DPI's scale factor, the outer size limits for WM_GETMINMAXINFO and the inner size
 * after a DPI change, using the rounding and saturation helpers from geometry.h.
 */
#include "shell/windows_rules/dpi.h"

namespace lumerik::shell {
namespace {

constexpr double default_dpi = 96;

}  // namespace

double scale_factor_for_dpi(std::optional<std::uint32_t> dpi) {
  return dpi && *dpi != 0 ? *dpi / default_dpi : 1.0;
}

// Rounds each present logical limit to physical pixels, then adds the frame in int64 before
// saturating to int32; absent limits stay empty.
TrackLimits track_limits(const SizeLimits& limits, double scale_factor, const FrameInsets& frame) {
  auto outer = [&](const std::optional<double>& logical, std::int64_t frame_length) {
    std::optional<std::int32_t> result;
    if (logical) result = saturate_int32(to_physical_length(*logical, scale_factor) + frame_length);
    return result;
  };
  return {outer(limits.min_width, frame.width()), outer(limits.min_height, frame.height()),
          outer(limits.max_width, frame.width()), outer(limits.max_height, frame.height())};
}

// Rounds once, at the new scale: 1000 by 800 going from 1.0 to 1.5 becomes 1500 by 1200.
PhysicalSize inner_size_for_new_scale(PhysicalSize inner, double old_scale, double new_scale) {
  return to_physical(to_logical(inner, old_scale), new_scale);
}

}  // namespace lumerik::shell
