#pragma once
// Texts that no diagnostic output of the host may show, such as the invoke key: code that
// writes what passes through it (the DevTools trace) writes it through hidden_secrets().

#include <cstddef>
#include <string>
#include <string_view>

namespace lumerik::shell {

// Adds a secret; from any thread. Empty texts are ignored.
void hide_in_logs(std::string secret);

// What of `text` a log may show: its first `limit` bytes, with every secret that begins among
// them replaced by hidden_marker, whole, even where it runs past the limit. A secret is also
// found where its characters are written as JSON escapes (\u003c, \/), at any depth of
// escaping (\\u003c). `cut` tells whether text was left out at the end.
inline constexpr std::string_view hidden_marker = "[hidden]";
std::string hidden_secrets(std::string_view text, std::size_t limit, bool& cut);

}  // namespace lumerik::shell
