#include "plugins/opener/url_argument.h"

#include <algorithm>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/sub_delim_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace lumerik::plugins {
namespace {

namespace urls = boost::urls;

// What each part may hold besides escapes. The authority keeps its delimiters (userinfo "@",
// port ":", the brackets of an IP literal) so that the parser still sees its structure.
constexpr urls::grammar::lut_chars authority_chars =
    urls::unreserved_chars + urls::sub_delim_chars + ':' + '@' + '[' + ']';
constexpr urls::grammar::lut_chars path_chars = urls::pchars + '/';
constexpr urls::grammar::lut_chars query_chars = urls::pchars + '/' + '?';  // the fragment's too

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_value(char c) {
  return c <= '9' ? c - '0' : upper(c) - 'A' + 10;
}

// Appends `part` with every character outside `allowed` percent-encoded. A well-formed escape
// stays an escape, in upper case, unless it stands for an unreserved character, which is
// written as itself: both spellings name the same URL.
void append_escaped(std::string& out, std::string_view part,
                    const urls::grammar::lut_chars& allowed) {
  const auto hex = [](char c) { return urls::grammar::hexdig_chars(c); };
  std::size_t run = 0;
  for (std::size_t i = 0; i + 2 < part.size(); ++i) {
    if (part[i] != '%' || !hex(part[i + 1]) || !hex(part[i + 2])) continue;
    out += urls::encode(part.substr(run, i - run), allowed);
    const char decoded = static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2]));
    if (urls::unreserved_chars(decoded)) {
      out += decoded;
    } else {
      out += '%';
      out += upper(part[i + 1]);
      out += upper(part[i + 2]);
    }
    run = i + 3;
    i += 2;
  }
  out += urls::encode(part.substr(run), allowed);
}

}  // namespace

std::optional<std::string> launchable_url(std::string_view text) {
  // The parts are cut where the generic URI syntax cuts them (scheme up to the first ":" before
  // any "/?#", authority after "//" up to "/?#", path up to "?#", query up to "#", fragment),
  // so escaping a character never moves a boundary.
  const std::size_t colon = text.find_first_of(":/?#");
  if (colon == std::string_view::npos || colon == 0 || text[colon] != ':') return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  std::optional<std::string> authority;
  if (rest.starts_with("//")) {
    const std::size_t end = std::min(rest.find_first_of("/?#", 2), rest.size());
    append_escaped(authority.emplace(), rest.substr(2, end - 2), authority_chars);
    rest.remove_prefix(end);
  }
  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  std::string path;
  append_escaped(path, rest.substr(0, path_end), path_chars);
  rest.remove_prefix(path_end);
  std::optional<std::string> query;
  if (rest.starts_with('?')) {
    const std::size_t end = std::min(rest.find('#'), rest.size());
    append_escaped(query.emplace(), rest.substr(1, end - 1), query_chars);
    rest.remove_prefix(end);
  }
  std::optional<std::string> fragment;
  if (rest.starts_with('#')) append_escaped(fragment.emplace(), rest.substr(1), query_chars);

  std::string url = std::string(scheme) + ':';
  if (authority) url += "//" + *authority;
  url += path;
  if (query) url += '?' + *query;
  if (fragment) url += '#' + *fragment;

  // The parser decides whether the scheme is one and the authority a host with its port. It must
  // also find each part where it was cut: a parser that ended the authority early (at a port
  // that is no number, say) and read the rest as the path would hand on another URL.
  const auto parsed = urls::parse_uri(url);
  if (!parsed || parsed->scheme() != scheme || parsed->has_authority() != authority.has_value() ||
      (authority && parsed->encoded_authority() != *authority) || parsed->encoded_path() != path ||
      parsed->has_query() != query.has_value() || (query && parsed->encoded_query() != *query) ||
      parsed->has_fragment() != fragment.has_value() ||
      (fragment && parsed->encoded_fragment() != *fragment))
    return std::nullopt;

  // Scheme and host name no case; escapes in the host stay as they are (upper case).
  for (std::size_t i = 0; i < scheme.size(); ++i) url[i] = lower(url[i]);
  if (authority) {
    const std::string_view host = parsed->encoded_host();
    const std::size_t begin = static_cast<std::size_t>(host.data() - url.data());
    for (std::size_t i = begin; i < begin + host.size(); ++i) {
      if (url[i] == '%')
        i += 2;
      else
        url[i] = lower(url[i]);
    }
  }
  return url;
}

}  // namespace lumerik::plugins
