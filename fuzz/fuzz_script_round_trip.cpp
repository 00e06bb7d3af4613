// What the host writes into page scripts must read back as what it meant to send. The input is
// taken three ways: as an event payload from a page (written anew with sorted keys), as the
// bytes of a string (a path, a file's text) and as the bytes of a file. Each is written the
// way a reply or an event carries it, the argument is taken back out of the script (the literal
// itself, or the text inside a JSON.parse call with its escapes undone) and parsed again.

#include <boost/json/parse.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channel/callback_scripts.h"
#include "bridge/events/events.h"
#include "bridge/routing/decode.h"
#include "fuzz/fuzz_support.h"
#include "json/json_text.h"
#include "json/json_write.h"
#include "json/utf8.h"

namespace bridge = lumerik::bridge;

namespace {

using lumerik::fuzz::check;

// The tree as a payload must arrive: numbers without a JSON form become null.
boost::json::value without_non_finite(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::double_:
      return std::isfinite(value.get_double()) ? value : boost::json::value(nullptr);
    case boost::json::kind::array: {
      boost::json::array out;
      for (const auto& element : value.get_array()) out.push_back(without_non_finite(element));
      return out;
    }
    case boost::json::kind::object: {
      boost::json::object out;
      for (const auto& [key, member] : value.get_object()) out[key] = without_non_finite(member);
      return out;
    }
    default:
      return value;
  }
}

// Equality of trees where numbers compare by value: the writer gives an integral double its
// shortest text ("4" for 4.0), which reads back as an integer. The reader's conversion of long
// numbers is not always correctly rounded (one unit in the last place either way), while the
// page's engine reads the shortest text back exactly; so doubles may differ by that unit.
bool same(const boost::json::value& a, const boost::json::value& b) {
  auto number = [](const boost::json::value& v) -> std::optional<long double> {
    if (v.is_int64()) return static_cast<long double>(v.get_int64());
    if (v.is_uint64()) return static_cast<long double>(v.get_uint64());
    if (v.is_double()) return static_cast<long double>(v.get_double());
    return std::nullopt;
  };
  const auto same_leaf = [&](const boost::json::value& p, const boost::json::value& q) {
    auto x = number(p), y = number(q);
    if (!x || !y) return p == q;
    if (*x == *y) return true;
    if (!p.is_double() || !q.is_double()) return false;
    const double d = p.get_double();
    return q.get_double() == std::nextafter(d, INFINITY) ||
           q.get_double() == std::nextafter(d, -INFINITY);
  };
  return lumerik::fuzz::same_tree(a, b, same_leaf);
}

// The argument of a callback script for callback `id`, as the page's engine reads it: the
// literal, or the string inside a JSON.parse call with its backslash escapes undone.
std::string callback_argument(std::string_view script, std::uint32_t id) {
  const std::string head = "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
  check(script.starts_with(head) && script.ends_with(")"), "callback script shape");
  std::string_view argument = script.substr(head.size(), script.size() - head.size() - 1);
  if (!argument.starts_with("JSON.parse('")) return std::string(argument);
  check(argument.ends_with("')"), "parse call shape");
  argument = argument.substr(12, argument.size() - 14);
  std::string text;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    check(c != '\'' && c != '\n' && c != '\r', "quote or line break left bare in a parse call");
    if (c == '\\') {
      check(i + 1 < argument.size(), "parse call ends in a backslash");
      c = argument[++i];
      check(c == '\\' || c == '\'', "escape other than \\\\ or \\' in a parse call");
    }
    text += c;
  }
  return text;
}

void payload_round_trip(const std::string& input) {
  auto parsed = bridge::JsonText::parse(input);
  if (!parsed) return;
  auto tree = parsed->value();
  check(tree.has_value(), "an accepted text did not read");
  const std::string payload = bridge::serialize_payload(*tree);
  auto again = bridge::JsonText::parse(payload);
  check(again.has_value(), "a written payload does not parse");
  auto again_tree = again->value();
  check(again_tree.has_value() && same(*again_tree, without_non_finite(*tree)),
        "a written payload reads back as another value");
  const std::string script = bridge::emit_script("e", payload, "[1]");
  check(script.find(payload) != std::string::npos, "the emit script lost the payload");
  // The same text as a reply: inline or as a JSON.parse call, whichever the size asks for.
  for (std::size_t limit : {std::size_t{0}, bridge::parse_call_limit_default}) {
    const std::string reply = bridge::json_callback_script(7, payload, limit);
    check(callback_argument(reply, 7) == payload, "a reply script changed the JSON text");
  }
  check(bridge::json_parse_call_size(payload) == bridge::json_parse_call(payload).size(),
        "parse call size differs from its text");
  check(callback_argument(
            "window.__SHELL_INTERNALS__.runCallback(1, " + bridge::json_parse_call(payload) + ")",
            1) == payload,
        "a parse call does not give back its text");
}

void string_round_trip(const std::string& input) {
  const std::string written = bridge::json_string(input);
  auto parsed = bridge::JsonText::parse(written);
  const bool well_formed = bridge::repair_utf8(input) == input;
  check(parsed.has_value() == well_formed, "a written string parses iff its text is UTF-8");
  if (parsed) check(parsed->string_value() == input, "a written string reads back changed");
  const std::string script = bridge::console_error_script(input);
  check(script == "console.error(" + written + ")", "console error script shape");
}

void bytes_round_trip(const std::string& input) {
  const std::string array = bridge::json_byte_array(input);
  auto body = bridge::JsonText::parse("{\"data\":" + array + "}");
  check(body.has_value(), "a written byte array does not parse");
  auto data = body->member("data");
  check(data.has_value(), "the byte array member is missing");
  auto decoded = bridge::decode_value<bridge::ByteArray>(*data);
  check(decoded.has_value() && *decoded == input, "a written byte array decodes changed");
  check(callback_argument(bridge::byte_array_callback_script(9, input), 9) == array,
        "a byte array reply script changed the array");
  check(bridge::uint8_array_expression(input) == "new Uint8Array(" + array + ").buffer",
        "byte array expression shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  payload_round_trip(input);
  string_round_trip(input);
  bytes_round_trip(input);
  // Byte arrays that pass the inline limit, so the JSON.parse form is read back too (for
  // inputs that begin with a 0xFF byte only: the rest stay fast).
  if (size > 0 && size < 512 && data[0] == 0xFF) {
    std::string large;
    while (large.size() < bridge::inline_literal_limit / 2) large += input;
    bytes_round_trip(large);
  }
  return 0;
}
