/*
 * Checks how the bridge sends events to pages. It covers which event names are valid and how event
 * targets are written as JSON, decoded with fixed error texts, and matched from an emit to a
 * listener. It also covers how payloads are serialized with sorted keys and with null for numbers
 * JSON cannot hold, the script text that hands an event to the page's listeners, and the name and
 * payload made for each window notification.
 */
#include "bridge/events/events.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "bridge/events/event_name.h"
#include "bridge/events/host_events.h"
#include "json/json_text.h"

namespace lumerik::bridge {
namespace {

// Letters and numbers of any script pass, as do - _ / and :, and the empty name too. Spaces, dots,
// quotes, backslashes, line breaks, combining marks, emoji and malformed UTF-8 (overlong,
// surrogate, cut short) are refused.
TEST(EventName, FollowsTheUnicodeLettersAndNumbersRule) {
  struct Case {
    std::string_view name;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"shell://drag-drop", true},
      {"a_b-c/d:e", true},
      {"\xce\xb1\xce\xbb\xcf\x86\xce\xb1", true},  // Greek letters
      {"\xd9\xa3", true},                          // Arabic-Indic digit three (Nd)
      {"\xe2\x85\xab", true},                      // Roman numeral twelve (Nl)
      {"\xc2\xbd", true},                          // vulgar fraction one half (No)
      {"\xe6\xbc\xa2\xe5\xad\x97", true},          // CJK ideographs
      {"\xe0\xa4\x95\xe0\xa4\xbe", true},          // Devanagari letter and vowel sign (Alphabetic)
      {"\xf0\x9d\x90\x80", true},                  // mathematical bold A, outside the BMP
      {"a b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a\\b", false},
      {"a.b", false},
      {"a\nb", false},
      {"\xe2\x80\xa8", false},      // line separator
      {"\xcc\x81", false},          // combining acute accent: a mark, not alphabetic
      {"\xf0\x9f\x98\x80", false},  // emoji
      {"\xff", false},              // not UTF-8
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xce", false},              // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(EventTarget, WritesKindFirstAndDecodesByKind) {
  EXPECT_EQ(target_json(EventTarget::window("main")), R"({"kind":"Window","label":"main"})");
  EXPECT_EQ(target_json(EventTarget::any()), R"({"kind":"Any"})");
  for (const EventTarget& t :
       {EventTarget::any(), EventTarget::app(), EventTarget::any_label("a\"b"),
        EventTarget::window("w"), EventTarget::webview("v"), EventTarget::webview_window("x")}) {
    // Every kind round-trips through target_json and decode_event_target, a label holding a quote
    // included.
    EXPECT_EQ(decode_event_target(boost::json::parse(target_json(t))), t) << target_json(t);
  }
  // Key order of the input does not matter; a label on an unlabelled kind is ignored.
  EXPECT_EQ(decode_event_target(boost::json::parse(R"({"label":"m","kind":"Webview"})")),
            EventTarget::webview("m"));
  // App carries no label, so the decoded target equals app() though the input had one.
  EXPECT_EQ(decode_event_target(boost::json::parse(R"({"kind":"App","label":"m"})")),
            EventTarget::app());

  struct Bad {
    std::string_view json;
    std::string_view reason;
  };
  // Kind names are case-sensitive, so lowercase any is an unknown variant; a labelled kind needs
  // its label as a string, not null.
  const Bad bad[] = {
      {R"("Any")", "invalid type: string \"Any\", expected an event target"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"any"})",
       "unknown variant `any`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":null})", "invalid type: null, expected a string"},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(decode_event_target(boost::json::parse(b.json)),
              std::unexpected(std::string(b.reason)))
        << b.json;
  }
}

// Example: an emit to window main reaches any, any_label and window listeners on main. On label
// other, it reaches only the any listener, since only unlabelled kinds, or an emit to any, cross
// labels.
TEST(EventTarget, MatchingTable) {
  using K = TargetKind;
  const K kinds[] = {K::any, K::any_label, K::app, K::window, K::webview, K::webview_window};
  // For each emit kind, the listener kinds (same label) that receive it.
  const std::pair<K, std::vector<K>> table[] = {
      {K::any_label, {K::any, K::any_label, K::window, K::webview, K::webview_window}},
      {K::window, {K::any, K::any_label, K::window}},
      {K::webview, {K::any, K::any_label, K::webview}},
      {K::webview_window, {K::any, K::any_label, K::webview_window}},
      {K::app, {K::any, K::app}},
      {K::any, {K::any, K::any_label, K::app, K::window, K::webview, K::webview_window}},
  };
  for (const auto& [emit_kind, receivers] : table) {
    const EventTarget emit{emit_kind, "main"};
    for (K listener_kind : kinds) {
      const EventTarget same{listener_kind, "main"};
      const bool expected = std::ranges::find(receivers, listener_kind) != receivers.end();
      EXPECT_EQ(target_matches(emit, same), expected)
          << target_json(emit) << " to " << target_json(same);
      // A listener of another label is only reached through the unlabelled kinds, or by an
      // emit to any.
      const EventTarget other{listener_kind, "other"};
      EXPECT_EQ(target_matches(emit, other),
                expected && (!other.has_label() || emit_kind == K::any))
          << target_json(emit) << " to " << target_json(other);
    }
  }
}

// Keys sort by raw UTF-8 bytes: the empty key first, uppercase Z before z, and é after both.
// Arrays keep their order.
TEST(EventPayload, ObjectKeysInAscendingByteOrderAtEveryDepth) {
  EXPECT_EQ(serialize_payload(boost::json::parse(
                R"({"b":1,"a":{"z":[{"y":true,"x":null}],"\u00e9":2,"Z":3},"":"s\"q"})")),
            R"({"":"s\"q","a":{"Z":3,"z":[{"x":null,"y":true}],"é":2},"b":1})");
  // 2.0 is written as 2 and 1e21 as 1e+21, and the largest unsigned 64-bit value stays exact.
  EXPECT_EQ(serialize_payload(boost::json::parse("[1.5, 1e21, 2.0, 18446744073709551615, -3]")),
            "[1.5,1e+21,2,18446744073709551615,-3]");
}

// The reader reads numbers beyond the double range as infinities and 0e999999 as NaN; written
// as "inf" or "nan" they would break the emit script, so they are written as null, at any depth.
TEST(EventPayload, NumbersWithoutJsonFormAreNull) {
  const std::string payload = R"([1e400,-1e400,0e999999,{"a":[1e309]},1.7976931348623157e308])";
  auto parsed = JsonText::parse(payload);
  ASSERT_TRUE(parsed.has_value());
  auto tree = parsed->value();
  ASSERT_TRUE(tree.has_value());
  // The largest finite double stays a number; only values read as infinity or NaN become null.
  EXPECT_EQ(serialize_payload(*tree), R"([null,null,null,{"a":[null]},1.7976931348623157e+308])");
  const std::string script = emit_script("e", serialize_payload(*tree), "[1]");
  for (const char* word : {"inf", "nan", "NaN"}) EXPECT_EQ(script.find(word), std::string::npos);
}

TEST(EventScripts, EmitScriptText) {
  // The listener function is looked up on window and called only if present. It gets the name in
  // single quotes, the payload as raw JSON, and the listener ids as its second argument.
  EXPECT_EQ(emit_script("shell://resize", R"({"width":1,"height":2})", "[3,7]"),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn "
            "&& fn({event: 'shell://resize', payload: {\"width\":1,\"height\":2}}, [3,7]) })()");
}

// Notifications without data carry null, and focus splits into focus and blur. Drag positions are
// written as doubles even from whole numbers.
TEST(HostEvents, PayloadsOfTheWindowNotifications) {
  namespace we = shell::window_event;
  struct Case {
    shell::WindowEvent event;
    std::string_view name;
    std::string_view payload;
  };
  const Case cases[] = {
      {we::Resized{1280, 850}, "shell://resize", R"({"width":1280,"height":850})"},
      {we::Moved{-8, 20}, "shell://move", R"({"x":-8,"y":20})"},
      {we::CloseRequested{}, "shell://close-requested", "null"},
      {we::Destroyed{}, "shell://destroyed", "null"},
      {we::Focused{true}, "shell://focus", "null"},
      {we::Focused{false}, "shell://blur", "null"},
      {we::ScaleChanged{1.5, 1920, 1275}, "shell://scale-change",
       R"({"scaleFactor":1.5,"size":{"width":1920,"height":1275}})"},
      {we::ThemeChanged{shell::Theme::dark}, "shell://theme-changed", R"("dark")"},
      {we::ThemeChanged{shell::Theme::light}, "shell://theme-changed", R"("light")"},
      {we::DragEnter{{"C:\\a.txt", "C:\\b \"x\".txt"}, {10, 20.5}}, "shell://drag-enter",
       R"({"paths":["C:\\a.txt","C:\\b \"x\".txt"],"position":{"x":10.0,"y":20.5}})"},
      {we::DragOver{{0, -1}}, "shell://drag-over", R"({"position":{"x":0.0,"y":-1.0}})"},
      {we::DragDrop{{"C:\\a.txt"}, {3, 4}}, "shell://drag-drop",
       R"({"paths":["C:\\a.txt"],"position":{"x":3.0,"y":4.0}})"},
      {we::DragLeave{}, "shell://drag-leave", "null"},
      // A path that is not valid Unicode makes no event.
      {we::DragDrop{{"C:\\ok", "C:\\\xed\xa0\x80"}, {3, 4}}, "", ""},
  };
  // The surrogate-path case expects an empty name and payload, meaning no event is made.
  for (const auto& c : cases) {
    const PageEvent page = page_event(c.event);
    EXPECT_EQ(page.name, c.name);
    EXPECT_EQ(page.payload, c.payload);
  }
}

}  // namespace
}  // namespace lumerik::bridge
