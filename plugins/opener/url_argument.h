#pragma once
// The form in which a URL leaves the host for the system's handler. Handlers are registered
// with command lines such as `"program" "%1"`, and some programs read their arguments again, so
// the text the page sent is never handed on as it stands: a quote or a space in it would end the
// URL and start another argument.

#include <optional>
#include <string>
#include <string_view>

namespace lumerik::plugins {

// `text` as an absolute URL in which every character that the URL grammar does not allow where
// it stands (spaces, quotes, backslashes, control characters, non-ASCII bytes, a second "#",
// a "%" that starts no escape) is percent-encoded; a URL that is already well formed comes back
// unchanged. Nothing when no URL can be made of it: no scheme, a malformed scheme, an authority
// that is no host and port.
std::optional<std::string> launchable_url(std::string_view text);

}  // namespace lumerik::plugins
