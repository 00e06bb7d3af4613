/*
 * Maps the numbers that a page uses for base directories to system folders, and builds their
 * paths. A constant table, indexed by number minus one, holds each number's variable, its folder,
 * and whether the identifier and "logs" follow. resolve_base_directory asks the caller's lookup
 * for the folder and then pushes the parts in a fixed order.
 */
#include "plugins/builtin/base_directory.h"

#include <array>

namespace lumerik::plugins {

namespace {

// Entries must stay in number order with no gaps, because base_directory indexes the array by
// number - first_base_directory. Entry k therefore sits at index k - 1, and the array size
// last_base_directory equals the entry count only because numbering starts at 1.
constexpr std::array<BaseDirectory, last_base_directory> table{{
    {1, "$AUDIO", Folder::audio, false, false},
    {2, "$CACHE", Folder::cache, false, false},
    {3, "$CONFIG", Folder::config, false, false},
    {4, "$DATA", Folder::data, false, false},
    {5, "$LOCALDATA", Folder::local_data, false, false},
    {6, "$DOCUMENT", Folder::document, false, false},
    {7, "$DOWNLOAD", Folder::download, false, false},
    {8, "$PICTURE", Folder::picture, false, false},
    {9, "$PUBLIC", Folder::public_share, false, false},
    {10, "$VIDEO", Folder::video, false, false},
    {11, "$RESOURCE", Folder::resource, false, false},
    {12, "$TEMP", Folder::temp, false, false},
    {13, "$APPCONFIG", Folder::config, true, false},
    {14, "$APPDATA", Folder::data, true, false},
    {15, "$APPLOCALDATA", Folder::local_data, true, false},
    {16, "$APPCACHE", Folder::cache, true, false},
    {17, "$APPLOG", Folder::local_data, true, true},
    {18, "$DESKTOP", Folder::desktop, false, false},
    {19, "$EXE", Folder::executable, false, false},
    {20, "$FONT", Folder::font, false, false},
    {21, "$HOME", Folder::home, false, false},
    {22, "$RUNTIME", Folder::runtime, false, false},
    {23, "$TEMPLATE", Folder::template_files, false, false},
}};

}  // namespace

std::optional<BaseDirectory> base_directory(std::uint32_t number) {
  // Both 0 and anything from 24 up give nothing. For example, 23 reads index 22, which is
  // $TEMPLATE.
  if (number < first_base_directory || number > last_base_directory) return std::nullopt;
  return table[number - first_base_directory];
}

std::expected<std::string, std::string> resolve_base_directory(PathStyle style,
                                                               const BaseDirectory& directory,
                                                               std::optional<std::string_view> path,
                                                               std::string_view identifier,
                                                               const FolderLookup& folders) {
  // A lookup that finds nothing becomes the unknown_path error rather than an empty path.
  auto folder = folders(directory.folder);
  if (!folder) return std::unexpected(std::string(unknown_path));
  std::string out = std::move(*folder);
  // The order is fixed: identifier, then "logs", then the page's path. For $APPLOG with path
  // "a.txt", the local data folder gets the identifier, then "logs", then "a.txt" pushed onto it.
  if (directory.under_identifier) out = push(style, std::move(out), identifier);
  if (directory.logs) out = push(style, std::move(out), "logs");
  if (path) out = push(style, std::move(out), *path);
  return out;
}

}  // namespace lumerik::plugins
