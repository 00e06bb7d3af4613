/*
 * Splits a path into an optional Windows prefix, a root flag and its non-empty, non-"."
 * components, then rebuilds text from those parts. normalize_core is the shared rebuilding step
 * behind normalize, join and resolve, which differ only in how they treat an empty result and a
 * trailing separator. push decides how one entry combines with a base before resolve normalises
 * the whole. Components are string_views into the caller's text, so a Parsed value is valid only
 * while that text lives.
 */
#include "plugins/builtin/path_rules.h"

#include <vector>

#include "commands/windows_path.h"

namespace lumerik::plugins {

namespace {

// What a Windows path begins with. Disk prefixes ("C:") need a root separator after them to be
// absolute; every other prefix stands for a root by itself. The verbatim forms (`\\?\`) are
// taken as written: only "\" separates in them.
enum class Prefix { none, disk, unc, device, verbatim, verbatim_unc, verbatim_disk };

bool is_verbatim(Prefix prefix) {
  return prefix == Prefix::verbatim || prefix == Prefix::verbatim_unc ||
         prefix == Prefix::verbatim_disk;
}

bool is_separator(PathStyle style, char c, bool verbatim = false) {
  if (style == PathStyle::posix) return c == '/';
  return c == '\\' || (!verbatim && c == '/');
}

char separator_char(PathStyle style) {
  return style == PathStyle::windows ? '\\' : '/';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Returns the offset of the first separator at or after from, or the path's size when there is
// none.
std::size_t name_end(std::string_view path, std::size_t from, PathStyle style, bool verbatim) {
  while (from < path.size() && !is_separator(style, path[from], verbatim)) ++from;
  return from;
}

// The Windows prefix of `path` and its length.
Prefix parse_prefix(std::string_view path, std::size_t& length) {
  constexpr auto w = PathStyle::windows;
  length = 0;
  // Two leading separators start a verbatim, device or share prefix. A single one is only a root,
  // which parse handles.
  if (path.size() >= 2 && is_separator(w, path[0]) && is_separator(w, path[1])) {
    if (path.starts_with("\\\\?\\")) {
      const std::string_view rest = path.substr(4);
      if (rest.starts_with("UNC\\")) {  // \\?\UNC\server\share
        // Offset 8 is just past \\?\UNC\. Server and share are then read with only backslash
        // separating, e.g. \\?\UNC\srv\sh\x gives length 14, the text up to sh.
        std::size_t at = name_end(path, 8, w, true);
        if (at < path.size()) at = name_end(path, at + 1, w, true);
        length = at;
        return Prefix::verbatim_unc;
      }
      if (rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == ':' &&
          (rest.size() == 2 || rest[2] == '\\')) {  // \\?\C:
        length = 6;
        return Prefix::verbatim_disk;
      }
      length = name_end(path, 4, w, true);  // \\?\name
      return Prefix::verbatim;
    }
    if (path.size() >= 4 && path[2] == '.' && is_separator(w, path[3])) {  // \\.\device
      length = name_end(path, 4, w, false);
      return Prefix::device;
    }
    std::size_t at = name_end(path, 2, w, false);  // \\server\share
    if (at == 2) return Prefix::none;              // no server: a root and more separators
    // The share is the second name. A path with only a server, such as \\srv, ends its prefix
    // after the server.
    if (at < path.size()) at = name_end(path, at + 1, w, false);
    length = at;
    return Prefix::unc;
  }
  // Only the letter and colon go into the prefix. Whether a root follows is left to the caller,
  // since C: alone is drive-relative.
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    length = 2;
    return Prefix::disk;
  }
  return Prefix::none;
}

struct Component {
  std::string_view name;
  std::size_t end;  // offset just past the name
  bool parent;      // ".."
};

struct Parsed {
  Prefix prefix = Prefix::none;
  std::string_view prefix_text;
  bool root = false;                  // a separator right after the prefix
  std::vector<Component> components;  // empty names and "." left out
};

Parsed parse(PathStyle style, std::string_view path) {
  Parsed parsed;
  std::size_t at = 0;
  if (style == PathStyle::windows) {
    parsed.prefix = parse_prefix(path, at);
    parsed.prefix_text = path.substr(0, at);
  }
  const bool verbatim = is_verbatim(parsed.prefix);
  // After a prefix such as C:, a following separator makes the path rooted. For POSIX, at is 0, so
  // a leading slash is the root.
  parsed.root = at < path.size() && is_separator(style, path[at], verbatim);
  while (at < path.size()) {
    const std::size_t end = name_end(path, at, style, verbatim);
    const std::string_view name = path.substr(at, end - at);
    if (!name.empty() && name != ".") parsed.components.push_back({name, end, name == ".."});
    at = end + 1;
  }
  return parsed;
}

// The normal form without any trailing separator; "" when nothing is left.
std::string normalize_core(PathStyle style, std::string_view path) {
  const Parsed parsed = parse(style, path);
  const char sep = separator_char(style);
  std::string out(parsed.prefix_text);
  if (!is_verbatim(parsed.prefix))
    for (char& c : out)
      if (c == '/') c = sep;  // "//server/share" is the share \\server\share
  if (parsed.root) out.push_back(sep);
  const bool bare_drive = parsed.prefix == Prefix::disk && !parsed.root;  // "C:a" stays relative

  std::vector<std::string_view> kept;
  for (const auto& component : parsed.components) {
    if (!component.parent) {
      kept.push_back(component.name);
    } else if (!kept.empty()) {
      kept.pop_back();
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // A separator goes between names, but not after one already present (the root) and not between
    // a bare drive and its first name: C:a\..\b gives C:b.
    if (!out.empty() && out.back() != sep && !(bare_drive && i == 0)) out.push_back(sep);
    out.append(kept[i]);
  }
  return out;
}

std::string append(PathStyle style, std::string base, std::string_view entry) {
  const bool bare_drive =
      style == PathStyle::windows && base.size() == 2 && base[1] == ':' && is_drive_letter(base[0]);
  if (!base.empty() && !is_separator(style, base.back()) && !bare_drive)
    base.push_back(separator_char(style));
  return base.append(entry);
}

}  // namespace

std::string_view path_separator(PathStyle style) {
  return style == PathStyle::windows ? "\\" : "/";
}

std::string_view path_delimiter(PathStyle style) {
  return style == PathStyle::windows ? ";" : ":";
}

bool is_absolute(PathStyle style, std::string_view path) {
  if (style == PathStyle::posix) return path.starts_with('/');
  std::size_t length = 0;
  const Prefix prefix = parse_prefix(path, length);
  if (prefix == Prefix::none) return false;
  if (prefix != Prefix::disk) return true;
  // A disk prefix is absolute only with a separator right after it: C:\x is absolute, C:x and C:
  // are not. A lone \x has no prefix, so it is not absolute.
  return length < path.size() && is_separator(style, path[length]);
}

std::string normalize(PathStyle style, std::string_view path) {
  std::string out = normalize_core(style, path);
  const char sep = separator_char(style);
  // The trailing separator is judged on the input, since normalize_core drops it.
  const bool trailing = !path.empty() && is_separator(style, path.back());
  if (out.empty()) {
    if (path.empty() || path == ".") return ".";
    if (path == "..") return "..";
    // For example, a/.. gives the empty string and a/../ gives ./.
    return trailing ? std::string{'.', sep} : std::string();
  }
  // The check on out's last character avoids doubling when out is only a root, so / stays /.
  if (trailing && out.back() != sep) out.push_back(sep);
  return out;
}

std::string join(PathStyle style, std::span<const std::string> entries) {
  std::string all;
  for (const auto& entry : entries) {
    if (entry.empty()) continue;  // a lone separator would make the rest rooted
    all.append(entry);
    // Unlike push, a later absolute entry does not replace earlier ones: join of a and /b gives
    // a/b, because the doubled separator collapses.
    if (!is_separator(style, entry.back())) all.push_back(separator_char(style));
  }
  std::string out = normalize_core(style, all);
  return out.empty() ? std::string(".") : out;
}

std::string push(PathStyle style, std::string base, std::string_view entry) {
  if (entry.empty()) return base;
  // An absolute entry discards base entirely; for example, /home/u with /etc gives /etc.
  if (is_absolute(style, entry)) return std::string(entry);
  if (style == PathStyle::windows) {
    std::size_t length = 0;
    const Prefix prefix = parse_prefix(entry, length);
    if (prefix == Prefix::disk) {  // "D:x": relative to that drive's folder
      std::size_t base_length = 0;
      // The prefix check comes first, so base[0] is read only when base starts with a drive. Drive
      // letters compare case-insensitively, so c:x on C:\w gives C:\w\x, while D:x gives D:\x.
      const bool same_drive =
          parse_prefix(base, base_length) == Prefix::disk && upper(base[0]) == upper(entry[0]);
      if (!same_drive)
        return append(style, std::string(entry.substr(0, 2)) + "\\", entry.substr(2));
      return append(style, std::move(base), entry.substr(2));
    }
    if (is_separator(style, entry.front())) {  // "\x": from the root of base's drive or share
      std::size_t base_length = 0;
      parse_prefix(base, base_length);
      // Keeps only base's prefix, so \x on \\srv\sh\a gives \\srv\sh\x. When base has no prefix,
      // the result is \x itself.
      return base.substr(0, base_length).append(entry);
    }
  }
  return append(style, std::move(base), entry);
}

std::string resolve(PathStyle style, std::string_view current,
                    std::span<const std::string> entries) {
  std::string path(current);
  // Each entry is pushed onto the result so far, so a later absolute entry resets it. For example,
  // /home/u with a and ../b gives /home/u/b after normalising.
  for (const auto& entry : entries) path = push(style, std::move(path), entry);
  std::string out = normalize_core(style, path);
  return out.empty() ? std::string(".") : out;
}

std::optional<std::string> dirname(PathStyle style, std::string_view path) {
  if (style == PathStyle::windows) {
    // Windows paths are delegated to commands::windows_path::parent, and its absent result is
    // passed through.
    auto parent = commands::windows_path::parent(path);
    if (!parent) return std::nullopt;
    return std::string(*parent);
  }
  const Parsed parsed = parse(style, path);
  const auto& parts = parsed.components;
  if (parts.empty()) return std::nullopt;
  // A single component leaves / under a root and the empty string otherwise.
  if (parts.size() == 1) return parsed.root ? "/" : "";
  // Cuts the original text at the end of the next-to-last component, so its spelling is kept:
  // a//b/./c gives a//b. Since .. counts as a component, a/.. gives a.
  return std::string(path.substr(0, parts[parts.size() - 2].end));
}

std::optional<std::string> file_name(PathStyle style, std::string_view path) {
  const Parsed parsed = parse(style, path);
  // A last ".." has no name, and a path of only a root or prefix has no components. A trailing "."
  // is skipped, so a/. gives a.
  if (parsed.components.empty() || parsed.components.back().parent) return std::nullopt;
  return std::string(parsed.components.back().name);
}

std::optional<std::string> extname(PathStyle style, std::string_view path) {
  auto name = file_name(style, path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // A dot only at position 0 is not an extension. A trailing dot gives an empty extension, so a.
  // gives the empty string.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string> basename(PathStyle style, std::string_view path,
                                    std::optional<std::string_view> ext) {
  auto name = file_name(style, path);
  // The suffix is removed only when the name ends with it, and at most once: x.txt with .txt gives
  // x, and an ext equal to the whole name leaves the empty string.
  if (name && ext && name->ends_with(*ext)) name->resize(name->size() - ext->size());
  return name;
}

}  // namespace lumerik::plugins
