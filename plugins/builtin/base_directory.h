#pragma once
// The base directories that the page names by number in `resolve_directory`: which folder of
// the system each number stands for, the variable that names it in scope paths, and whether
// the application's identifier (and "logs") follows it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/builtin/path_rules.h"

namespace lumerik::plugins {

// The system folders behind the base directories. On Windows these are known folders (config
// and data are both the roaming application data, cache and local data the local one); the
// Linux host takes them from the XDG conventions.
enum class Folder {
  audio,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,  // the folder of the executable
  temp,
  desktop,
  executable,  // the user's own programs; Windows has none
  font,        // the user's fonts; Windows has none
  home,
  runtime,  // per-session runtime files; Windows has none
  template_files,
};

// Finds a system folder; nothing when the system has no such folder or it cannot be read.
using FolderLookup = std::function<std::optional<std::string>(Folder)>;

struct BaseDirectory {
  std::uint32_t number;
  std::string_view variable;  // "$AUDIO" ... "$TEMPLATE"
  Folder folder;
  bool under_identifier;  // the identifier is appended
  bool logs;              // then "logs"
};

inline constexpr std::uint32_t first_base_directory = 1;
inline constexpr std::uint32_t last_base_directory = 23;

// The entry of `number`, nothing outside 1 to 23.
std::optional<BaseDirectory> base_directory(std::uint32_t number);

inline constexpr std::string_view unknown_path = "unknown path";

// The folder of `directory` with the identifier and "logs" where the table puts them, then
// `path` pushed when given; unknown_path when the system has no such folder.
std::expected<std::string, std::string> resolve_base_directory(PathStyle style,
                                                               const BaseDirectory& directory,
                                                               std::optional<std::string_view> path,
                                                               std::string_view identifier,
                                                               const FolderLookup& folders);

}  // namespace lumerik::plugins
