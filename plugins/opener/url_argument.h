#pragma once
// The one form of a URL that the opener both judges and hands on. Handlers are registered with
// command lines such as `"program" "%1"`, and some programs read their arguments again, so the
// text the page sent is never handed on as it stands: a quote or a space in it would end the URL
// and start another argument. And the scope judges this same text, so that no spelling of a
// URL (an escaped letter, an upper-case host) passes an entry that the URL it opens would not.

#include <optional>
#include <string>
#include <string_view>

namespace lumerik::plugins {

// `text` as an absolute URL in which every character that the URL grammar does not allow where
// it stands (spaces, quotes, backslashes, control characters, non-ASCII bytes, a second "#",
// a "%" that starts no escape) is percent-encoded, in its normal form: scheme and host in lower
// case, escapes of unreserved characters (letters, digits, "-", ".", "_", "~") decoded and every
// other escape in upper case. A URL already in that form comes back unchanged. Nothing when no
// URL can be made of it: no scheme, a malformed scheme, an authority that is no host and port.
std::optional<std::string> launchable_url(std::string_view text);

}  // namespace lumerik::plugins
