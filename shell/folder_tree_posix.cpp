// Making one folder on POSIX systems: mkdir, and stat for a name that exists already.

#include <sys/stat.h>

#include <cerrno>

#include "shell/folder_tree.h"

namespace lumerik::shell {

std::expected<void, FolderError> make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const int error = errno;
  if (error == ENOENT) return std::unexpected(FolderError{static_cast<std::uint32_t>(error), true});
  struct stat status;
  if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
  return std::unexpected(FolderError{static_cast<std::uint32_t>(error), false});
}

}  // namespace lumerik::shell
