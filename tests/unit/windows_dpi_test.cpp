#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/windows_rules/dpi.h"

namespace lumerik::shell {
namespace {

// The frame that AdjustWindowRect gives WS_OVERLAPPEDWINDOW at 96 DPI on Windows 10.
constexpr FrameInsets frame_96{-8, -31, 8, 8};
const SizeLimits main_limits{960.0, 640.0, std::nullopt, std::nullopt};

TEST(WindowsDpi, MainWindowOnAHundredAndFiftyPercentMonitor) {
  EXPECT_EQ(scale_factor_for_dpi(144), 1.5);
  EXPECT_EQ(scale_factor_for_dpi(std::nullopt), 1.0);
  EXPECT_EQ(scale_factor_for_dpi(0), 1.0);

  EXPECT_EQ(to_physical(LogicalSize{1280, 850}, scale_factor_for_dpi(144)),
            (PhysicalSize{1920, 1275}));
  // Moving it to a 100 % monitor keeps 1280 x 850 logical pixels, and back again.
  EXPECT_EQ(inner_size_for_new_scale({1920, 1275}, 1.5, 1.0), (PhysicalSize{1280, 850}));
  EXPECT_EQ(inner_size_for_new_scale({1280, 850}, 1.0, 1.5), (PhysicalSize{1920, 1275}));
  EXPECT_EQ(inner_size_for_new_scale({1280, 850}, 1.0, 1.25), (PhysicalSize{1600, 1063}));
}

TEST(WindowsDpi, MinMaxTrackingLimitsAddTheFrameAtTheWindowsScale) {
  // The main window cannot get smaller than 960 x 640 logical client pixels.
  EXPECT_EQ(track_limits(main_limits, 1.0, frame_96),
            (TrackLimits{976, 679, std::nullopt, std::nullopt}));
  EXPECT_EQ(track_limits(main_limits, 1.5, FrameInsets{-11, -45, 11, 11}),
            (TrackLimits{1462, 1016, std::nullopt, std::nullopt}));
  EXPECT_EQ(track_limits({std::nullopt, std::nullopt, 1000.0, std::nullopt}, 1.25, frame_96),
            (TrackLimits{std::nullopt, std::nullopt, 1266, std::nullopt}));
}

}  // namespace
}  // namespace lumerik::shell
