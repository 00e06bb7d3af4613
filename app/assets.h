#pragma once
// The application's own asset scheme, `shell`. This build embeds no assets (the user
// interface comes from the development server), so every request is answered "not found".

#include <string>
#include <string_view>

#include "shell/scheme.h"

namespace lumerik::app {

// The path an asset request asks for: the URI in the scheme's own form, cut at "?" or "#",
// without the "shell://localhost" prefix and one trailing "/", percent-decoded, "index.html"
// when empty, without a leading "/".
std::string asset_path(std::string_view uri);

// The origin of a URL as the asset answers name it: scheme, "://", host and port; "null" for
// data URLs; the HTTP form of the host's scheme for other schemes.
std::string url_origin(std::string_view url);

// The answer to one asset request from a web view showing `webview_url`.
shell::SchemeResponse asset_response(std::string_view uri, std::string_view webview_url);

}  // namespace lumerik::app
