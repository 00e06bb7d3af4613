/*
 * Places points and windows among monitors and decides what toggling maximisation does.
 * monitor_of_window picks the monitor with the largest overlap area. When no monitor overlaps, it
 * picks the one nearest by squared edge gap.
 */
#include "shell/desktop.h"

#include <algorithm>

namespace lumerik::shell {
namespace {

// The length shared by two intervals on one axis; zero when they are disjoint or only touch.
std::int64_t overlap(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start,
                     std::int64_t b_end) {
  return std::max<std::int64_t>(0, std::min(a_end, b_end) - std::max(a_start, b_start));
}

// How far a rectangle lies outside another along one axis; zero when they overlap on it.
std::int64_t gap(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start,
                 std::int64_t b_end) {
  // Example: a 0..10 and b 15..20 gives 5.
  if (a_end <= b_start) return b_start - a_end;
  if (b_end <= a_start) return a_start - b_end;
  return 0;
}

}  // namespace

std::optional<std::size_t> monitor_containing(std::span<const Monitor> monitors, double x,
                                              double y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& r = monitors[i].rect;
    // The test is half-open, so x = 1920 lies outside a 0..1920 monitor, and two adjacent monitors
    // never both claim a point.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> monitor_of_window(std::span<const Monitor> monitors,
                                             const WindowGeometry& geometry) {
  if (monitors.empty()) return std::nullopt;
  const std::int64_t left = geometry.outer_position.x;
  const std::int64_t top = geometry.outer_position.y;
  const std::int64_t right = left + geometry.outer_size.width;
  const std::int64_t bottom = top + geometry.outer_size.height;

  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& r = monitors[i].rect;
    const std::int64_t area =
        overlap(left, right, r.left, r.right) * overlap(top, bottom, r.top, r.bottom);
    // The comparison is strict, so the earlier monitor wins a tie, and a zero area never wins. A
    // window of no size therefore falls through to the nearest search.
    if (area > best_area) {
      best = i;
      best_area = area;
    }
  }
  if (best) return best;

  // Off every screen (or of no size): the closest monitor, by the squared edge distance.
  std::size_t nearest = 0;
  std::int64_t nearest_distance = -1;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& r = monitors[i].rect;
    // A window of no width or height is measured as one pixel across.
    const std::int64_t dx = gap(left, std::max(right, left + 1), r.left, r.right);
    const std::int64_t dy = gap(top, std::max(bottom, top + 1), r.top, r.bottom);
    // Example: dx 3 and dy 4 give 25. Ties again keep the earlier monitor.
    const std::int64_t distance = dx * dx + dy * dy;
    if (nearest_distance < 0 || distance < nearest_distance) {
      nearest = i;
      nearest_distance = distance;
    }
  }
  return nearest;
}

// A window that is not resizable is never toggled, even when maximised. A maximised one is
// restored whether or not it is maximizable.
std::optional<bool> toggled_maximized(const WindowFlags& flags) {
  if (!flags.resizable) return std::nullopt;
  if (flags.maximized) return false;
  if (flags.maximizable) return true;
  return std::nullopt;
}

}  // namespace lumerik::shell
