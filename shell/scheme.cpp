/*
 * Implements name matching for headers and converts URLs between a custom scheme's own form and
 * the loopback HTTP form that engines request. It also fits response bodies to a web view's size
 * limit and supplies status reason phrases. http_to_scheme uses scheme_of_host to read the host.
 * fit_memory_stream hands off to fit_body, which builds its failure with body_too_large.
 */
#include "shell/scheme.h"

#include <algorithm>

namespace lumerik::shell {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Only A to Z are folded, so every other byte, non-ASCII included, must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Sizes are compared first, so the three-iterator std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

void Headers::set(std::string_view name, std::string value) {
  // Because the old fields are removed first, the new field lands at the end rather than where the
  // old one stood.
  remove(name);
  fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return equals_ignoring_ascii_case(f.first, name); });
}

std::optional<std::string_view> Headers::find(std::string_view name) const {
  // The returned view points into the stored value and stays valid only until the headers are next
  // changed.
  for (const auto& [n, v] : fields_)
    if (equals_ignoring_ascii_case(n, name)) return v;
  return std::nullopt;
}

std::string scheme_to_http(std::string_view url, std::string_view scheme, bool https) {
  const std::string prefix = std::string(scheme) + "://";
  if (scheme.empty() || !url.starts_with(prefix)) return std::string(url);
  url.remove_prefix(prefix.size());
  return (https ? "https://" : "http://") + std::string(scheme) + "." + std::string(url);
}

std::optional<std::string> scheme_of_host(std::string_view authority,
                                          std::span<const std::string> schemes, bool https) {
  const std::string_view default_port = https ? ":443" : ":80";
  // Only the default port of the chosen form is dropped. App.localhost:80 passes as App.localhost,
  // but :8080, or :443 over plain HTTP, keeps the host from matching.
  if (authority.ends_with(default_port)) authority.remove_suffix(default_port.size());
  constexpr std::string_view domain = ".localhost";
  // At least one character must come before .localhost, so a bare localhost names no scheme.
  if (authority.size() <= domain.size() ||
      !equals_ignoring_ascii_case(authority.substr(authority.size() - domain.size()), domain))
    return std::nullopt;
  authority.remove_suffix(domain.size());
  for (const auto& scheme : schemes)
    if (!scheme.empty() && equals_ignoring_ascii_case(authority, scheme)) return scheme;
  return std::nullopt;
}

std::optional<SchemeUrl> http_to_scheme(std::string_view url, std::span<const std::string> schemes,
                                        bool https) {
  const std::string_view form = https ? "https://" : "http://";
  if (url.size() < form.size() || !equals_ignoring_ascii_case(url.substr(0, form.size()), form))
    return std::nullopt;
  url.remove_prefix(form.size());
  // The authority ends at the first path, query or fragment delimiter; with none, npos makes
  // substr take the whole rest.
  const std::size_t authority_end = url.find_first_of("/?#");
  auto scheme = scheme_of_host(url.substr(0, authority_end), schemes, https);
  if (!scheme) return std::nullopt;
  const std::string_view rest =
      authority_end == std::string_view::npos ? std::string_view() : url.substr(authority_end);
  SchemeUrl result{*scheme, *scheme + "://localhost"};
  if (!rest.starts_with('/')) result.uri.push_back('/');
  result.uri += rest;
  return result;
}

SchemeResponse fit_body(SchemeResponse response, std::uint64_t max_body) {
  // Only the bytes the page would get are counted, static ones included, and a body exactly
  // max_body long passes.
  if (response.bytes().size() <= max_body) return response;
  return body_too_large(response.headers);
}

SchemeResponse fit_memory_stream(SchemeResponse response, std::uint64_t max_stream) {
  // Static bytes pass whatever their size, even beyond max_stream.
  if (response.static_body.data()) return response;
  return fit_body(std::move(response), max_stream);
}

SchemeResponse body_too_large(const Headers& headers) {
  SchemeResponse failure;
  failure.status = 500;
  // Every other field is kept in its order, duplicates included.
  for (const auto& [name, value] : headers)
    if (!equals_ignoring_ascii_case(name, "Content-Type") &&
        !equals_ignoring_ascii_case(name, "Content-Length") &&
        !equals_ignoring_ascii_case(name, "Shell-Response"))
      failure.headers.add(name, value);
  failure.headers.add("Content-Type", "text/plain");
  failure.body = "response body too large for the web view";
  return failure;
}

// Codes not listed, including valid ones such as 418, fall to the default.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "OK";
  }
}

}  // namespace lumerik::shell
