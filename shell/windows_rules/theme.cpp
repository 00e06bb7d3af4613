/*
 * Picks light or dark by Windows build, asking the system through ThemeQueries only as far as the
 * choice needs it; a missing callback counts as no answer.
 */
#include "shell/windows_rules/theme.h"

namespace lumerik::shell {

Theme choose_theme(std::uint32_t build, std::optional<Theme> entry_theme,
                   const ThemeQueries& queries) {
  if (build < first_dark_mode_build) return Theme::light;
  Theme candidate;
  // The user's setting is asked only when there is no entry theme: any nonzero AppsUseLightTheme
  // means light at once, zero gives dark, and an unreadable value falls back to
  // ShouldAppsUseDarkMode.
  if (entry_theme) {
    candidate = *entry_theme;
  } else if (auto light =
                 queries.apps_use_light_theme ? queries.apps_use_light_theme() : std::nullopt) {
    if (*light != 0) return Theme::light;
    candidate = Theme::dark;
  } else {
    candidate = queries.should_apps_use_dark_mode && queries.should_apps_use_dark_mode()
                    ? Theme::dark
                    : Theme::light;
  }
  // High contrast themes draw their own title bars; a dark one would clash with them.
  if (candidate == Theme::dark && queries.high_contrast_on &&
      queries.high_contrast_on().value_or(false))
    return Theme::light;
  return candidate;
}

std::optional<std::uint32_t> dark_title_bar_attribute(std::uint32_t build) {
  if (build < first_dark_mode_build) return std::nullopt;
  // Build 18362 gets 19 and build 19041 gets 20.
  return build >= 18986 ? 20u : 19u;
}

DarkModeAppSwitch dark_mode_app_switch(std::uint32_t build) {
  if (build < first_dark_mode_build) return DarkModeAppSwitch::none;
  // Builds from 18362 on use set_preferred_app_mode; builds 17763 to 18361 use
  // allow_dark_mode_for_app.
  return build >= 18362 ? DarkModeAppSwitch::set_preferred_app_mode
                        : DarkModeAppSwitch::allow_dark_mode_for_app;
}

}  // namespace lumerik::shell
