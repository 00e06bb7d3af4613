#include "app/assets.h"

#include <boost/url/parse.hpp>

#include "bridge/utf8.h"

namespace lumerik::app {

std::string asset_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  constexpr std::string_view prefix = "shell://localhost";
  std::string_view path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = bridge::repair_utf8(bridge::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string url_origin(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return "null";
  std::string scheme(parsed->scheme());
  if (scheme == "data") return "null";
  if (scheme != "http" && scheme != "https") return "http://" + scheme + ".localhost";
  std::string origin = scheme + "://" + std::string(parsed->encoded_host());
  if (parsed->has_port()) origin += ":" + std::string(parsed->port());
  return origin;
}

shell::SchemeResponse asset_response(std::string_view uri, std::string_view webview_url) {
  // The asset table of this build is empty: the path, path.html, path/index.html and
  // index.html are all absent.
  shell::SchemeResponse response;
  response.status = 500;
  response.headers.add("Content-Type", "text/plain");
  response.headers.add("Access-Control-Allow-Origin", url_origin(webview_url));
  response.body = "asset not found: " + asset_path(uri);
  return response;
}

}  // namespace lumerik::app
