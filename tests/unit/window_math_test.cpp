/*
 * Exercises the pure geometry and rule functions behind the shell's Win32 windows. These are
 * rounding logical lengths to physical pixels, clamping to size limits, centring on a work area,
 * finding the monitor for a saved position, adding frame insets to sizes and tracking limits,
 * deriving style bits from state flags, and picking a theme and dark-mode switches by Windows
 * build. Every input is a fixed number or an injected callback, so no test needs a real window,
 * monitor or registry.
 */
#include "shell/window_math.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace lumerik::shell {
namespace {

// The frame that AdjustWindowRect gives WS_OVERLAPPEDWINDOW at 96 DPI on Windows 10.
constexpr FrameInsets frame_96{-8, -31, 8, 8};
// Minimum 960 x 640 logical client pixels and no maximum. The clamp tests show the field order as
// minimum width, minimum height, maximum width, maximum height.
const SizeLimits main_limits{960.0, 640.0, std::nullopt, std::nullopt};

TEST(WindowMath, PhysicalLengthsRoundAndStayInRange) {
  struct Case {
    double logical, scale;
    std::uint32_t physical;
  };
  // Besides half-away-from-zero rounding, negative and NaN products give 0, 100.4 rounds down to
  // 100, and 1e12 x 2 saturates at the uint32 maximum instead of wrapping.
  const Case cases[] = {
      {1280, 1.5, 1920},      {850, 1.5, 1275}, {850, 1.25, 1063},  // 1062.5 rounds away from zero
      {850, 1.75, 1488},                                            // 1487.5
      {100.4, 1, 100},        {-5, 1, 0},       {std::numeric_limits<double>::quiet_NaN(), 1, 0},
      {1e12, 2, 4294967295u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_physical_length(c.logical, c.scale), c.physical) << c.logical << " x " << c.scale;
  // 144 DPI is 1.5 times the 96 DPI base, while a missing or zero DPI falls back to 1.0 rather
  // than a zero factor.
  EXPECT_EQ(scale_factor_for_dpi(144), 1.5);
  EXPECT_EQ(scale_factor_for_dpi(std::nullopt), 1.0);
  EXPECT_EQ(scale_factor_for_dpi(0), 1.0);
}

TEST(WindowMath, MainWindowOnAHundredAndFiftyPercentMonitor) {
  EXPECT_EQ(to_physical(LogicalSize{1280, 850}, scale_factor_for_dpi(144)),
            (PhysicalSize{1920, 1275}));
  // Moving it to a 100 % monitor keeps 1280 x 850 logical pixels, and back again.
  EXPECT_EQ(inner_size_for_new_scale({1920, 1275}, 1.5, 1.0), (PhysicalSize{1280, 850}));
  EXPECT_EQ(inner_size_for_new_scale({1280, 850}, 1.0, 1.5), (PhysicalSize{1920, 1275}));
  // 1280 x 1.25 is exactly 1600, and 850 x 1.25 = 1062.5 rounds up to 1063, matching
  // to_physical_length.
  EXPECT_EQ(inner_size_for_new_scale({1280, 850}, 1.0, 1.25), (PhysicalSize{1600, 1063}));
}

TEST(WindowMath, SizeLimitsClampEachDimension) {
  EXPECT_EQ(clamp_to_limits({500, 300}, main_limits), (LogicalSize{960, 640}));
  EXPECT_EQ(clamp_to_limits({1280, 850}, main_limits), (LogicalSize{1280, 850}));
  // Each bound applies to its own dimension: width 2000 meets the 1500 maximum while height 300 is
  // raised to the 400 minimum.
  EXPECT_EQ(clamp_to_limits({2000, 300}, {std::nullopt, 400.0, 1500.0, std::nullopt}),
            (LogicalSize{1500, 400}));
  // A minimum larger than the maximum wins.
  EXPECT_EQ(clamp_to_limits({100, 100}, {300.0, std::nullopt, 200.0, std::nullopt}),
            (LogicalSize{300, 100}));
}

TEST(WindowMath, CentringOnTheWorkArea) {
  struct Case {
    std::string name;
    CenteringInput input;
    LogicalPosition expected;
  };
  // Inputs are the configured logical size, the limits, the scale factor, optional frame insets
  // and the work area as left, top, right, bottom physical pixels, and results are logical. At 150
  // %, the outer size is 1942 x 1320 (1920 + 22, 1275 + 45), leaving 618 and 80 that halve to 309
  // and 40. Below the minimum, 400 x 300 becomes 960 x 640, then 976 x 671 with the frame.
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

TEST(WindowMath, MonitorForAPositionUsesEachMonitorsScale) {
  // Each monitor lists its physical bounds, its work area and its scale factor, both rectangles as
  // left, top, right, bottom.
  const std::vector<MonitorGeometry> monitors = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
      {{1920, 0, 4480, 1440}, {1920, 0, 4480, 1400}, 1.5},
  };
  // monitor_at scales the logical point by each monitor's own factor and tests the result against
  // that monitor's physical bounds, so one logical point maps differently per monitor.
  EXPECT_EQ(monitor_at(monitors, {100, 100}), 0u);
  EXPECT_EQ(monitor_at(monitors, {1919, 1079}), 0u);
  // 1950 logical is 2925 physical on the second monitor, outside the first one.
  EXPECT_EQ(monitor_at(monitors, {1950, 10}), 1u);
  // 3000 logical is 4500 physical on the second monitor: past its right edge.
  EXPECT_EQ(monitor_at(monitors, {3000, 10}), std::nullopt);
  EXPECT_EQ(monitor_at(monitors, {-1, 10}), std::nullopt);

  // The second argument is the primary monitor index, used only when no monitor holds the
  // position; here the second monitor holds it.
  EXPECT_EQ(initial_placement(monitors, 0, LogicalPosition{1950, 10.4}).monitor, 1u);
  // 1950 x 1.5 = 2925 and 10.4 x 1.5 = 15.6, which rounds to 16, both at the second monitor's
  // scale.
  EXPECT_EQ(initial_placement(monitors, 0, LogicalPosition{1950, 10.4}).position,
            (PhysicalPosition{2925, 16}));
  // No position, or none that a monitor holds: the primary monitor and CW_USEDEFAULT.
  EXPECT_EQ(initial_placement(monitors, 1, std::nullopt).monitor, 1u);
  EXPECT_FALSE(initial_placement(monitors, 1, std::nullopt).position);
  EXPECT_EQ(initial_placement(monitors, 0, LogicalPosition{9000, 0}).monitor, 0u);
  EXPECT_FALSE(initial_placement(monitors, 0, LogicalPosition{9000, 0}).position);
}

TEST(WindowMath, OuterSizeAndMinMaxTrackingLimits) {
  // The frame widens by 8 + 8 = 16 and heightens by 31 + 8 = 39, since left and top are stored as
  // negatives.
  EXPECT_EQ(add_frame({1280, 850}, frame_96), (PhysicalSize{1296, 889}));
  // An inner width at the uint32 maximum gives an outer width capped at 2147483647, the largest
  // signed 32-bit value, while the zero height still gains 39.
  EXPECT_EQ(add_frame({4294967295u, 0}, frame_96), (PhysicalSize{2147483647u, 39}));

  // The main window cannot get smaller than 960 x 640 logical client pixels.
  EXPECT_EQ(track_limits(main_limits, 1.0, frame_96),
            (TrackLimits{976, 679, std::nullopt, std::nullopt}));
  // 960 x 1.5 = 1440 plus 22 gives 1462, and 640 x 1.5 = 960 plus 45 + 11 gives 1016; unlike
  // centring, the bottom inset counts here.
  EXPECT_EQ(track_limits(main_limits, 1.5, FrameInsets{-11, -45, 11, 11}),
            (TrackLimits{1462, 1016, std::nullopt, std::nullopt}));
  // Only a set limit yields a tracking value: 1000 x 1.25 = 1250 plus 16 gives 1266.
  EXPECT_EQ(track_limits({std::nullopt, std::nullopt, 1000.0, std::nullopt}, 1.25, frame_96),
            (TrackLimits{std::nullopt, std::nullopt, 1266, std::nullopt}));
}

TEST(WindowMath, StylesFromStateFlags) {
  using namespace win32_style;
  WindowStateFlags created;  // the main window while it is created: hidden, then shown
  created.visible = false;
  struct Case {
    std::string name;
    WindowStateFlags flags;
    WindowStyles expected;
  };
  // Copies the hidden baseline before applying one change, so each row differs from the first only
  // where that change acts.
  auto with = [&](auto change) {
    WindowStateFlags flags = created;
    change(flags);
    return flags;
  };
  const std::vector<Case> cases = {
      {"main window at creation", created, {0x04CF0000, 0x00040110}},
      {"main window shown", WindowStateFlags{}, {0x14CF0000, 0x00040110}},
      {"fixed size", with([](auto& f) { f.resizable = false; }), {0x04CB0000, 0x00040110}},
      {"no boxes",
       with([](auto& f) { f.minimizable = f.maximizable = false; }),
       {0x04CC0000, 0x00040110}},
      {"off the taskbar", with([](auto& f) { f.on_taskbar = false; }), {0x04CF0000, 0x110}},
      {"always on top", with([](auto& f) { f.always_on_top = true; }), {0x04CF0000, 0x40118}},
      {"no redirection bitmap",
       with([](auto& f) { f.no_redirection_bitmap = true; }),
       {0x04CF0000, 0x00240110}},
      {"maximized", with([](auto& f) { f.maximized = true; }), {0x05CF0000, 0x00040110}},
      {"minimized", with([](auto& f) { f.minimized = true; }), {0x24CF0000, 0x00040110}},
      {"ignores the cursor",
       with([](auto& f) { f.ignores_cursor_events = true; }),
       {0x04CF0000, 0x000C0130}},
      {"fullscreen", with([](auto& f) { f.fullscreen = true; }), {0x04000000, 0x00040110}},
      {"right to left", with([](auto& f) { f.right_to_left = true; }), {0x04CF0000, 0x00443110}},
      {"not focusable", with([](auto& f) { f.focusable = false; }), {0x04CF0000, 0x08040110}},
  };
  for (const auto& c : cases) {
    const WindowStyles got = window_styles(c.flags);
    EXPECT_EQ(got.style, c.expected.style) << c.name;
    EXPECT_EQ(got.ex_style, c.expected.ex_style) << c.name;
  }
  EXPECT_EQ(clip_siblings | caption | sys_menu, 0x4C80000u);
  EXPECT_EQ(ex_accept_files | ex_window_edge, 0x110u);
}

TEST(WindowMath, ThemeChoice) {
  constexpr auto none = std::nullopt;
  struct Case {
    std::string name;
    std::uint32_t build;
    std::optional<Theme> entry;
    std::optional<std::uint32_t> apps_use_light_theme;
    bool should_apps_use_dark_mode;
    std::optional<bool> high_contrast;
    Theme expected;
    std::string asked;  // r: registry, u: uxtheme, h: high contrast
  };
  const std::vector<Case> cases = {
      {"before dark mode", 17134, Theme::dark, 0u, true, false, Theme::light, ""},
      {"dark app setting", 17763, none, 0u, false, false, Theme::dark, "rh"},
      {"light app setting", 17763, none, 1u, true, true, Theme::light, "r"},
      {"any non-zero is light", 22631, none, 7u, true, false, Theme::light, "r"},
      {"unreadable, uxtheme dark", 19045, none, none, true, false, Theme::dark, "ruh"},
      {"unreadable, uxtheme light", 19045, none, none, false, false, Theme::light, "ru"},
      {"dark under high contrast", 19045, none, 0u, false, true, Theme::light, "rh"},
      {"failed high contrast query", 19045, none, 0u, false, none, Theme::dark, "rh"},
      {"entry light", 19045, Theme::light, 0u, true, false, Theme::light, ""},
      {"entry dark", 19045, Theme::dark, 1u, false, false, Theme::dark, "h"},
      {"entry dark under high contrast", 19045, Theme::dark, 1u, false, true, Theme::light, "h"},
  };
  for (const auto& c : cases) {
    std::string asked;
    // Each callback appends its letter before answering, so asked records which queries ran and in
    // what order.
    const ThemeQueries queries{
        [&] {
          asked += 'r';
          return c.apps_use_light_theme;
        },
        [&] {
          asked += 'u';
          return c.should_apps_use_dark_mode;
        },
        [&] {
          asked += 'h';
          return c.high_contrast;
        },
    };
    // Builds below 17763 give light with no query, and a light entry returns at once. Dark, from
    // an entry or a registry value of 0, is then checked against high contrast, which turns it
    // light. Any non-zero registry value is light, and only an unreadable value falls through to
    // the uxtheme answer.
    EXPECT_EQ(choose_theme(c.build, c.entry, queries), c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

TEST(WindowMath, DarkModeSwitchesByBuild) {
  struct Case {
    std::uint32_t build;
    std::optional<std::uint32_t> attribute;
    DarkModeAppSwitch app_switch;
  };
  // Both sides of each boundary are listed: 17763 brings attribute 19, 18362 moves to
  // set_preferred_app_mode, and 18986 moves the attribute to 20.
  const Case cases[] = {
      {17134, std::nullopt, DarkModeAppSwitch::none},
      {17763, 19, DarkModeAppSwitch::allow_dark_mode_for_app},
      {18361, 19, DarkModeAppSwitch::allow_dark_mode_for_app},
      {18362, 19, DarkModeAppSwitch::set_preferred_app_mode},
      {18985, 19, DarkModeAppSwitch::set_preferred_app_mode},
      {18986, 20, DarkModeAppSwitch::set_preferred_app_mode},
      {26100, 20, DarkModeAppSwitch::set_preferred_app_mode},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dark_title_bar_attribute(c.build), c.attribute) << c.build;
    EXPECT_EQ(dark_mode_app_switch(c.build), c.app_switch) << c.build;
  }
}

}  // namespace
}  // namespace lumerik::shell
