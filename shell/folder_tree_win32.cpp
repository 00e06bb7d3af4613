// Making one folder on Windows: CreateDirectoryW, and the attributes of a name that exists
// already. The system's own calls, so that a failure carries the system's error code.

#include <windows.h>

#include "shell/folder_tree.h"

namespace lumerik::shell {

std::expected<void, FolderError> make_folder(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND)
    return std::unexpected(FolderError{error, true});
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return std::unexpected(FolderError{error, false});
}

}  // namespace lumerik::shell
