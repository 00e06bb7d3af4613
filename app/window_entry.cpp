/*
 * Decodes a window entry from JSON text or from an already parsed value into a WindowEntry. It
 * accepts each known key in its camel-case spelling or in the alternatives the table lists, and it
 * ignores unknown keys. Small decoders each turn one JSON value into one C++ value, or into a
 * Failure that holds a reason and the key path below the field; member, optional_member and below
 * add path segments as a failure rises. The fields table maps every key to a setter built from a
 * member pointer and a decoder, and decode_members applies the top-level members in order,
 * rejecting a field that is given twice. For text, MemberCollector drives the parser so that the
 * top-level members keep their text order and their repeats.
 */
#include "app/window_entry.h"

#include <algorithm>
#include <bitset>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "bridge/routing/decode.h"
#include "shell/try.h"

namespace lumerik::app {
namespace {

namespace json = boost::json;

// Values are described as in the router's argument errors.
using bridge::describe;

using shell::LogicalPosition;
using shell::Rgba;
using shell::Theme;

// ---------------------------------------------------------------------------------------------
// Decoders. A failure carries the reason and the key path below the field it happened in.

struct Failure {
  std::string reason;
  std::string key;  // empty: the value itself
};

template <class T>
using Decoded = std::expected<T, Failure>;

// A value of the wrong JSON kind reads as "invalid type: " plus describe's text plus ", expected a
// boolean"; callers add the key path.
std::unexpected<Failure> invalid_type(const json::value& value, std::string_view expected) {
  return std::unexpected(
      Failure{"invalid type: " + describe(value) + ", expected " + std::string(expected), {}});
}

// The JSON kind is right but the value is not acceptable, such as -1 or 300 for a u8.
std::unexpected<Failure> invalid_value(const json::value& value, std::string_view expected) {
  return std::unexpected(
      Failure{"invalid value: " + describe(value) + ", expected " + std::string(expected), {}});
}

// Prefixes `key` to the failure's path: a failure at "1" below "color" gets the path "color.1",
// and one at the value itself gets just "color".
std::unexpected<Failure> below(std::string_view key, Failure failure) {
  failure.key = failure.key.empty() ? std::string(key) : std::string(key) + "." + failure.key;
  return std::unexpected(std::move(failure));
}

Decoded<bool> decode_bool(const json::value& value) {
  if (!value.is_bool()) return invalid_type(value, "a boolean");
  return value.get_bool();
}

Decoded<std::string> decode_string(const json::value& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return std::string(value.get_string());
}

// Integer JSON numbers are accepted and converted, so 800 and 800.0 decode alike.
Decoded<double> decode_f64(const json::value& value) {
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  if (value.is_double()) return value.get_double();
  return invalid_type(value, "f64");
}

// Accepts an integer from 0 to the type's maximum: for u8, 255 passes, 256 and -1 are invalid
// values, and 1.0 or "1" are invalid types, since doubles are never read as integers.
template <class Unsigned>
Decoded<Unsigned> decode_unsigned(const json::value& value, std::string_view name) {
  constexpr auto max = std::numeric_limits<Unsigned>::max();
  // The parser stores an integer as int64 unless it exceeds the int64 range, so most values arrive
  // here.
  if (value.is_int64()) {
    std::int64_t number = value.get_int64();
    if (number < 0 || static_cast<std::uint64_t>(number) > max) return invalid_value(value, name);
    return static_cast<Unsigned>(number);
  }
  if (value.is_uint64()) {
    if (value.get_uint64() > max) return invalid_value(value, name);
    return static_cast<Unsigned>(value.get_uint64());
  }
  return invalid_type(value, name);
}

Decoded<std::uint32_t> decode_u32(const json::value& value) {
  return decode_unsigned<std::uint32_t>(value, "u32");
}
Decoded<std::uint8_t> decode_u8(const json::value& value) {
  return decode_unsigned<std::uint8_t>(value, "u8");
}

// Wraps a decoder so that JSON null gives none; any other value must satisfy the wrapped decoder.
template <auto Decode>
auto decode_optional(const json::value& value)
    -> Decoded<std::optional<typename decltype(Decode(value))::value_type>> {
  if (value.is_null()) return std::nullopt;
  return LUMERIK_TRY(Decode(value));
}

// A required member of a nested record.
template <auto Decode>
auto member(const json::object& object, std::string_view key)
    -> Decoded<typename decltype(Decode(json::value()))::value_type> {
  // A missing key is a failure at the record itself, naming the key in the reason; a failure of
  // the value gets the key in its path instead.
  const json::value* value = object.if_contains(key);
  if (!value) return std::unexpected(Failure{"missing field `" + std::string(key) + "`", {}});
  auto decoded = Decode(*value);
  if (!decoded) return below(key, std::move(decoded.error()));
  return std::move(*decoded);
}

// An optional member of a nested record: absent and null both give none.
template <auto Decode>
auto optional_member(const json::object& object, std::string_view key)
    -> Decoded<std::optional<typename decltype(Decode(json::value()))::value_type>> {
  const json::value* value = object.if_contains(key);
  // A missing key gives none here, and a null value gives none through decode_optional.
  if (!value) return std::nullopt;
  auto decoded = decode_optional<Decode>(*value);
  if (!decoded) return below(key, std::move(decoded.error()));
  return std::move(*decoded);
}

// One JSON spelling of an enum value.
template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class E, std::size_t N>
Decoded<E> decode_enum(const json::value& value, const Variant<E> (&variants)[N]) {
  // Lists the spellings for the error message: for themes, the text is "one of `light`, `dark`".
  std::string expected = "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    expected += (i ? ", `" : "`") + std::string(variants[i].name) + "`";
  }
  if (!value.is_string()) return invalid_type(value, expected);
  for (const Variant<E>& variant : variants) {
    // Matching is exact and case-sensitive, so "Dark" is an unknown variant.
    if (value.get_string() == variant.name) return variant.value;
  }
  return std::unexpected(Failure{
      "unknown variant `" + std::string(value.get_string()) + "`, expected " + expected, {}});
}

constexpr Variant<Theme> themes[] = {{"light", Theme::light}, {"dark", Theme::dark}};
constexpr Variant<TitleBarStyle> title_bar_styles[] = {{"visible", TitleBarStyle::visible},
                                                       {"transparent", TitleBarStyle::transparent},
                                                       {"overlay", TitleBarStyle::overlay}};
// Here the JSON spelling differs from the enum name: "default" selects standard.
constexpr Variant<ScrollBarStyle> scroll_bar_styles[] = {
    {"default", ScrollBarStyle::standard}, {"fluentOverlay", ScrollBarStyle::fluent_overlay}};
constexpr Variant<BackgroundThrottling> throttling_policies[] = {
    {"disabled", BackgroundThrottling::disabled},
    {"suspend", BackgroundThrottling::suspend},
    {"throttle", BackgroundThrottling::throttle}};
constexpr Variant<WindowEffect> window_effects[] = {{"mica", WindowEffect::mica},
                                                    {"micaDark", WindowEffect::mica_dark},
                                                    {"micaLight", WindowEffect::mica_light},
                                                    {"tabbed", WindowEffect::tabbed},
                                                    {"tabbedDark", WindowEffect::tabbed_dark},
                                                    {"tabbedLight", WindowEffect::tabbed_light},
                                                    {"blur", WindowEffect::blur},
                                                    {"acrylic", WindowEffect::acrylic}};
constexpr Variant<EffectState> effect_states[] = {
    {"followsWindowActiveState", EffectState::follows_window_active_state},
    {"active", EffectState::active},
    {"inactive", EffectState::inactive}};

Decoded<Theme> decode_theme(const json::value& v) {
  return decode_enum(v, themes);
}
Decoded<TitleBarStyle> decode_title_bar_style(const json::value& v) {
  return decode_enum(v, title_bar_styles);
}
Decoded<ScrollBarStyle> decode_scroll_bar_style(const json::value& v) {
  return decode_enum(v, scroll_bar_styles);
}
Decoded<BackgroundThrottling> decode_throttling(const json::value& v) {
  return decode_enum(v, throttling_policies);
}
Decoded<WindowEffect> decode_effect(const json::value& v) {
  return decode_enum(v, window_effects);
}
Decoded<EffectState> decode_effect_state(const json::value& v) {
  return decode_enum(v, effect_states);
}

// Text that parses as an absolute URI (a scheme, a colon and the rest) becomes an ExternalUrl;
// anything else, such as "settings.html", becomes an AppPath.
Decoded<WindowUrl> decode_url(const json::value& value) {
  if (!value.is_string()) return invalid_type(value, "a path or an absolute URL");
  std::string text(value.get_string());
  if (boost::urls::parse_absolute_uri(text)) return ExternalUrl{std::move(text)};
  return AppPath{std::move(text)};
}

// Unlike decode_url, this decoder refuses a relative text as an invalid value.
Decoded<std::string> decode_absolute_url(const json::value& value) {
  if (!value.is_string()) return invalid_type(value, "an absolute URL");
  if (!boost::urls::parse_absolute_uri(value.get_string())) {
    return invalid_value(value, "an absolute URL");
  }
  return std::string(value.get_string());
}

// Takes true or false as they are, or an object with the required u32 members width and height as
// a margin.
Decoded<PreventOverflow> decode_prevent_overflow(const json::value& value) {
  if (value.is_bool()) return value.get_bool();
  if (!value.is_object()) return invalid_type(value, "a boolean or a margin");
  const json::object& object = value.get_object();
  auto width = LUMERIK_TRY(member<decode_u32>(object, "width"));
  auto height = LUMERIK_TRY(member<decode_u32>(object, "height"));
  return OverflowMargin{width, height};
}

Decoded<LogicalPosition> decode_position(const json::value& value) {
  if (!value.is_object()) return invalid_type(value, "a position");
  auto x = LUMERIK_TRY(member<decode_f64>(value.get_object(), "x"));
  auto y = LUMERIK_TRY(member<decode_f64>(value.get_object(), "y"));
  return LogicalPosition{x, y};
}

Decoded<Rgba> decode_color(const json::value& value) {
  if (value.is_array()) {
    const json::array& array = value.get_array();
    // An array lists the components in order, and with three components the fourth stays at 255.
    if (array.size() != 3 && array.size() != 4) {
      return std::unexpected(Failure{
          "invalid length " + std::to_string(array.size()) + ", expected 3 or 4 components", {}});
    }
    std::uint8_t parts[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < array.size(); ++i) {
      auto part = decode_u8(array[i]);
      // A bad component fails with its index as the key path, such as "2".
      if (!part) return below(std::to_string(i), std::move(part.error()));
      parts[i] = *part;
    }
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
  }
  if (value.is_string()) {
    std::string_view text = value.get_string();
    std::uint8_t parts[4] = {0, 0, 0, 255};
    // Only "#" followed by 6 or 8 hex digits is accepted, and each pair is one component:
    // "#336699" gives 0x33, 0x66, 0x99 and 255, and "#336699cc" sets the fourth component to 0xcc.
    bool ok = text.starts_with('#') && (text.size() == 7 || text.size() == 9);
    // The test i*2+1 < size counts the pairs: 3 for a 7-character text and 4 for a 9-character
    // one.
    for (std::size_t i = 0; ok && i * 2 + 1 < text.size(); ++i) {
      auto digits = text.substr(1 + i * 2, 2);
      // Both digits of a pair must parse, so "#3g6699" fails at the first pair.
      auto [end, error] = std::from_chars(digits.data(), digits.data() + 2, parts[i], 16);
      ok = error == std::errc() && end == digits.data() + 2;
    }
    if (!ok) return invalid_value(value, "a colour \"#rrggbb\" or \"#rrggbbaa\"");
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
  }
  return invalid_type(value, "a colour");
}

// Requires an `effects` array whose elements are effect names, and takes optional state, radius
// and colour; a bad second element reports the path "effects.1".
Decoded<WindowEffects> decode_effects(const json::value& value) {
  if (!value.is_object()) return invalid_type(value, "window effects");
  const json::object& object = value.get_object();
  WindowEffects effects;
  const json::value* list = object.if_contains("effects");
  if (!list) return std::unexpected(Failure{"missing field `effects`", {}});
  if (!list->is_array()) return below("effects", invalid_type(*list, "a sequence").error());
  for (std::size_t i = 0; i < list->get_array().size(); ++i) {
    auto effect = decode_effect(list->get_array()[i]);
    if (!effect) return below("effects." + std::to_string(i), std::move(effect.error()));
    effects.effects.push_back(*effect);
  }
  // An absent or null state, radius or color leaves that member at none.
  auto state = LUMERIK_TRY(optional_member<decode_effect_state>(object, "state"));
  auto radius = LUMERIK_TRY(optional_member<decode_f64>(object, "radius"));
  auto color = LUMERIK_TRY(optional_member<decode_color>(object, "color"));
  effects.state = state;
  effects.radius = radius;
  effects.color = color;
  return effects;
}

// Takes exactly 16 integers from 0 to 255; a wrong length fails at the array itself, and a wrong
// element fails at its index.
Decoded<std::array<std::uint8_t, 16>> decode_store_identifier(const json::value& value) {
  if (!value.is_array()) return invalid_type(value, "an array of 16 bytes");
  const json::array& array = value.get_array();
  if (array.size() != 16) {
    return std::unexpected(
        Failure{"invalid length " + std::to_string(array.size()) + ", expected 16 bytes", {}});
  }
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    auto byte = decode_u8(array[i]);
    if (!byte) return below(std::to_string(i), std::move(byte.error()));
    bytes[i] = *byte;
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// The keys of the JSON form.

using Apply = std::expected<void, Failure> (*)(WindowEntry&, const json::value&);

// Builds one table setter from a member pointer and a decoder, so no row needs a hand-written
// function.
template <auto Member, auto Decode>
std::expected<void, Failure> set(WindowEntry& entry, const json::value& value) {
  entry.*Member = LUMERIK_TRY(Decode(value));
  return {};
}

// The same for std::optional members: null in the JSON sets the member to none.
template <auto Member, auto Decode>
constexpr Apply set_optional = set<Member, decode_optional<Decode>>;

struct Field {
  std::array<std::string_view, 3> keys;  // the key, then its alternative spellings
  Apply apply;
};

using E = WindowEntry;
// One row for each field. A row's index is also its bit in the `seen` set of decode_members.
const Field fields[] = {
    {{"label"}, set<&E::label, decode_string>},
    {{"create"}, set<&E::create, decode_bool>},
    {{"url"}, set<&E::url, decode_url>},
    {{"userAgent", "user-agent"}, set_optional<&E::user_agent, decode_string>},
    {{"dragDropEnabled", "drag-drop-enabled"}, set<&E::drag_drop_enabled, decode_bool>},
    {{"center"}, set<&E::center, decode_bool>},
    {{"x"}, set_optional<&E::x, decode_f64>},
    {{"y"}, set_optional<&E::y, decode_f64>},
    {{"width"}, set<&E::width, decode_f64>},
    {{"height"}, set<&E::height, decode_f64>},
    {{"minWidth", "min-width"}, set_optional<&E::min_width, decode_f64>},
    {{"minHeight", "min-height"}, set_optional<&E::min_height, decode_f64>},
    {{"maxWidth", "max-width"}, set_optional<&E::max_width, decode_f64>},
    {{"maxHeight", "max-height"}, set_optional<&E::max_height, decode_f64>},
    {{"preventOverflow", "prevent-overflow"},
     set_optional<&E::prevent_overflow, decode_prevent_overflow>},
    {{"resizable"}, set<&E::resizable, decode_bool>},
    {{"maximizable"}, set<&E::maximizable, decode_bool>},
    {{"minimizable"}, set<&E::minimizable, decode_bool>},
    {{"closable"}, set<&E::closable, decode_bool>},
    {{"title"}, set<&E::title, decode_string>},
    {{"fullscreen"}, set<&E::fullscreen, decode_bool>},
    {{"focus"}, set<&E::focus, decode_bool>},
    {{"focusable"}, set<&E::focusable, decode_bool>},
    {{"transparent"}, set<&E::transparent, decode_bool>},
    {{"maximized"}, set<&E::maximized, decode_bool>},
    {{"visible"}, set<&E::visible, decode_bool>},
    {{"decorations"}, set<&E::decorations, decode_bool>},
    {{"alwaysOnBottom", "always-on-bottom"}, set<&E::always_on_bottom, decode_bool>},
    {{"alwaysOnTop", "always-on-top"}, set<&E::always_on_top, decode_bool>},
    {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"},
     set<&E::visible_on_all_workspaces, decode_bool>},
    {{"contentProtected", "content-protected"}, set<&E::content_protected, decode_bool>},
    {{"skipTaskbar", "skip-taskbar"}, set<&E::skip_taskbar, decode_bool>},
    {{"windowClassname"}, set_optional<&E::window_classname, decode_string>},
    {{"noRedirectionBitmap", "no-redirection-bitmap"}, set<&E::no_redirection_bitmap, decode_bool>},
    {{"theme"}, set_optional<&E::theme, decode_theme>},
    {{"titleBarStyle", "title-bar-style"}, set<&E::title_bar_style, decode_title_bar_style>},
    {{"trafficLightPosition", "traffic-light-position"},
     set_optional<&E::traffic_light_position, decode_position>},
    {{"hiddenTitle", "hidden-title"}, set<&E::hidden_title, decode_bool>},
    {{"acceptFirstMouse", "accept-first-mouse"}, set<&E::accept_first_mouse, decode_bool>},
    {{"tabbingIdentifier", "tabbing-identifier"},
     set_optional<&E::tabbing_identifier, decode_string>},
    {{"additionalBrowserArgs", "additional-browser-args"},
     set_optional<&E::additional_browser_args, decode_string>},
    {{"shadow"}, set<&E::shadow, decode_bool>},
    {{"windowEffects", "window-effects"}, set_optional<&E::window_effects, decode_effects>},
    {{"incognito"}, set<&E::incognito, decode_bool>},
    {{"parent"}, set_optional<&E::parent, decode_string>},
    {{"proxyUrl", "proxy-url"}, set_optional<&E::proxy_url, decode_absolute_url>},
    {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"}, set<&E::zoom_hotkeys_enabled, decode_bool>},
    {{"browserExtensionsEnabled", "browser-extensions-enabled"},
     set<&E::browser_extensions_enabled, decode_bool>},
    {{"useHttpsScheme", "use-https-scheme"}, set<&E::use_https_scheme, decode_bool>},
    {{"devtools"}, set_optional<&E::devtools, decode_bool>},
    {{"backgroundColor", "background-color"}, set_optional<&E::background_color, decode_color>},
    {{"backgroundThrottling", "background-throttling"},
     set_optional<&E::background_throttling, decode_throttling>},
    {{"javascriptDisabled", "javascript-disabled"}, set<&E::javascript_disabled, decode_bool>},
    {{"allowLinkPreview", "allow-link-preview"}, set<&E::allow_link_preview, decode_bool>},
    {{"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view"},
     set<&E::disable_input_accessory_view, decode_bool>},
    {{"dataDirectory", "data-directory"}, set_optional<&E::data_directory, decode_string>},
    {{"dataStoreIdentifier", "data-store-identifier"},
     set_optional<&E::data_store_identifier, decode_store_identifier>},
    {{"scrollBarStyle", "scroll-bar-style"}, set<&E::scroll_bar_style, decode_scroll_bar_style>},
    {{"limitNavigationsToAppBoundDomains", "limit-navigations-to-app-bound-domains"},
     set<&E::limit_navigations_to_app_bound_domains, decode_bool>},
    {{"activityName", "activity-name"}, set_optional<&E::activity_name, decode_string>},
    {{"createdByActivityName", "created-by-activity-name"},
     set_optional<&E::created_by_activity_name, decode_string>},
    {{"requestedBySceneIdentifier", "requested-by-scene-identifier"},
     set_optional<&E::requested_by_scene_identifier, decode_string>},
    {{"generalAutofillEnabled", "general-autofill-enabled"},
     set<&E::general_autofill_enabled, decode_bool>},
};
// Sizes the `seen` bitset in decode_members to exactly one bit per row.
constexpr std::size_t field_count = std::size(fields);

// A linear search over every spelling of every row. Unused spelling slots are empty strings and
// are skipped, so the empty key "" matches no row.
const Field* find_field(std::string_view key) {
  for (const Field& field : fields) {
    for (std::string_view name : field.keys) {
      if (!name.empty() && name == key) return &field;
    }
  }
  return nullptr;
}

using Member = std::pair<std::string_view, const json::value*>;

// Members in text order, repeated keys included.
std::expected<WindowEntry, std::string> decode_members(const std::vector<Member>& members) {
  // Starts from WindowEntry's defaults; each recognised key overwrites one member, and keys that
  // are not given keep their defaults.
  WindowEntry entry;
  // There is one bit per row, so alternative spellings count as the same field: "userAgent"
  // followed by "user-agent" is a duplicate.
  std::bitset<field_count> seen;
  for (const auto& [key, value] : members) {
    const Field* field = find_field(key);
    if (!field) continue;  // keys of other versions and platforms are not an error
    auto index = static_cast<std::size_t>(field - fields);
    if (seen[index]) return std::unexpected("duplicate field `" + std::string(key) + "`");
    seen[index] = true;
    // The first failing key ends decoding. Its error is the reason followed by " for key `path`",
    // for example "... for key `windowEffects.color.1`".
    if (auto applied = field->apply(entry, *value); !applied) {
      const Failure& failure = applied.error();
      std::string path = std::string(key);
      if (!failure.key.empty()) path += "." + failure.key;
      return std::unexpected(failure.reason + " for key `" + path + "`");
    }
  }
  return entry;
}

// Uses the same wording as the other type errors, without a key, since the whole value is wrong.
std::string not_an_entry(const json::value& value) {
  return invalid_type(value, "a window entry").error().reason;
}

// ---------------------------------------------------------------------------------------------
// Reading the JSON text: members of the top-level object are kept in order with their repeats
// (a parsed object keeps only the last of repeated keys); nested values are built as usual.

class MemberCollector {
 public:
  // The parser reads these limits from its handler; the largest size_t sets no limit beyond
  // memory.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Top-level members in text order, each key with its fully built value; a repeated key stays as
  // a separate entry.
  std::vector<std::pair<std::string, json::value>> members;
  std::optional<json::value> document;  // the whole document when it is not an object

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }

  // The object at depth 0 is the top level and is not built. A deeper object starts a value, which
  // resets the stack when it opens at capture depth.
  bool on_object_begin(boost::system::error_code&) {
    if (depth_ == 0) {
      top_is_object_ = true;
    } else {
      begin_value();
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t n, boost::system::error_code&) {
    // Ending the top-level object leaves nothing to push, because its members were captured one by
    // one.
    if (--depth_ == 0) return true;
    stack_.push_object(n);
    end_value();
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    begin_value();
    ++depth_;
    return true;
  }
  // Depth drops before end_value, so a finished top-level member array is seen at capture depth
  // and released.
  bool on_array_end(std::size_t n, boost::system::error_code&) {
    --depth_;
    stack_.push_array(n);
    end_value();
    return true;
  }
  // Keys of top-level members build key_, while keys inside nested objects go to the value stack
  // like any other nested key.
  bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
    if (at_member_key()) {
      key_.append(s.data(), s.size());
    } else {
      stack_.push_chars(s);
    }
    return true;
  }
  bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
    if (at_member_key()) {
      key_.append(s.data(), s.size());
    } else {
      stack_.push_key(s);
    }
    return true;
  }
  // A long string may arrive in parts; in_string_ lets only the first part begin a value, and
  // on_string ends it.
  bool on_string_part(json::string_view s, std::size_t, boost::system::error_code&) {
    if (!in_string_) begin_value();
    in_string_ = true;
    stack_.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
    if (!in_string_) begin_value();
    in_string_ = false;
    stack_.push_string(s);
    end_value();
    return true;
  }
  // Number pieces are ignored, because on_int64, on_uint64 and on_double deliver the whole number.
  bool on_number_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, boost::system::error_code&) {
    begin_value();
    stack_.push_int64(i);
    end_value();
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, boost::system::error_code&) {
    begin_value();
    stack_.push_uint64(u);
    end_value();
    return true;
  }
  bool on_double(double d, json::string_view, boost::system::error_code&) {
    begin_value();
    stack_.push_double(d);
    end_value();
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    begin_value();
    stack_.push_bool(b);
    end_value();
    return true;
  }
  bool on_null(boost::system::error_code&) {
    begin_value();
    stack_.push_null();
    end_value();
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  // The depth at which captured values begin: members of a top-level object, or the document.
  std::size_t capture_depth() const { return top_is_object_ ? 1 : 0; }
  // Member keys are collected only one level inside a top-level object.
  bool at_member_key() const { return top_is_object_ && depth_ == 1; }
  // The value stack needs a reset before each value it builds; resetting only at capture depth
  // keeps a nested value inside the value being built.
  void begin_value() {
    if (depth_ == capture_depth()) stack_.reset();
  }
  // Only a value that closes at capture depth is complete. It becomes a member with the collected
  // key, or the whole document when the top level is not an object.
  void end_value() {
    if (depth_ != capture_depth()) return;
    if (top_is_object_) {
      members.emplace_back(std::move(key_), stack_.release());
      // key_ was moved from, so clearing it makes the next key start empty.
      key_.clear();
    } else {
      document = stack_.release();
    }
  }

  json::value_stack stack_;
  std::string key_;
  // The number of objects and arrays currently open.
  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool in_string_ = false;
};

}  // namespace

// Parses the text in one call with a MemberCollector handler, so the members keep their text order
// and repeats, and then decodes them with decode_members.
std::expected<WindowEntry, std::string> decode_window_entry(std::string_view json_text) {
  // Default parse options, so comments and trailing commas are not accepted.
  json::basic_parser<MemberCollector> parser{json::parse_options{}};
  boost::system::error_code error;
  // `false` says that no more input follows, so an incomplete document is an error; text left over
  // after a complete document, as in "{} x", becomes extra_data.
  std::size_t used = parser.write_some(false, json_text.data(), json_text.size(), error);
  if (!error && used != json_text.size()) error = json::error::extra_data;
  if (error) return std::unexpected(error.message());
  MemberCollector& collected = parser.handler();
  // A scalar or an array at the top level is refused with the type wording for a window entry, so
  // "[]" fails here.
  if (collected.document) return std::unexpected(not_an_entry(*collected.document));
  std::vector<Member> members;
  members.reserve(collected.members.size());
  // The members point into the parser's handler, which lives until this function returns.
  for (const auto& [key, value] : collected.members) members.emplace_back(key, &value);
  return decode_members(members);
}

// For an already parsed value, the object holds one value per key, so a repeated key cannot be
// detected here; two spellings of one field still can be.
std::expected<WindowEntry, std::string> decode_window_entry(const json::value& value) {
  if (!value.is_object()) return std::unexpected(not_an_entry(value));
  std::vector<Member> members;
  for (const json::key_value_pair& item : value.get_object()) {
    members.emplace_back(item.key(), &item.value());
  }
  return decode_members(members);
}

}  // namespace lumerik::app
