#include "shell/geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "shell/window.h"

namespace lumerik::shell {
namespace {

// The frame that AdjustWindowRect gives WS_OVERLAPPEDWINDOW at 96 DPI on Windows 10.
constexpr FrameInsets frame_96{-8, -31, 8, 8};
const SizeLimits main_limits{960.0, 640.0, std::nullopt, std::nullopt};

TEST(Geometry, PhysicalLengthsRoundAndStayInRange) {
  struct Case {
    double logical, scale;
    std::uint32_t physical;
  };
  const Case cases[] = {
      {1280, 1.5, 1920},      {850, 1.5, 1275}, {850, 1.25, 1063},  // 1062.5 rounds away from zero
      {850, 1.75, 1488},                                            // 1487.5
      {100.4, 1, 100},        {-5, 1, 0},       {std::numeric_limits<double>::quiet_NaN(), 1, 0},
      {1e12, 2, 4294967295u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_physical_length(c.logical, c.scale), c.physical) << c.logical << " x " << c.scale;
}

TEST(Geometry, SizeLimitsClampEachDimension) {
  EXPECT_EQ(clamp_to_limits({500, 300}, main_limits), (LogicalSize{960, 640}));
  EXPECT_EQ(clamp_to_limits({1280, 850}, main_limits), (LogicalSize{1280, 850}));
  EXPECT_EQ(clamp_to_limits({2000, 300}, {std::nullopt, 400.0, 1500.0, std::nullopt}),
            (LogicalSize{1500, 400}));
  // A minimum larger than the maximum wins.
  EXPECT_EQ(clamp_to_limits({100, 100}, {300.0, std::nullopt, 200.0, std::nullopt}),
            (LogicalSize{300, 100}));
}

TEST(Geometry, CentringOnTheWorkArea) {
  struct Case {
    std::string name;
    CenteringInput input;
    LogicalPosition expected;
  };
  const std::vector<Case> cases = {
      // 1296 x 881 outer (the bottom frame edge is not counted) on 1920 x 1040: 624 / 2 and
      // 159 / 2 truncated.
      {"main window at 100 %",
       {LogicalSize{1280, 850}, main_limits, 1.0, frame_96, {0, 0, 1920, 1040}},
       {312, 79}},
      // 1920 x 1275 inner plus a 22 x 45 frame on 2560 x 1400, back to logical pixels.
      {"main window at 150 %",
       {LogicalSize{1280, 850},
        main_limits,
        1.5,
        FrameInsets{-11, -45, 11, 11},
        {0, 0, 2560, 1400}},
       {309 / 1.5, 40 / 1.5}},
      // The work area begins below a top taskbar and right of the primary monitor.
      {"work area with an origin",
       {LogicalSize{1280, 850}, main_limits, 1.0, frame_96, {1920, 40, 3840, 1080}},
       {1920 + 312, 40 + 79}},
      // Larger than the work area: -272 / 2 and -113 / 2 truncate toward zero.
      {"window larger than the work area",
       {LogicalSize{1280, 850}, main_limits, 1.0, frame_96, {0, 0, 1024, 768}},
       {-136, -56}},
      // The limits apply before centring.
      {"size below the minimum",
       {LogicalSize{400, 300}, main_limits, 1.0, frame_96, {0, 0, 1920, 1040}},
       {(1920 - 976) / 2, (1040 - 671) / 2}},
      // An undecorated window (or an unmeasurable frame) adds nothing.
      {"no frame",
       {LogicalSize{1280, 850}, main_limits, 1.0, std::nullopt, {0, 0, 1920, 1040}},
       {320, 95}},
      // No configured size: 800 x 600 physical pixels whatever the scale factor.
      {"default size",
       {std::nullopt, {}, 1.25, std::nullopt, {0, 0, 1600, 1000}},
       {400 / 1.25, 200 / 1.25}},
  };
  for (const auto& c : cases) {
    const LogicalPosition got = centered_position(c.input);
    EXPECT_DOUBLE_EQ(got.x, c.expected.x) << c.name;
    EXPECT_DOUBLE_EQ(got.y, c.expected.y) << c.name;
  }
}

TEST(Geometry, MonitorForAPositionUsesEachMonitorsScale) {
  const std::vector<MonitorGeometry> monitors = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
      {{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 1.5},
  };
  EXPECT_EQ(monitor_at(monitors, {100, 100}), 0u);
  EXPECT_EQ(monitor_at(monitors, {1919, 1079}), 0u);
  // 1950 logical is 2925 physical on the second monitor, outside the first one.
  EXPECT_EQ(monitor_at(monitors, {1950, 10}), 1u);
  // 3000 logical is 4500 physical on the second monitor: past its right edge.
  EXPECT_EQ(monitor_at(monitors, {3000, 10}), std::nullopt);
  EXPECT_EQ(monitor_at(monitors, {-1, 10}), std::nullopt);

  EXPECT_EQ(initial_placement(monitors, 0, LogicalPosition{1950, 10.4}).monitor, 1u);
  EXPECT_EQ(initial_placement(monitors, 0, LogicalPosition{1950, 10.4}).position,
            (PhysicalPosition{2925, 16}));
  // No position, or none that a monitor holds: the primary monitor and CW_USEDEFAULT.
  EXPECT_EQ(initial_placement(monitors, 1, std::nullopt).monitor, 1u);
  EXPECT_FALSE(initial_placement(monitors, 1, std::nullopt).position);
  EXPECT_EQ(initial_placement(monitors, 0, LogicalPosition{9000, 0}).monitor, 0u);
  EXPECT_FALSE(initial_placement(monitors, 0, LogicalPosition{9000, 0}).position);
}

TEST(Geometry, SizeLimitsComeFromTheWindowsMinimumAndMaximumInnerSizes) {
  WindowSettings settings;
  EXPECT_FALSE(size_limits(settings).min_width || size_limits(settings).min_height ||
               size_limits(settings).max_width || size_limits(settings).max_height);
  settings.min_inner_size = LogicalSize{960, 640};
  SizeLimits limits = size_limits(settings);
  EXPECT_EQ(limits.min_width, 960.0);
  EXPECT_EQ(limits.min_height, 640.0);
  EXPECT_FALSE(limits.max_width || limits.max_height);
  settings.max_inner_size = LogicalSize{1500, 1000};
  limits = size_limits(settings);
  EXPECT_EQ(limits.max_width, 1500.0);
  EXPECT_EQ(limits.max_height, 1000.0);
  EXPECT_EQ(clamp_to_limits({2000, 300}, limits), (LogicalSize{1500, 640}));
}

TEST(Geometry, OuterSizeAddsTheFrame) {
  EXPECT_EQ(add_frame({1280, 850}, frame_96), (PhysicalSize{1296, 889}));
  EXPECT_EQ(add_frame({4294967295u, 0}, frame_96), (PhysicalSize{2147483647u, 39}));
}

}  // namespace
}  // namespace lumerik::shell
