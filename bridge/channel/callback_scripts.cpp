/*
 * Builds the JavaScript texts the host runs in a page to answer calls and feed channels: callback
 * invocations, channel message and end records, fetch scripts that pull stored data through
 * invoke, and console errors. Each text is a template whose {} slots fill_template fills in order
 * with Pieces. A Piece knows its exact output length before writing, so fill_template sums the
 * script's length, hands it to shell::reserve_large and then appends, copying large bodies
 * straight from the caller's buffer. JSON objects and arrays above inline_literal_limit may be
 * wrapped in an escaped JSON.parse call instead of inlined.
 */
#include "bridge/channel/callback_scripts.h"

#include <charconv>
#include <initializer_list>

#include "bridge/routing/router.h"
#include "json/json_write.h"
#include "shell/large_buffer.h"

namespace lumerik::bridge {
namespace {

// The templates. Each "{}" is filled, in order, with one value.
constexpr std::string_view callback_script_format =
    "window.__SHELL_INTERNALS__.runCallback({}, {})";
// Evaluates to an ArrayBuffer: the byte array text is handed to Uint8Array and its buffer is
// taken.
constexpr std::string_view uint8_array_format = "new Uint8Array({}).buffer";
constexpr std::string_view message_record_format = "{ message: {}, index: {} }";
constexpr std::string_view bytes_message_record_format =
    "{ message: new Uint8Array({}).buffer, index: {} }";
// The index slot receives the count that end_record is given.
constexpr std::string_view end_record_format = "{ end: true, index: {} }";
// The command and header names go into single-quoted JavaScript strings as written, with data_id
// as the header value; the result is handed to callback id and a failure is logged.
constexpr std::string_view fetch_script_format =
    "window.__SHELL_INTERNALS__.invoke('{}', null, { headers: { '{}': '{}' } })"
    ".then((response) => window.__SHELL_INTERNALS__.runCallback({}, response))"
    ".catch(console.error)";
// As fetch_script, but the response reaches the callback wrapped with its index, like a message
// record.
constexpr std::string_view indexed_fetch_script_format =
    "window.__SHELL_INTERNALS__.invoke('{}', null, { headers: { '{}': '{}' } })"
    ".then((response) => window.__SHELL_INTERNALS__.runCallback({}, "
    "{ message: response, index: {} }))"
    ".catch(console.error)";
constexpr std::string_view console_error_format = "console.error({})";

// The JSON.parse wrapper, 12 characters before and 2 after the text, counted into every parse-call
// size.
constexpr std::string_view parse_call_open = "JSON.parse('";
constexpr std::string_view parse_call_close = "')";

// One value for a template. Large values (JSON texts, byte bodies) are written straight into
// the script, so a body is copied once, into the script that carries it.
class Piece {
 public:
  // text is inserted verbatim; parse_call escapes JSON text into a quoted JSON.parse argument;
  // byte_array writes the bytes as a decimal JSON array; byte_array_parse_call puts that array
  // inside JSON.parse.
  enum class Kind { text, parse_call, byte_array, byte_array_parse_call };

  // Only a view is kept, so the text must outlive the Piece; temporaries passed to fill_template
  // live until the full expression ends.
  Piece(std::string_view text) : kind_(Kind::text), text_(text) {}   // NOLINT: implicit on purpose
  Piece(const std::string& text) : Piece(std::string_view(text)) {}  // NOLINT
  // Writes the decimal digits into the Piece's own buffer and points text_ at them; 10 characters
  // hold the largest uint32, 4294967295.
  Piece(std::uint32_t number) : kind_(Kind::text) {                  // NOLINT
    auto [end, ec] = std::to_chars(digits_, digits_ + sizeof digits_, number);
    text_ = std::string_view(digits_, static_cast<std::size_t>(end - digits_));
  }
  // Copying is deleted because a copied number Piece would still point at the original's digits_.
  Piece(const Piece&) = delete;
  static Piece parse_call(std::string_view json) { return Piece(Kind::parse_call, json); }
  static Piece byte_array(std::string_view bytes) { return Piece(Kind::byte_array, bytes); }
  // The byte array's JSON text inside a JSON.parse call; it has nothing to escape.
  static Piece byte_array_parse_call(std::string_view bytes) {
    return Piece(Kind::byte_array_parse_call, bytes);
  }

  // The exact length append_to writes, so the reserved size covers the whole script.
  std::size_t size() const {
    switch (kind_) {
      case Kind::text:
        return text_.size();
      case Kind::parse_call:
        return json_parse_call_size(text_);
      case Kind::byte_array:
        return byte_array_size(text_);
      case Kind::byte_array_parse_call:
        return parse_call_open.size() + byte_array_size(text_) + parse_call_close.size();
    }
    return 0;
  }

  void append_to(std::string& out) const {
    switch (kind_) {
      case Kind::text:
        out += text_;
        return;
      case Kind::parse_call:
        out += parse_call_open;
        // A backslash goes before each backslash and single quote so the JSON survives the
        // single-quoted string: {"a":"x'y"} becomes JSON.parse('{"a":"x\'y"}').
        for (char c : text_) {
          if (c == '\\' || c == '\'') out += '\\';
          out += c;
        }
        out += parse_call_close;
        return;
      case Kind::byte_array:
        append_json_byte_array(out, text_);
        return;
      case Kind::byte_array_parse_call:
        out += parse_call_open;
        append_json_byte_array(out, text_);
        out += parse_call_close;
        return;
    }
  }

  // The length of the JSON array text of `bytes`.
  static std::size_t byte_array_size(std::string_view bytes) {
    // Two brackets, a comma between each pair of bytes, then one to three digits per byte: 5, 42,
    // 200 gives 2 + 2 + 1 + 2 + 3 = 10, the length of [5,42,200]; no bytes gives 2, for [].
    std::size_t n = 2 + (bytes.empty() ? 0 : bytes.size() - 1);  // brackets and commas
    for (unsigned char b : bytes) n += b >= 100 ? 3 : b >= 10 ? 2 : 1;
    return n;
  }

 private:
  Piece(Kind kind, std::string_view text) : kind_(kind), text_(text) {}
  Kind kind_;
  std::string_view text_;
  char digits_[10] = {};
};

std::string fill_template(std::string_view tmpl, std::initializer_list<const Piece*> pieces) {
  // Each slot's two characters are replaced by its piece, so they come off the template length
  // before the pieces' sizes are added.
  std::size_t size = tmpl.size() - 2 * pieces.size();
  for (const Piece* piece : pieces) size += piece->size();
  std::string out;
  shell::reserve_large(out, size);
  auto next = pieces.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // Slots are filled left to right; once the pieces run out, a further {} is copied literally,
    // and a lone brace such as the one opening "{ message:" is copied because no } follows it.
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && next != pieces.end()) {
      (*next++)->append_to(out);
      // Skips the slot's closing brace.
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

// Overloads for the piece counts the templates need; each Piece may be built implicitly from a
// string, a view or a uint32.
std::string fill_template(std::string_view tmpl, const Piece& a) {
  return fill_template(tmpl, {&a});
}
std::string fill_template(std::string_view tmpl, const Piece& a, const Piece& b) {
  return fill_template(tmpl, {&a, &b});
}
std::string fill_template(std::string_view tmpl, const Piece& a, const Piece& b, const Piece& c,
                          const Piece& d) {
  return fill_template(tmpl, {&a, &b, &c, &d});
}
std::string fill_template(std::string_view tmpl, const Piece& a, const Piece& b, const Piece& c,
                          const Piece& d, const Piece& e) {
  return fill_template(tmpl, {&a, &b, &c, &d, &e});
}

}  // namespace

// The argument goes in unchanged as a JavaScript expression: id 7 with "null" gives
// window.__SHELL_INTERNALS__.runCallback(7, null).
std::string callback_script(std::uint32_t id, std::string_view argument) {
  return fill_template(callback_script_format, id, argument);
}

std::string json_callback_script(std::uint32_t id, std::string_view json_text,
                                 std::size_t parse_call_limit) {
  // Only texts starting with { or [ qualify; strings, numbers and other scalars are always
  // inlined.
  const bool container =
      !json_text.empty() && (json_text.front() == '{' || json_text.front() == '[');
  // The parse call is chosen when the text exceeds inline_literal_limit and its wrapped size stays
  // under parse_call_limit; otherwise the JSON is inlined as an object or array literal.
  if (container && json_text.size() > inline_literal_limit &&
      json_parse_call_size(json_text) < parse_call_limit)
    return fill_template(callback_script_format, id, Piece::parse_call(json_text));
  return fill_template(callback_script_format, id, json_text);
}

std::string byte_array_callback_script(std::uint32_t id, std::string_view bytes) {
  // The array is the JSON text of the answer, so the rule for large JSON texts applies to it.
  const std::size_t array = Piece::byte_array(bytes).size();
  // The same rule with parse_call_limit_default; the array has nothing to escape, so its wrapped
  // size is the array plus the 14 wrapper characters.
  if (array > inline_literal_limit &&
      parse_call_open.size() + array + parse_call_close.size() < parse_call_limit_default)
    return fill_template(callback_script_format, id, Piece::byte_array_parse_call(bytes));
  return fill_template(callback_script_format, id, Piece::byte_array(bytes));
}

std::string uint8_array_expression(std::string_view bytes) {
  return fill_template(uint8_array_format, Piece::byte_array(bytes));
}

// json_text goes in verbatim as the message expression.
std::string message_record(std::string_view json_text, std::uint32_t index) {
  return fill_template(message_record_format, json_text, index);
}

std::string bytes_message_record(std::string_view bytes, std::uint32_t index) {
  return fill_template(bytes_message_record_format, Piece::byte_array(bytes), index);
}

std::string end_record(std::uint32_t count) {
  return fill_template(end_record_format, count);
}

std::string fetch_script(std::uint32_t data_id, std::uint32_t id) {
  return fill_template(fetch_script_format, channel_fetch_command, channel_id_header, data_id, id);
}

std::string indexed_fetch_script(std::uint32_t data_id, std::uint32_t id, std::uint32_t index) {
  return fill_template(indexed_fetch_script_format, channel_fetch_command, channel_id_header,
                       data_id, id, index);
}

std::string console_error_script(std::string_view text) {
  return fill_template(console_error_format, json_string(text));
}

// Must agree with the parse_call case of append_to: wrapper, text, and one extra character per
// backslash or single quote; {"a":"x'y"}, 11 characters, gives 12 + 11 + 2 + 1 = 26.
std::size_t json_parse_call_size(std::string_view json_text) {
  std::size_t n = parse_call_open.size() + json_text.size() + parse_call_close.size();
  for (char c : json_text) n += c == '\\' || c == '\'';
  return n;
}

// The template is a single slot, so the result is the bare JSON.parse('...') expression.
std::string json_parse_call(std::string_view json_text) {
  return fill_template("{}", Piece::parse_call(json_text));
}

}  // namespace lumerik::bridge
