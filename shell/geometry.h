#pragma once
// Window geometry that every backend shares: sizes and positions in logical and physical
// pixels, size limits, and where a new window goes (the monitor that holds its position, or
// the centre of a work area). It calls nothing of any system: a backend asks its system for
// monitors, scale factors and frame sizes and hands the numbers in.
//
// Sizes and positions are physical pixels unless their type says logical. A scale factor is
// the monitor's DPI divided by 96.

#include <cstddef>
#include <cstdint>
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

// The value kept within the range of a Win32 int.
std::int32_t saturate_int32(std::int64_t value);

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

}  // namespace lumerik::shell
