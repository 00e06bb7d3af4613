#pragma once
// Path arithmetic for the path plugin, in the two conventions the host knows: Windows paths
// (the shipped host: "\" and "/" separate, drives, shares, devices and the `\\?\` form) and
// POSIX paths (the Linux host: "/" alone). Pure string work, no system call, so both styles
// are tested on every platform and the Windows build uses exactly what the tests check.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumerik::plugins {

enum class PathStyle { windows, posix };

// "\" and ";" for Windows, "/" and ":" for POSIX.
std::string_view path_separator(PathStyle style);
std::string_view path_delimiter(PathStyle style);

// Windows: a drive followed by a root separator, or a share, device or `\\?\` path.
// POSIX: begins with "/".
bool is_absolute(PathStyle style, std::string_view path);

// "." components dropped, each ".." removing the component before it (a ".." with nothing
// before it is dropped), nothing made absolute, components separated by the style's separator,
// and the separator kept at the end when `path` ended in one. When nothing is left: "." for ""
// and ".", ".." for "..", otherwise "" (".\" or "./" when `path` ended in a separator: a
// relative path never turns into the root).
std::string normalize(PathStyle style, std::string_view path);

// The entries with a separator after each one that does not already end in one, normalised,
// without a separator added at the end; "." when nothing is left. Empty entries add nothing.
std::string join(PathStyle style, std::span<const std::string> entries);

// `base` with `entry` appended. An absolute entry replaces `base`; on Windows a root-relative
// entry ("\x") keeps the drive or share of `base`, and a drive-relative one ("D:x") continues
// `base` when it is on that drive and starts at the drive's root otherwise. Empty entries add
// nothing.
std::string push(PathStyle style, std::string base, std::string_view entry);

// `current` (an absolute folder) with every entry pushed in turn, then normalised without a
// trailing separator.
std::string resolve(PathStyle style, std::string_view current,
                    std::span<const std::string> entries);

// The path without its last component (the empty path for a bare name); nothing for the empty
// path and for a path that is only a root, a drive or a share.
std::optional<std::string> dirname(PathStyle style, std::string_view path);

// The last component when it is a name (not "..", a root or a drive).
std::optional<std::string> file_name(PathStyle style, std::string_view path);

// The text after the last dot of the last component; nothing when the component has no dot or
// only a leading one (".profile").
std::optional<std::string> extname(PathStyle style, std::string_view path);

// The last component, with `ext` cut off its end once when it ends with `ext`.
std::optional<std::string> basename(PathStyle style, std::string_view path,
                                    std::optional<std::string_view> ext);

}  // namespace lumerik::plugins
