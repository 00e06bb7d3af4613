#pragma once
// Making a folder together with every missing folder above it: the data folder of a web view,
// the folder of a saved file. The walk is the same everywhere; making one folder is the
// system's call (folder_tree_win32.cpp, folder_tree_posix.cpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace lumerik::shell {

// Why one folder could not be made: the system's error code (GetLastError, errno), and whether
// the reason is a missing folder above it.
struct FolderError {
  std::uint32_t code = 0;
  bool parent_missing = false;
};

// Makes the one folder `folder`. A folder of that name that exists already (or that another
// process made meanwhile) is no error; anything else of that name is.
std::expected<void, FolderError> make_folder(const std::filesystem::path& folder);

// Makes `folder` and every missing folder above it: goes up while the folders' parents are
// missing, then makes them on the way down. A loop rather than recursion, as a long path can
// name thousands of missing folders. `parent_of(path)` is the folder above `path`, none at the
// top; `make(path)` makes one folder as make_folder does. The error is that of the first folder
// that could not be made.
template <class Path, class ParentOf, class Make>
std::expected<void, FolderError> create_folder_tree(const Path& folder, ParentOf parent_of,
                                                    Make make) {
  std::expected<void, FolderError> made = make(folder);
  if (made || !made.error().parent_missing) return made;
  std::vector<Path> waiting{folder};
  for (;;) {
    std::optional<Path> parent = parent_of(waiting.back());
    if (!parent) return made;  // nothing above the folder whose parent is missing
    made = make(*parent);
    if (made) break;
    if (!made.error().parent_missing) return made;
    waiting.push_back(std::move(*parent));
  }
  for (auto at = waiting.rbegin(); at != waiting.rend(); ++at)
    if (made = make(*at); !made) return made;
  return made;
}

// The same for a path of this system, with make_folder. An empty path names no folder to make.
std::expected<void, FolderError> create_folder_tree(const std::filesystem::path& folder);

}  // namespace lumerik::shell
