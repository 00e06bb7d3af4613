/*
 * Tests decode_window_entry, which reads a WindowEntry either from JSON text or from a boost::json
 * value, and tests main_window_entry. decoded wraps the text form: it records the reader's error
 * and falls back to a default entry, so a failed case still compares. A table gives each field's
 * accepted spellings and a JSON value, together with the change each must make. Other tests cover
 * nulls, unknown keys, repeated keys, the exact wording of type and value errors, how floating
 * point numbers appear in those errors, broken JSON, and very long input.
 */
#include "app/window_entry.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "app/config.h"

namespace lumerik::app {
namespace {

// On error it returns the default entry after the EXPECT has already recorded the failure, so
// callers can compare without checking first.
WindowEntry decoded(std::string_view text) {
  auto entry = decode_window_entry(text);
  EXPECT_TRUE(entry) << text << ": " << entry.error();
  return entry.value_or(WindowEntry{});
}

TEST(WindowEntry, NoKeysTakesEveryDefault) {
  // Comparing with WindowEntry{} uses the type's own equality; the named checks below pin what
  // that default holds.
  WindowEntry entry = decoded("{}");
  EXPECT_EQ(entry, WindowEntry{});
  EXPECT_EQ(entry.label, "main");
  EXPECT_EQ(entry.title, "Shell App");
  EXPECT_EQ(entry.width, 800);
  EXPECT_EQ(entry.height, 600);
  EXPECT_EQ(entry.url, WindowUrl(AppPath{"index.html"}));
  // These thirteen flags default to true, while center is false and the optional min_width and
  // theme hold no value.
  for (bool flag :
       {entry.create, entry.resizable, entry.decorations, entry.visible, entry.focus,
        entry.drag_drop_enabled, entry.maximizable, entry.minimizable, entry.closable,
        entry.focusable, entry.shadow, entry.allow_link_preview, entry.general_autofill_enabled}) {
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(entry.center);
  EXPECT_FALSE(entry.min_width);
  EXPECT_FALSE(entry.theme);
  EXPECT_EQ(entry.title_bar_style, TitleBarStyle::visible);
  EXPECT_EQ(entry.scroll_bar_style, ScrollBarStyle::standard);
}

// One table row. keys lists every accepted spelling, value is raw JSON placed after the key, and
// expect applies the field change to a default entry.
struct KeyCase {
  std::vector<std::string_view> keys;  // every spelling of the field
  // Spliced unchanged into the object text, so it may be any JSON, including a nested object.
  std::string_view value;              // JSON text
  // Applied to a default WindowEntry to build the expected result, so each row names only what
  // differs.
  std::function<void(WindowEntry&)> expect;
};

// One row per field of the JSON form: each spelling, given alone, changes exactly that field.
const std::vector<KeyCase> key_cases = {
    {{"label"}, R"("editor")", [](WindowEntry& e) { e.label = "editor"; }},
    {{"create"}, "false", [](WindowEntry& e) { e.create = false; }},
    {{"url"}, R"("pages/a.html")", [](WindowEntry& e) { e.url = AppPath{"pages/a.html"}; }},
    {{"url"},
     R"("https://x.org/a")",
     [](WindowEntry& e) { e.url = ExternalUrl{"https://x.org/a"}; }},
    {{"userAgent", "user-agent"}, R"("UA/1")", [](WindowEntry& e) { e.user_agent = "UA/1"; }},
    {{"dragDropEnabled", "drag-drop-enabled"},
     "false",
     [](WindowEntry& e) { e.drag_drop_enabled = false; }},
    {{"center"}, "true", [](WindowEntry& e) { e.center = true; }},
    {{"x"}, "10", [](WindowEntry& e) { e.x = 10; }},
    {{"y"}, "-2.5", [](WindowEntry& e) { e.y = -2.5; }},
    {{"width"}, "1024.5", [](WindowEntry& e) { e.width = 1024.5; }},
    {{"height"}, "700", [](WindowEntry& e) { e.height = 700; }},
    {{"minWidth", "min-width"}, "5", [](WindowEntry& e) { e.min_width = 5; }},
    {{"minHeight", "min-height"}, "6", [](WindowEntry& e) { e.min_height = 6; }},
    {{"maxWidth", "max-width"}, "7", [](WindowEntry& e) { e.max_width = 7; }},
    {{"maxHeight", "max-height"}, "8", [](WindowEntry& e) { e.max_height = 8; }},
    {{"preventOverflow", "prevent-overflow"},
     "true",
     [](WindowEntry& e) { e.prevent_overflow = true; }},
    {{"preventOverflow", "prevent-overflow"},
     R"({"width": 4, "height": 4294967295})",
     [](WindowEntry& e) {
       // 4294967295 is the largest u32 and is accepted; one more is refused in the error test.
       e.prevent_overflow = OverflowMargin{4, 4294967295u};
     }},
    {{"resizable"}, "false", [](WindowEntry& e) { e.resizable = false; }},
    {{"maximizable"}, "false", [](WindowEntry& e) { e.maximizable = false; }},
    {{"minimizable"}, "false", [](WindowEntry& e) { e.minimizable = false; }},
    {{"closable"}, "false", [](WindowEntry& e) { e.closable = false; }},
    {{"title"}, R"("T \"q\"")", [](WindowEntry& e) { e.title = "T \"q\""; }},
    {{"fullscreen"}, "true", [](WindowEntry& e) { e.fullscreen = true; }},
    {{"focus"}, "false", [](WindowEntry& e) { e.focus = false; }},
    {{"focusable"}, "false", [](WindowEntry& e) { e.focusable = false; }},
    {{"transparent"}, "true", [](WindowEntry& e) { e.transparent = true; }},
    {{"maximized"}, "true", [](WindowEntry& e) { e.maximized = true; }},
    {{"visible"}, "false", [](WindowEntry& e) { e.visible = false; }},
    {{"decorations"}, "false", [](WindowEntry& e) { e.decorations = false; }},
    {{"alwaysOnBottom", "always-on-bottom"},
     "true",
     [](WindowEntry& e) { e.always_on_bottom = true; }},
    {{"alwaysOnTop", "always-on-top"}, "true", [](WindowEntry& e) { e.always_on_top = true; }},
    {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"},
     "true",
     [](WindowEntry& e) { e.visible_on_all_workspaces = true; }},
    {{"contentProtected", "content-protected"},
     "true",
     [](WindowEntry& e) { e.content_protected = true; }},
    {{"skipTaskbar", "skip-taskbar"}, "true", [](WindowEntry& e) { e.skip_taskbar = true; }},
    {{"windowClassname"}, R"("Cls")", [](WindowEntry& e) { e.window_classname = "Cls"; }},
    {{"noRedirectionBitmap", "no-redirection-bitmap"},
     "true",
     [](WindowEntry& e) { e.no_redirection_bitmap = true; }},
    {{"theme"}, R"("dark")", [](WindowEntry& e) { e.theme = shell::Theme::dark; }},
    {{"theme"}, R"("light")", [](WindowEntry& e) { e.theme = shell::Theme::light; }},
    {{"titleBarStyle", "title-bar-style"},
     R"("overlay")",
     [](WindowEntry& e) { e.title_bar_style = TitleBarStyle::overlay; }},
    {{"titleBarStyle", "title-bar-style"},
     R"("transparent")",
     [](WindowEntry& e) { e.title_bar_style = TitleBarStyle::transparent; }},
    {{"trafficLightPosition", "traffic-light-position"},
     R"({"x": 1, "y": 2.5})",
     [](WindowEntry& e) {
       // The fraction is kept, so y stays 2.5.
       e.traffic_light_position = shell::LogicalPosition{1, 2.5};
     }},
    {{"hiddenTitle", "hidden-title"}, "true", [](WindowEntry& e) { e.hidden_title = true; }},
    {{"acceptFirstMouse", "accept-first-mouse"},
     "true",
     [](WindowEntry& e) { e.accept_first_mouse = true; }},
    {{"tabbingIdentifier", "tabbing-identifier"},
     R"("tabs")",
     [](WindowEntry& e) { e.tabbing_identifier = "tabs"; }},
    {{"additionalBrowserArgs", "additional-browser-args"},
     R"("--a --b")",
     [](WindowEntry& e) { e.additional_browser_args = "--a --b"; }},
    {{"shadow"}, "false", [](WindowEntry& e) { e.shadow = false; }},
    {{"windowEffects", "window-effects"},
     R"({"effects": ["mica", "tabbedDark", "acrylic"], "state": "inactive", "radius": 3,
         "color": "#010203"})",
     [](WindowEntry& e) {
       // State, radius and colour follow the effects list. The colour string #010203 has no alpha,
       // so alpha becomes 255.
       e.window_effects =
           WindowEffects{{WindowEffect::mica, WindowEffect::tabbed_dark, WindowEffect::acrylic},
                         EffectState::inactive,
                         3.0,
                         shell::Rgba{1, 2, 3, 255}};
     }},
    {{"windowEffects", "window-effects"},
     R"({"effects": []})",
     [](WindowEntry& e) { e.window_effects = WindowEffects{}; }},
    {{"incognito"}, "true", [](WindowEntry& e) { e.incognito = true; }},
    {{"parent"}, R"("main")", [](WindowEntry& e) { e.parent = "main"; }},
    {{"proxyUrl", "proxy-url"},
     R"("socks5://127.0.0.1:9050")",
     [](WindowEntry& e) { e.proxy_url = "socks5://127.0.0.1:9050"; }},
    {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"},
     "true",
     [](WindowEntry& e) { e.zoom_hotkeys_enabled = true; }},
    {{"browserExtensionsEnabled", "browser-extensions-enabled"},
     "true",
     [](WindowEntry& e) { e.browser_extensions_enabled = true; }},
    {{"useHttpsScheme", "use-https-scheme"},
     "true",
     [](WindowEntry& e) { e.use_https_scheme = true; }},
    {{"devtools"}, "false", [](WindowEntry& e) { e.devtools = false; }},
    {{"backgroundColor", "background-color"},
     "[1, 2, 3]",
     [](WindowEntry& e) {
       // Three components leave alpha at 255; a fourth sets it, as the next row shows with 0.
       e.background_color = shell::Rgba{1, 2, 3, 255};
     }},
    {{"backgroundColor", "background-color"},
     "[1, 2, 3, 0]",
     [](WindowEntry& e) {
       e.background_color = shell::Rgba{1, 2, 3, 0};
     }},
    {{"backgroundColor", "background-color"},
     R"("#FFfe0A80")",
     [](WindowEntry& e) {
       // Hex digits are read in either case: FF, fe, 0A and 80 give 255, 254, 10 and 128.
       e.background_color = shell::Rgba{255, 254, 10, 128};
     }},
    {{"backgroundThrottling", "background-throttling"},
     R"("suspend")",
     [](WindowEntry& e) { e.background_throttling = BackgroundThrottling::suspend; }},
    {{"javascriptDisabled", "javascript-disabled"},
     "true",
     [](WindowEntry& e) { e.javascript_disabled = true; }},
    {{"allowLinkPreview", "allow-link-preview"},
     "false",
     [](WindowEntry& e) { e.allow_link_preview = false; }},
    {{"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view"},
     "true",
     [](WindowEntry& e) { e.disable_input_accessory_view = true; }},
    {{"dataDirectory", "data-directory"},
     R"("C:\\data")",
     [](WindowEntry& e) { e.data_directory = "C:\\data"; }},
    {{"dataStoreIdentifier", "data-store-identifier"},
     "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]",
     [](WindowEntry& e) {
       // Exactly 16 values, each a byte; fewer are refused in the error test.
       e.data_store_identifier =
           std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
     }},
    {{"scrollBarStyle", "scroll-bar-style"},
     R"("fluentOverlay")",
     [](WindowEntry& e) { e.scroll_bar_style = ScrollBarStyle::fluent_overlay; }},
    {{"limitNavigationsToAppBoundDomains", "limit-navigations-to-app-bound-domains"},
     "true",
     [](WindowEntry& e) { e.limit_navigations_to_app_bound_domains = true; }},
    {{"activityName", "activity-name"},
     R"("act")",
     [](WindowEntry& e) { e.activity_name = "act"; }},
    {{"createdByActivityName", "created-by-activity-name"},
     R"("by")",
     [](WindowEntry& e) { e.created_by_activity_name = "by"; }},
    {{"requestedBySceneIdentifier", "requested-by-scene-identifier"},
     R"("scene")",
     [](WindowEntry& e) { e.requested_by_scene_identifier = "scene"; }},
    {{"generalAutofillEnabled", "general-autofill-enabled"},
     "false",
     [](WindowEntry& e) { e.general_autofill_enabled = false; }},
};

// For each row and each spelling, the text form and the parsed-value form must both give the same
// expected entry.
TEST(WindowEntry, EverySpellingSetsItsField) {
  for (const KeyCase& c : key_cases) {
    WindowEntry expected;
    c.expect(expected);
    // Guards against a row whose expect sets a field to its default value, which would pass even
    // if the key were ignored.
    ASSERT_NE(expected, WindowEntry{}) << c.keys[0];  // the case changes something
    for (std::string_view key : c.keys) {
      // Wraps the value in a one-key object, such as {"min-width": 5}.
      std::string text = "{\"" + std::string(key) + "\": " + std::string(c.value) + "}";
      EXPECT_EQ(decoded(text), expected) << text;
      // The parsed-value form reads the same.
      auto from_value = decode_window_entry(boost::json::parse(text));
      ASSERT_TRUE(from_value) << text << ": " << from_value.error();
      EXPECT_EQ(*from_value, expected) << text;
    }
  }
}

TEST(WindowEntry, LongStringsAndDeepValuesSurviveTheReader) {
  // Long strings reach the reader's handler in several parts; nested values of unknown keys and
  // of known records are built beside the member list.
  std::string title(300000, 'a');
  // The JSON spells this character as the escape \n after 150000 letters, so the decoded title has
  // 150000, a newline and 149999 more: 300000 in all.
  title[150000] = '\n';
  // The unknown key holds nested arrays, a null and a 200000-character string, all of which must
  // be skipped before title is read.
  std::string text = R"({"unknown": [{"deep": [[1, "x", {"y": null}]], "s": ")" +
                     std::string(200000, 'b') + R"("}], "title": ")" + std::string(150000, 'a') +
                     "\\n" + std::string(149999, 'a') +
                     R"(", "windowEffects": {"effects": ["blur"], "color": [9, 8, 7]}})";
  WindowEntry expected;
  expected.title = title;
  // The effects come from a nested object with state and radius absent and the colour given as an
  // array.
  expected.window_effects = WindowEffects{{WindowEffect::blur}, {}, {}, shell::Rgba{9, 8, 7, 255}};
  EXPECT_EQ(decoded(text), expected);
}

// Only optional fields take null; a boolean such as center refuses it in the error test.
TEST(WindowEntry, NullLeavesOptionalFieldsAbsent) {
  EXPECT_EQ(decoded(R"({"minWidth": null, "theme": null, "windowEffects": null, "x": null})"),
            WindowEntry{});
}

// Keys match only exactly, so another casing, an unlisted snake_case form and a trailing space are
// all unknown. Unknown keys inside windowEffects are skipped too, and a known name inside an
// unknown object changes nothing.
TEST(WindowEntry, UnknownKeysAreIgnored) {
  WindowEntry entry = decoded(
      R"({"MinWidth": 5, "min_width": 6, "titleBarStyle ": 1, "nested": {"center": "x"},
          "windowEffects": {"effects": [], "other": 1}, "center": true})");
  // Only center changes, since windowEffects with an empty list equals the default WindowEffects.
  WindowEntry expected;
  expected.center = true;
  expected.window_effects = WindowEffects{};
  EXPECT_EQ(entry, expected);
}

// The message names the spelling met second, the one that repeats the field.
TEST(WindowEntry, AFieldGivenTwiceIsRefused) {
  struct Case {
    std::string_view text, error;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"center": true, "center": false})", "duplicate field `center`"},
           {R"({"minWidth": 1, "min-width": 2})", "duplicate field `min-width`"},
           {R"({"min-width": 1, "minWidth": 2})", "duplicate field `minWidth`"},
           {R"({"disable_input_accessory_view": true, "disableInputAccessoryView": true})",
            "duplicate field `disableInputAccessoryView`"},
           // Repeats are found even with null, and whatever lies between them.
           {R"({"theme": null, "x": 1, "theme": "dark"})", "duplicate field `theme`"},
           // Keys are taken in order: a bad value before the repeat is reported first.
           {R"({"center": "x", "center": true})",
            R"(invalid type: string "x", expected a boolean for key `center`)"},
       }) {
    // Text input sees every key in order, so even exact repeats are caught.
    auto entry = decode_window_entry(c.text);
    ASSERT_FALSE(entry) << c.text;
    EXPECT_EQ(entry.error(), c.error) << c.text;
  }
  // A parsed object has merged exact repeats already, but still has both spellings.
  auto from_value = decode_window_entry(boost::json::parse(R"({"maxHeight": 1, "max-height": 2})"));
  // The message again names the spelling that comes second in member order.
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_value.error(), "duplicate field `max-height`");
}

// Each message names what was found and what was expected, then the key. Nested values get a
// dotted path such as preventOverflow.width, backgroundColor.2 or windowEffects.effects.1, with
// list indexes counting from zero.
TEST(WindowEntry, WrongValuesAreRefusedNamingTheKey) {
  struct Case {
    std::string_view text, error;
  };
  for (
      const Case& c : std::vector<Case>{
          {R"({"center": "x"})",
           R"(invalid type: string "x", expected a boolean for key `center`)"},
          {R"({"center": null})", "invalid type: null, expected a boolean for key `center`"},
          {R"({"label": 5})", "invalid type: integer `5`, expected a string for key `label`"},
          {R"({"title": [1]})", "invalid type: sequence, expected a string for key `title`"},
          {R"({"width": "800"})", R"(invalid type: string "800", expected f64 for key `width`)"},
          {R"({"min-width": true})",
           "invalid type: boolean `true`, expected f64 for key `min-width`"},
          {R"({"devtools": 1.5})",
           "invalid type: floating point `1.5`, expected a boolean for key `devtools`"},
          {R"({"visible": 1.0})",
           "invalid type: floating point `1.0`, expected a boolean for key `visible`"},
          {R"({"visible": 1e21})",
           "invalid type: floating point `1e21`, expected a boolean for key `visible`"},
          {R"({"visible": {}})", "invalid type: map, expected a boolean for key `visible`"},
          {R"({"visible": "a\"b\\c\nd"})",
           R"(invalid type: string "a\"b\\c\nd", expected a boolean for key `visible`)"},
          {R"({"theme": "Dark"})",
           "unknown variant `Dark`, expected one of `light`, `dark` for key `theme`"},
          {R"({"theme": 1})",
           "invalid type: integer `1`, expected one of `light`, `dark` for key `theme`"},
          {R"({"scrollBarStyle": "fluent"})",
           "unknown variant `fluent`, expected one of `default`, `fluentOverlay` for key "
           "`scrollBarStyle`"},
          {R"({"preventOverflow": 1})",
           "invalid type: integer `1`, expected a boolean or a margin for key `preventOverflow`"},
          {R"({"preventOverflow": {"width": 1}})",
           "missing field `height` for key `preventOverflow`"},
          {R"({"preventOverflow": {"width": -1, "height": 1}})",
           "invalid value: integer `-1`, expected u32 for key `preventOverflow.width`"},
          {R"({"prevent-overflow": {"width": 1, "height": 4294967296}})",
           "invalid value: integer `4294967296`, expected u32 for key "
           "`prevent-overflow.height`"},
          {R"({"trafficLightPosition": {"x": 1}})",
           "missing field `y` for key `trafficLightPosition`"},
          {R"({"backgroundColor": [1, 2]})",
           "invalid length 2, expected 3 or 4 components for key `backgroundColor`"},
          {R"({"backgroundColor": [1, 2, 256]})",
           "invalid value: integer `256`, expected u8 for key `backgroundColor.2`"},
          {R"({"backgroundColor": "#12345"})",
           R"(invalid value: string "#12345", expected a colour "#rrggbb" or "#rrggbbaa" for key `backgroundColor`)"},
          {R"({"backgroundColor": "#1234zz"})",
           R"(invalid value: string "#1234zz", expected a colour "#rrggbb" or "#rrggbbaa" for key `backgroundColor`)"},
          {R"({"windowEffects": {}})", "missing field `effects` for key `windowEffects`"},
          {R"({"windowEffects": {"effects": ["mica", "glass"]}})",
           "unknown variant `glass`, expected one of `mica`, `micaDark`, `micaLight`, `tabbed`, "
           "`tabbedDark`, `tabbedLight`, `blur`, `acrylic` for key `windowEffects.effects.1`"},
          {R"({"windowEffects": {"effects": [], "radius": "1"}})",
           R"(invalid type: string "1", expected f64 for key `windowEffects.radius`)"},
          {R"({"dataStoreIdentifier": [1, 2]})",
           "invalid length 2, expected 16 bytes for key `dataStoreIdentifier`"},
          {R"({"proxyUrl": "not a url"})",
           R"(invalid value: string "not a url", expected an absolute URL for key `proxyUrl`)"},
          {R"({"url": false})",
           "invalid type: boolean `false`, expected a path or an absolute URL for key `url`"},
          {R"([])", "invalid type: sequence, expected a window entry"},
          {R"("main")", R"(invalid type: string "main", expected a window entry)"},
          {R"(null)", "invalid type: null, expected a window entry"},
      }) {
    // Input that is not an object fails with "expected a window entry" and names no key.
    auto entry = decode_window_entry(c.text);
    ASSERT_FALSE(entry) << c.text;
    EXPECT_EQ(entry.error(), c.error) << c.text;
  }
}

// How numbers appear in errors. An integral float keeps a trailing .0 and is written in full up to
// 1e15, but in exponent form from 1e16. Small values are written out down to 0.0001, while 1e-7
// uses an exponent. An integer too large for 64 bits is read as a float.
TEST(WindowEntry, FloatingPointDescriptions) {
  struct Case {
    std::string_view number, shown;
  };
  for (const Case& c : std::vector<Case>{{"2.0", "2.0"},
                                         {"-0.5", "-0.5"},
                                         {"0.1", "0.1"},
                                         {"123456.789", "123456.789"},
                                         {"1e15", "1000000000000000.0"},
                                         {"1e16", "1e16"},
                                         {"1.5e300", "1.5e300"},
                                         {"0.0001", "0.0001"},
                                         {"1e-7", "1e-7"},
                                         {"-2.5e-9", "-2.5e-9"},
                                         {"18446744073709551616", "1.8446744073709552e19"}}) {
    // create expects a boolean, so every number here is a type error that shows its value.
    std::string text = "{\"create\": " + std::string(c.number) + "}";
    auto entry = decode_window_entry(text);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "invalid type: floating point `" + std::string(c.shown) +
                                 "`, expected a boolean for key `create`");
  }
}

TEST(WindowEntry, BrokenJsonReportsTheReadersError) {
  // Whitespace around the object is accepted and gives the same entry.
  EXPECT_EQ(decoded(" {\"center\": true}\n "), decoded(R"({"center": true})"));
  // Empty input, an unclosed object, a bad literal, trailing text and a missing colon each fail
  // with a non-empty message from the reader.
  for (std::string_view text : {"", "{", R"({"center": tru})", R"({"a": 1} x)", R"({"a" 1})"}) {
    auto entry = decode_window_entry(text);
    ASSERT_FALSE(entry) << text;
    EXPECT_FALSE(entry.error().empty());
  }
}

TEST(WindowEntry, MainWindowDiffersFromTheDefaultOnlyInSizeTitleAndCentring) {
  // The main window is 1280 by 850 with a 960 by 640 minimum, is centred, and has its own title.
  WindowEntry main = main_window_entry();
  EXPECT_EQ(main.title, "Lumerik Studio - Desktop Lumerik Generator & Publisher");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 850);
  EXPECT_EQ(main.min_width, 960);
  EXPECT_EQ(main.min_height, 640);
  EXPECT_TRUE(main.center);

  // Put the default's values back into those six fields: every other field must already match.
  WindowEntry defaults;
  // Restoring these six fields and then comparing whole structs shows that no other field differs
  // from the default.
  main.title = defaults.title;
  main.width = defaults.width;
  main.height = defaults.height;
  main.min_width = defaults.min_width;
  main.min_height = defaults.min_height;
  main.center = defaults.center;
  EXPECT_EQ(main, defaults);
}

}  // namespace
}  // namespace lumerik::app
