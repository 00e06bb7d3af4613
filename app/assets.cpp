/*
 * Answers requests on the web views' "shell" scheme from the embedded front-end files. asset_path
 * turns a request URI into a relative path, find_asset looks it up in the path-sorted table with
 * fallbacks, and asset_response builds the reply. The reply's content type comes from the file's
 * extension and its allowed origin from the web view's URL.
 */
#include "app/assets.h"

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <utility>

#include "json/utf8.h"

namespace lumerik::app {

std::string asset_path(std::string_view uri) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  constexpr std::string_view prefix = "shell://localhost";
  // A URI without the prefix yields an empty path and so resolves to "index.html".
  std::string_view path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : std::string_view{};
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = bridge::repair_utf8(bridge::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

namespace {

const EmbeddedFile* find_exact(AssetTable assets, std::string_view path) {
  // Binary search: the table must be sorted by path, or matches are missed.
  auto found = std::ranges::lower_bound(assets, path, {}, &EmbeddedFile::path);
  return found != assets.end() && found->path == path ? &*found : nullptr;
}

}  // namespace

const EmbeddedFile* find_asset(AssetTable assets, std::string_view path) {
  const std::string name(path);
  // "about" tries "about", "about.html", then "about/index.html".
  for (const std::string& candidate : {name, name + ".html", name + "/index.html"})
    if (const EmbeddedFile* file = find_exact(assets, candidate)) return file;
  // An unknown path gets the front end's index page, so the result is null only when "index.html"
  // itself is missing.
  return find_exact(assets, "index.html");
}

std::string_view content_type(std::string_view path) {
  // The types a built web user interface is made of; the rest are served as plain bytes.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 31> types{{
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"cjs", "text/javascript"},
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"mjs", "text/javascript"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"otf", "font/otf"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"wav", "audio/wav"},
      {"webm", "video/webm"},
      {"webmanifest", "application/manifest+json"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"xml", "application/xml"},
  }};
  // lower_bound below depends on this order; a new entry out of place stops the build.
  static_assert(std::ranges::is_sorted(types, {}, [](const auto& entry) { return entry.first; }));

  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  // A name like ".env" (dot at 0) or one without a dot counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  // Only ASCII letters are lowered, so "Logo.PNG" maps to "image/png".
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto found =
      std::ranges::lower_bound(types, extension, {}, [](const auto& entry) { return entry.first; });
  return found != types.end() && found->first == extension ? found->second
                                                           : "application/octet-stream";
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

shell::SchemeResponse asset_response(std::string_view uri, std::string_view webview_url,
                                     AssetTable assets) {
  const std::string path = asset_path(uri);
  shell::SchemeResponse response;
  if (const EmbeddedFile* file = find_asset(assets, path)) {
    response.status = 200;
    // The type is taken from the file found, so a fallback to "index.html" is served as text/html.
    response.headers.add("Content-Type", std::string(content_type(file->path)));
    response.headers.add("Access-Control-Allow-Origin", url_origin(webview_url));
    response.static_body = file->bytes();
    return response;
  }
  // Reached only when the table has no "index.html".
  response.status = 500;
  response.headers.add("Content-Type", "text/plain");
  response.headers.add("Access-Control-Allow-Origin", url_origin(webview_url));
  response.body = "asset not found: " + path;
  return response;
}

}  // namespace lumerik::app
