#pragma once
// The light or dark theme of a window on Windows and the switches that apply it, by Windows
// build. The system's answers come in through ThemeQueries, so the choice is tested on every
// platform.

#include <cstdint>
#include <functional>
#include <optional>

#include "shell/appearance.h"

namespace lumerik::shell {

// The first Windows 10 build with dark title bars and dark-mode app switches.
inline constexpr std::uint32_t first_dark_mode_build = 17763;

// The system's answers that the theme choice may need, asked only when needed and in order.
struct ThemeQueries {
  // The DWORD AppsUseLightTheme of the user's personalisation key; none when unreadable.
  std::function<std::optional<std::uint32_t>()> apps_use_light_theme;
  // uxtheme's ShouldAppsUseDarkMode; false when the function is missing.
  std::function<bool()> should_apps_use_dark_mode;
  // Whether high contrast is on; none when the query failed.
  std::function<std::optional<bool>()> high_contrast_on;
};

// The theme of a window: light before dark mode existed; otherwise the entry's theme or the
// user's app setting, where dark gives way to light under high contrast.
Theme choose_theme(std::uint32_t build, std::optional<Theme> entry_theme,
                   const ThemeQueries& queries);

// The DwmSetWindowAttribute attribute that switches a dark title bar: 20 from build 18986, 19
// before it; none before dark mode existed (nothing is applied there).
std::optional<std::uint32_t> dark_title_bar_attribute(std::uint32_t build);

// Which uxtheme switch (exported by ordinal 135 on both builds) lets the application use dark
// mode; it is followed by RefreshImmersiveColorPolicyState (ordinal 104).
enum class DarkModeAppSwitch { none, allow_dark_mode_for_app, set_preferred_app_mode };
DarkModeAppSwitch dark_mode_app_switch(std::uint32_t build);

}  // namespace lumerik::shell
