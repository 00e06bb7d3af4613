/*
 * Hand-written checks for header values, decimal numbers, media types and request URIs. Each
 * helper either tests the whole string or reads forward from an index passed by reference, moving
 * it past what it consumed, so is_media_type can chain them.
 */
#include "bridge/channel/wire_format.h"

#include "json/utf8.h"

namespace lumerik::bridge {
namespace {

// The token characters of HTTP field syntax.
bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Consumes one token at `i`; false when there is none.
bool token(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && is_tchar(s[i])) ++i;
  return i > start;
}

void ows(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// On success, `i` ends just past the closing quote. For example, "\"a\\\"b\"" is consumed whole,
// while text without a closing quote, or a backslash at the end, fails.
bool quoted_string(std::string_view s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {  // quoted-pair: HTAB / SP / VCHAR / obs-text
      if (++i >= s.size()) return false;
      const auto q = static_cast<unsigned char>(s[i]);
      // Any byte from 0x20 up may be escaped, except DEL, bytes 0x80 and above included.
      if (!(q == '\t' || (q >= 0x20 && q != 0x7F))) return false;
      continue;
    }
    // qdtext: HTAB / SP / %x21 / %x23-5B / %x5D-7E / obs-text
    if (!(c == '\t' || (c >= 0x20 && c != 0x7F))) return false;
  }
  return false;  // no closing quote
}

// An RFC 3986 scheme is a letter followed by letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

// The path of a request URI, whether it arrives absolute ("http://ipc.localhost/cmd") or as an
// origin-form path ("/cmd"). Never fails: a malformed URI just gives a strange command name.
std::string_view uri_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || !is_scheme(uri.substr(0, colon))) return uri;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return rest;
  rest.remove_prefix(2);
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
}

}  // namespace

bool is_visible_ascii(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return false;
  }
  return true;
}

// The check after each digit stops accumulation before the uint64 could overflow. For example,
// "007" gives 7, "+" alone is empty and fails, and "++1" fails at its second "+".
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// "text/plain; charset=\"utf-8\"" passes. A trailing ";", space before the "/", or a parameter
// without "=" fails.
bool is_media_type(std::string_view s) {
  std::size_t i = 0;
  if (!token(s, i) || i >= s.size() || s[i] != '/') return false;
  ++i;
  if (!token(s, i)) return false;
  while (i < s.size()) {
    ows(s, i);
    if (i >= s.size() || s[i] != ';') return false;
    ++i;
    ows(s, i);
    if (!token(s, i) || i >= s.size() || s[i] != '=') return false;
    ++i;
    if (!(i < s.size() && s[i] == '"' ? quoted_string(s, i) : token(s, i))) return false;
  }
  return true;
}

std::string command_from_uri(std::string_view uri) {
  std::string_view path = uri_path(uri);
  // The first character of the path is dropped whatever it is. For example, "/plugin%3Aname" gives
  // "plugin:name".
  if (!path.empty()) path.remove_prefix(1);
  return repair_utf8(percent_decode(path));
}

}  // namespace lumerik::bridge
