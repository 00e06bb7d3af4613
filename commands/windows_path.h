#pragma once
// The string rules of Windows paths that the file commands apply before calling the system:
// when a path goes to the file system as given and when it needs its long form, how the long
// form is rebuilt from the absolute path, which folder is a path's parent, and how the desktop
// folder's name is joined to a base. No system call here, so the rules are tested everywhere;
// file_io_win32.cpp adds GetFullPathNameW between them.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumerik::commands::windows_path {

inline constexpr std::string_view nul_error = "strings passed to WinAPI cannot contain NULs";

// The path in UTF-16 with a terminating 0, or nul_error when it holds U+0000.
std::expected<std::u16string, std::string> to_terminated_utf16(std::string_view utf8);

// True when the terminated path goes to the file system unchanged: it is empty or already in
// the `\\?\` or `\??\` form, or it is short (at most 247 units with the terminator) and
// drive-absolute, a bare drive, or begins with two separators. Otherwise it is made absolute.
bool passes_unchanged(std::u16string_view terminated);

// The long form of an absolute path from GetFullPathNameW (no terminator), terminated:
// drive paths get `\\?\`, `\\.\` becomes `\\?\`, UNC paths become `\\?\UNC\`, the rest stays.
std::u16string long_form(std::u16string_view full);

// The path without its last component; nothing for the empty path, a root (C:\, \) , a bare
// drive or a share root (\\server\share). A bare file name's parent is the empty path.
std::optional<std::string_view> parent(std::string_view path);

// `base` joined with one more component: no separator after an empty base, a base ending in a
// separator or a bare drive (C:); a backslash otherwise; a base in the `\\?\` form is rebuilt
// from its components, joined by backslashes.
std::string join(std::string_view base, std::string_view name);

}  // namespace lumerik::commands::windows_path
