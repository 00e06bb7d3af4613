#pragma once
// The application's own asset scheme, `shell`, and the user interface files it serves. A
// development build embeds no files (the user interface comes from the development server), so
// every request is answered "not found"; a distribution build carries the built user interface
// inside the executable and serves it from there.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/scheme.h"

namespace lumerik::app {

// One file of the user interface, carried in the executable's read-only data: its bytes live as
// long as the program, so answering with them copies nothing.
struct EmbeddedFile {
  std::string_view path;  // relative, '/'-separated, as the folder held it: "assets/app.js"
  const char* begin;
  const char* end;

  std::string_view bytes() const { return {begin, static_cast<std::size_t>(end - begin)}; }
};

// The embedded files, sorted by path (byte order).
using AssetTable = std::span<const EmbeddedFile>;

// This build's user interface: empty in a development build. Defined by the source that the
// build generates from the user interface folder (cmake/embed_ui.cmake).
AssetTable embedded_ui();

// The path an asset request asks for: the URI in the scheme's own form, cut at "?" or "#",
// without the "shell://localhost" prefix and one trailing "/", percent-decoded, "index.html"
// when empty, without a leading "/".
std::string asset_path(std::string_view uri);

// The file that answers a request for `path`: the path itself, then with ".html", then with
// "/index.html", then "index.html".
const EmbeddedFile* find_asset(AssetTable assets, std::string_view path);

// The media type of a file, from its name's extension; "application/octet-stream" when the
// extension says nothing.
std::string_view content_type(std::string_view path);

// The origin of a URL as the asset answers name it: scheme, "://", host and port; "null" for
// data URLs; the HTTP form of the host's scheme for other schemes.
std::string url_origin(std::string_view url);

// The answer to one asset request from a web view showing `webview_url`.
shell::SchemeResponse asset_response(std::string_view uri, std::string_view webview_url,
                                     AssetTable assets = {});

}  // namespace lumerik::app
