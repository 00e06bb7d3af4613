#pragma once
// Writers for the JSON texts that the bridge sends back to pages: strings (file contents, paths,
// messages) and byte arrays (whole files, one integer per byte), both possibly tens of MB, and
// the typed writer that every command result goes through.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json/json_number.h"

namespace lumerik::bridge {

// Appends `bytes` as a JSON array of decimal integers: "[]" for none, "[0,17,255]" otherwise,
// without spaces.
void append_json_byte_array(std::string& out, std::string_view bytes);
std::string json_byte_array(std::string_view bytes);
// The ways the byte array writer can turn many bytes into text at once: none (a table lookup
// per byte) or SSSE3 (16 bytes at a time with byte shuffles). append_json_byte_array takes the
// best that the processor has; each writes the same text.
enum class ByteTextBlocks { none, ssse3 };
ByteTextBlocks best_byte_text_blocks();
// append_json_byte_array with a given way, which the processor must have (for tests).
void append_json_byte_array(std::string& out, std::string_view bytes, ByteTextBlocks blocks);

// Appends `text` (UTF-8) as a JSON string. Only the quotation mark and the backslash are
// escaped with a backslash; U+0008, U+0009, U+000A, U+000C and U+000D are written \b \t \n \f
// \r, the other characters below U+0020 as \u00xx with lowercase hexadecimal digits; every
// other byte (U+007F and all of non-ASCII included) is copied as it is.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// Appends a number as the shortest text that reads back as it (format_double's layout).
void append_json_double(std::string& out, double value);
void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);

// Bytes written as a JSON array of integers (a whole file, an image's pixels).
struct JsonBytes {
  std::string bytes;
};

// A double written as std::to_chars writes it without a format: the shortest text that reads
// back as it, fixed or scientific, whichever is shorter ("2", "1.5", "1e+05"). With `whole_mark`,
// a text with neither a fraction nor an exponent gets ".0" ("2.0"). The window events' payloads
// and the events' sorted payloads keep this layout.
struct JsonShortestDouble {
  double value = 0;
  bool whole_mark = false;
};
void append_json_shortest(std::string& out, JsonShortestDouble number);

// A record written as a JSON object: specialise with the members in the order they are written,
//   template <> inline constexpr auto json_fields<Size> =
//       std::tuple{json_field("width", &Size::width), json_field("height", &Size::height)};
template <class Record, class Member>
struct JsonField {
  std::string_view name;
  Member Record::*member;
};
template <class Record, class Member>
constexpr JsonField<Record, Member> json_field(std::string_view name, Member Record::*member) {
  return {name, member};
}
template <class Record>
inline constexpr auto json_fields = std::tuple<>{};

template <class T>
inline constexpr bool is_json_record =
    std::tuple_size_v<std::remove_cv_t<decltype(json_fields<T>)>> != 0;

// Appends `value` as JSON: null (std::nullptr_t, an empty std::optional), a boolean, a number,
// a string, JsonBytes, an array (std::vector, std::tuple) or a record of json_fields.
template <class T>
void append_json(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    out += "null";
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    append_json_double(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    append_json_integer(out, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    append_json_integer(out, static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    append_json_string(out, value);
  } else if constexpr (std::is_same_v<T, JsonBytes>) {
    append_json_byte_array(out, value.bytes);
  } else if constexpr (std::is_same_v<T, JsonShortestDouble>) {
    append_json_shortest(out, value);
  } else if constexpr (requires {
                         value.has_value();
                         *value;
                       }) {
    if (value) {
      append_json(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (requires {
                         value.begin();
                         value.end();
                       }) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      append_json(out, element);
    }
    out += ']';
  } else if constexpr (is_json_record<T>) {
    out += '{';
    std::apply(
        [&](const auto&... field) {
          bool first = true;
          ((out += first ? "" : ",", first = false, append_json_string(out, field.name), out += ':',
            append_json(out, value.*field.member)),
           ...);
        },
        json_fields<T>);
    out += '}';
  } else {
    static_assert(
        requires { std::tuple_size<T>::value; }, "no JSON form for this type");
    out += '[';
    std::apply(
        [&](const auto&... element) {
          bool first = true;
          ((out += first ? "" : ",", first = false, append_json(out, element)), ...);
        },
        value);
    out += ']';
  }
}

template <class T>
std::string to_json(const T& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace lumerik::bridge
