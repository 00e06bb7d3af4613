#include "commands/windows_path.h"

#include <vector>

#include "commands/unicode.h"

namespace lumerik::commands::windows_path {

namespace {

constexpr std::size_t short_limit = 247;  // units, terminator included

template <class Char>
bool is_separator(Char c) {
  return c == Char('\\') || c == Char('/');
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool starts_with(std::u16string_view s, std::u16string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The leading part of a path that no parent or join may cut: a drive, a share, a device or a
// `\\?\` prefix, with the root separator that follows it. `verbatim` paths separate only by
// backslashes.
struct Head {
  std::size_t length = 0;  // prefix and root
  bool verbatim = false;
};

// Length of the component of `path` that starts at `from`, stopping at a separator.
std::size_t component_end(std::string_view path, std::size_t from, bool verbatim) {
  while (from < path.size() && !(path[from] == '\\' || (!verbatim && path[from] == '/'))) ++from;
  return from;
}

Head head_of(std::string_view path) {
  Head head;
  auto skip_separators = [&](std::size_t at) {
    while (at < path.size() && (path[at] == '\\' || (!head.verbatim && path[at] == '/'))) ++at;
    return at;
  };
  if (path.starts_with("\\\\?\\")) {
    head.verbatim = true;
    std::size_t at = 4;
    if (path.substr(at, 4) == "UNC\\") {  // \\?\UNC\server\share
      at = component_end(path, at + 4, true);
      at = component_end(path, at + (at < path.size()), true);
    } else {
      at = component_end(path, at, true);  // \\?\C: or \\?\name
    }
    head.length = skip_separators(at);
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // \\server\share, or \\.\device: two names after the two separators
    std::size_t at = component_end(path, 2, false);
    at = component_end(path, at + (at < path.size()), false);
    head.length = skip_separators(at);
  } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    head.length = skip_separators(2);
  } else {
    head.length = skip_separators(0);
  }
  return head;
}

// The components after the head, as (begin, end) offsets; empty ones and `.` are dropped
// except in the verbatim form, where `.` is a name like any other.
std::vector<std::pair<std::size_t, std::size_t>> components(std::string_view path,
                                                            const Head& head) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t at = head.length;
  while (at < path.size()) {
    const std::size_t end = component_end(path, at, head.verbatim);
    const std::string_view name = path.substr(at, end - at);
    if (!name.empty() && (head.verbatim || name != ".")) out.emplace_back(at, end);
    at = end + 1;
  }
  return out;
}

}  // namespace

std::expected<std::u16string, std::string> to_terminated_utf16(std::string_view utf8) {
  std::u16string wide = utf8_to_utf16(utf8);
  if (wide.find(u'\0') != std::u16string::npos) return std::unexpected(std::string(nul_error));
  wide.push_back(u'\0');
  return wide;
}

bool passes_unchanged(std::u16string_view terminated) {
  const std::u16string_view path = terminated.substr(0, terminated.size() - 1);
  if (path.empty() || starts_with(path, u"\\\\?\\") || starts_with(path, u"\\??\\")) return true;
  if (terminated.size() > short_limit) return false;
  const bool drive_absolute =
      path.size() >= 3 && !is_separator(path[0]) && path[1] == u':' && is_separator(path[2]);
  const bool bare_drive = path.size() == 2 && path[1] == u':';
  const bool two_separators = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  return drive_absolute || bare_drive || two_separators;
}

std::u16string long_form(std::u16string_view full) {
  std::u16string out;
  if (full.size() >= 3 && full[1] == u':' && full[2] == u'\\') {
    out.append(u"\\\\?\\").append(full);
  } else if (starts_with(full, u"\\\\.\\")) {
    out.append(u"\\\\?\\").append(full.substr(4));
  } else if (starts_with(full, u"\\\\?\\") || starts_with(full, u"\\??\\")) {
    out.append(full);
  } else if (starts_with(full, u"\\\\")) {
    out.append(u"\\\\?\\UNC\\").append(full.substr(2));
  } else {
    out.append(full);
  }
  out.push_back(u'\0');
  return out;
}

std::optional<std::string_view> parent(std::string_view path) {
  const Head head = head_of(path);
  const auto parts = components(path, head);
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 1) return path.substr(0, head.length);
  return path.substr(0, parts[parts.size() - 2].second);
}

std::string join(std::string_view base, std::string_view name) {
  std::string out;
  if (base.starts_with("\\\\?\\")) {
    const Head head = head_of(base);
    std::string_view prefix = base.substr(0, head.length);
    while (!prefix.empty() && prefix.back() == '\\') prefix.remove_suffix(1);
    out.append(prefix);
    for (auto [begin, end] : components(base, head))
      out.append("\\").append(base.substr(begin, end - begin));
    return out.append("\\").append(name);
  }
  out.append(base);
  const bool bare_drive = base.size() == 2 && is_drive_letter(base[0]) && base[1] == ':';
  if (!base.empty() && !is_separator(base.back()) && !bare_drive) out.push_back('\\');
  return out.append(name);
}

}  // namespace lumerik::commands::windows_path
