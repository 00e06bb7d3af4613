#include "bridge/decode.h"

#include <bit>
#include <boost/json/parser.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "bridge/json_scan.h"

namespace lumerik::bridge {
namespace {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (auto part : parts) out += part;
  return out;
}

// A string in double quotes, for error texts: quotes, backslashes and the common control
// characters escaped with a backslash, other control characters as \u{hex}, so that the text
// stays on one line; everything else as it is.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 16) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The JSON value that starts at `p` and is followed by the rest of its document up to
// `doc_end`, as the reader builds it when it reads the whole document.
boost::json::value read_value_at(const char* p, const char* doc_end) {
  boost::json::parser parser(boost::json::storage_ptr(), JsonText::parse_options());
  boost::json::error_code ec;
  parser.write_some(p, static_cast<std::size_t>(doc_end - p), ec);
  if (ec) return nullptr;  // not reached for validated text
  return parser.release();
}

// The reason for the byte array element at `p`, which is not an integer 0 to 255.
std::string bad_element(const char* p, const char* doc_end) {
  if (*p == '[') return invalid_type("sequence", "u8");
  if (*p == '{') return invalid_type("map", "u8");
  boost::json::value element = read_value_at(p, doc_end);
  if (element.is_int64() || element.is_uint64()) return invalid_value(describe(element), "u8");
  return invalid_type(describe(element), "u8");
}

// Decodes the elements of a validated array text into `out`, which has room for all of them
// (one more than the commas of the array). Returns the end of the output, or nullptr with
// `bad` set to the first element that is not an integer 0 to 255.
char* decode_byte_elements(const char* p, const char* doc_end, char* out, const char*& bad) {
  while (is_ws(*p)) ++p;
  if (*p == ']') return out;
  for (;;) {
    // Elements written as JSON.stringify writes a byte array ("12,0,255,"), four bytes at a
    // time without a branch on the number of digits.
    if constexpr (std::endian::native == std::endian::little) {
      while (doc_end - p >= 8) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        std::uint32_t x = word ^ 0x30303030u;  // digits become 0..9
        // High bit of every byte that is not a digit.
        std::uint32_t non_digit = (((x & 0x7F7F7F7Fu) + 0x76767676u) | x) & 0x80808080u;
        if (non_digit == 0) break;
        unsigned digits = static_cast<unsigned>(std::countr_zero(non_digit)) >> 3;
        if (digits == 0) break;
        std::uint32_t y = x << (32 - 8 * digits);  // the digits in the top bytes
        unsigned value = (y >> 24) + ((y >> 16) & 0xFF) * 10 + ((y >> 8) & 0xFF) * 100;
        if (value > 255 || p[digits] != ',') break;
        *out++ = static_cast<char>(value);
        p += digits + 1;
      }
    }
    // One element with the full rules: white space, signs, fractions, the last element.
    while (is_ws(*p)) ++p;
    const char* element = p;
    bool negative = *p == '-';
    if (negative) ++p;
    unsigned value = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && value <= 255) value = value * 10 + unsigned(*p++ - '0');
    bool integer = p > digits && !(*p >= '0' && *p <= '9') && *p != '.' && (*p | 32) != 'e';
    // "-0" is the integer 0 to the reader.
    if (!integer || value > 255 || (negative && value != 0)) {
      bad = element;
      return nullptr;
    }
    *out++ = static_cast<char>(value);
    while (is_ws(*p)) ++p;
    if (*p == ']') return out;
    ++p;  // the comma
  }
}

}  // namespace

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return concat({"invalid type: ", unexpected, ", expected ", expected});
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return concat({"invalid value: ", unexpected, ", expected ", expected});
}

std::string missing_key(std::string_view command, std::string_view key) {
  return concat({"command ", command, " missing required key ", key});
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return concat({"command ", command, " expected a value for key ", key,
                 " but the IPC call used a bytes payload"});
}

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return concat({"invalid args `", key, "` for command `", command, "`: ", reason});
}

// Layout of a double: the shortest digits that read back as the same value, then
//  - positionally when 1e-4 <= |value| < 1e16, an integral value with ".0" added
//    (2.0, 100.0, 0.0001, 123.456, 1000000000000000.0);
//  - otherwise as digits, "e" and the decimal exponent, without "+" or leading zeros
//    (1e16, 1e21, 1.5e-7, 1e-5).
// Zero is "0.0" (or "-0.0"); the reader never yields infinities, but they read "inf".
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));  // "-1.25e+02"
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  auto e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exponent_text = text.substr(e_at + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
      return out;
    }
    auto integral = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integral) {
      out += digits;
      out.append(integral - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, integral);
      out += '.';
      out.append(digits, integral);
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

std::string describe(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return value.get_bool() ? "boolean `true`" : "boolean `false`";
    case boost::json::kind::int64:
      return concat({"integer `", std::to_string(value.get_int64()), "`"});
    case boost::json::kind::uint64:
      return concat({"integer `", std::to_string(value.get_uint64()), "`"});
    case boost::json::kind::double_:
      return concat({"floating point `", format_double(value.get_double()), "`"});
    case boost::json::kind::string:
      return "string " + quoted(value.get_string());
    case boost::json::kind::array:
      return "sequence";
    case boost::json::kind::object:
      return "map";
  }
  return "null";
}

std::string describe(const JsonText& value) {
  switch (value.first()) {
    case '[':
      return "sequence";
    case '{':
      return "map";
    case '"':
      return "string " + quoted(*value.string_value());
    default:
      return describe(value.value());
  }
}

std::expected<std::optional<JsonText>, std::string> lookup_arg(const Payload& payload,
                                                               std::string_view command,
                                                               std::string_view key) {
  const auto* json = std::get_if<JsonText>(&payload);
  if (!json) return std::unexpected(bytes_payload(command, key));
  return json->member(key);
}

template <>
std::expected<std::string, std::string> decode_value<std::string>(const JsonText& value) {
  if (auto text = value.string_value()) return std::move(*text);
  return std::unexpected(invalid_type(describe(value), "a string"));
}

template <>
std::expected<Bytes, std::string> decode_value<ByteArray>(const JsonText& value) {
  if (value.first() != '[') return std::unexpected(invalid_type(describe(value), "a sequence"));
  std::string_view text = value.text();
  std::string_view rest = value.text_to_document_end();
  const char* doc_end = rest.data() + rest.size();
  // Room for every element: one more than the commas (commas inside nested values only make
  // the room larger), so the output is allocated once and never grows.
  std::size_t room = json_scan::count_byte(text.data() + 1, text.data() + text.size() - 1, ',') + 1;
  const char* bad = nullptr;
  Bytes bytes;
  bytes.resize_and_overwrite(room, [&](char* out, std::size_t) {
    char* end = decode_byte_elements(text.data() + 1, doc_end, out, bad);
    return end ? static_cast<std::size_t>(end - out) : 0;
  });
  if (bad) return std::unexpected(bad_element(bad, doc_end));
  if (bytes.capacity() > bytes.size() + bytes.size() / 8 + 64) bytes.shrink_to_fit();
  return bytes;
}

namespace {

template <class Int>
std::expected<Int, std::string> decode_integer(const JsonText& text, std::string_view expected) {
  char first = text.first();
  if (first != '-' && (first < '0' || first > '9'))
    return std::unexpected(invalid_type(describe(text), expected));
  boost::json::value value = text.value();
  if (value.is_int64()) {
    std::int64_t v = value.get_int64();
    if (std::in_range<Int>(v)) return static_cast<Int>(v);
  } else if (value.is_uint64()) {
    std::uint64_t v = value.get_uint64();
    if (std::in_range<Int>(v)) return static_cast<Int>(v);
  } else {
    return std::unexpected(invalid_type(describe(value), expected));
  }
  return std::unexpected(invalid_value(describe(value), expected));
}

}  // namespace

template <>
std::expected<std::uint32_t, std::string> decode_value<std::uint32_t>(const JsonText& value) {
  return decode_integer<std::uint32_t>(value, "u32");
}

template <>
std::expected<std::uint64_t, std::string> decode_value<std::uint64_t>(const JsonText& value) {
  return decode_integer<std::uint64_t>(value, "u64");
}

template <>
std::expected<std::int64_t, std::string> decode_value<std::int64_t>(const JsonText& value) {
  return decode_integer<std::int64_t>(value, "i64");
}

template <>
std::expected<double, std::string> decode_value<double>(const JsonText& text) {
  char first = text.first();
  if (first != '-' && (first < '0' || first > '9'))
    return std::unexpected(invalid_type(describe(text), "f64"));
  boost::json::value value = text.value();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  return value.get_double();
}

template <>
std::expected<bool, std::string> decode_value<bool>(const JsonText& value) {
  if (value.first() == 't') return true;
  if (value.first() == 'f') return false;
  return std::unexpected(invalid_type(describe(value), "a boolean"));
}

template <>
std::expected<boost::json::value, std::string> decode_value<boost::json::value>(
    const JsonText& value) {
  return value.value();
}

}  // namespace lumerik::bridge
