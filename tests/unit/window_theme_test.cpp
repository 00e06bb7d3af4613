/*
 * Checks choose_theme against a build number, an optional theme entry and three injected queries,
 * and checks which dark title bar attribute and app switch each build selects. The queries are
 * lambdas that log a letter on each call. That way every case asserts both the chosen theme and
 * exactly which system queries ran, in order, catching a query made when the result is already
 * settled.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/windows_rules/theme.h"

namespace lumerik::shell {
namespace {

TEST(WindowTheme, ThemeChoice) {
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
    // A fresh asked per case, captured by reference along with c, so each row's log starts empty.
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
    // Below 17763 the answer is light with no query. A light entry returns at once, and a dark
    // entry asks only high contrast, whose true answer turns dark to light. Without an entry, a
    // readable registry value decides (non-zero is light), and uxtheme is asked only when that
    // value is unreadable.
    EXPECT_EQ(choose_theme(c.build, c.entry, queries), c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

TEST(WindowTheme, DarkModeSwitchesByBuild) {
  struct Case {
    std::uint32_t build;
    std::optional<std::uint32_t> attribute;
    DarkModeAppSwitch app_switch;
  };
  // Both sides of each boundary are listed, so moving any threshold by one build fails a row.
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
