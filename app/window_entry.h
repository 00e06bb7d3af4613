#pragma once
// The window entry: everything a configured window and its web view are created from, with the
// defaults of an entry that sets nothing, and its JSON form.

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/appearance.h"
#include "shell/geometry.h"

namespace lumerik::app {

// `url`: a path inside the application's front end ("index.html" stands for the application
// URL itself), or an absolute URL. JSON form: a string; one with a scheme is an absolute URL.
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
struct ExternalUrl {
  std::string url;
  bool operator==(const ExternalUrl&) const = default;
};
using WindowUrl = std::variant<AppPath, ExternalUrl>;

// The seam's types that an entry decodes straight into, with their JSON forms:
// - shell::Theme: "light" or "dark";
// - shell::LogicalPosition: { "x": number, "y": number };
// - shell::Rgba: [r, g, b] or [r, g, b, a] with integers 0 to 255 (alpha 255 when left out),
//   or a string "#rrggbb" or "#rrggbbaa".

// JSON form: "visible", "transparent" or "overlay".
enum class TitleBarStyle { visible, transparent, overlay };
// JSON form: "default" or "fluentOverlay".
enum class ScrollBarStyle { standard, fluent_overlay };
// JSON form: "disabled", "suspend" or "throttle".
enum class BackgroundThrottling { disabled, suspend, throttle };

// `preventOverflow` as a margin. JSON form: { "width": u32, "height": u32 }.
struct OverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
// JSON form: a boolean, or a margin.
using PreventOverflow = std::variant<bool, OverflowMargin>;

// JSON form: "mica", "micaDark", "micaLight", "tabbed", "tabbedDark", "tabbedLight", "blur",
// "acrylic".
enum class WindowEffect {
  mica,
  mica_dark,
  mica_light,
  tabbed,
  tabbed_dark,
  tabbed_light,
  blur,
  acrylic
};
// JSON form: "followsWindowActiveState", "active" or "inactive".
enum class EffectState { follows_window_active_state, active, inactive };

// JSON form: { "effects": [effect...], "state": state, "radius": number, "color": colour };
// only `effects` is required.
struct WindowEffects {
  std::vector<WindowEffect> effects;
  std::optional<EffectState> state;
  std::optional<double> radius;
  std::optional<shell::Rgba> color;
  bool operator==(const WindowEffects&) const = default;
};

struct WindowEntry {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Shell App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  bool no_redirection_bitmap = false;
  std::optional<shell::Theme> theme;  // none follows the system
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<shell::LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<shell::Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  bool limit_navigations_to_app_bound_domains = false;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowEntry&) const = default;
};

// Decodes the JSON form of a window entry. Keys match exactly; the alternative spellings
// (`min-width` for `minWidth`, ...) set the same field; unknown keys are ignored; a field given
// twice, in either spelling, fails with "duplicate field `{key}`" naming the second key; a value
// of the wrong type fails with a reason such as
// "invalid type: string \"x\", expected a boolean for key `center`".
std::expected<WindowEntry, std::string> decode_window_entry(std::string_view json_text);
// The same for a parsed value; a repeated key has already been merged away by the parser, but
// two spellings of one field are still refused.
std::expected<WindowEntry, std::string> decode_window_entry(const boost::json::value& value);

}  // namespace lumerik::app
