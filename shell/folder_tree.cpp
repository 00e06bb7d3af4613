/*
 * Binds the generic folder-tree walk to filesystem paths and to this system's make_folder.
 */
#include "shell/folder_tree.h"

namespace lumerik::shell {

std::expected<void, FolderError> create_folder_tree(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  auto parent_of = [](const std::filesystem::path& path) -> std::optional<std::filesystem::path> {
    std::filesystem::path parent = path.parent_path();
    // A root is its own parent and a bare relative name has none, so both end the climb.
    if (parent.empty() || parent == path) return std::nullopt;
    return parent;
  };
  return create_folder_tree(folder, parent_of, make_folder);
}

}  // namespace lumerik::shell
