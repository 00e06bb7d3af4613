#pragma once
// The running system's folders and current folder, as the path plugin reports them. One
// header, two implementations: system_folders_win32.cpp (known folders through
// SHGetKnownFolderPath) and system_folders_posix.cpp (the XDG conventions of xdg_folders.h).

#include <expected>
#include <optional>
#include <string>

#include "plugins/builtin/base_directory.h"

namespace lumerik::plugins {

// The folder on this system; nothing when the system has none (on Windows: the executable,
// font and runtime folders) or it cannot be read.
std::optional<std::string> system_folder(Folder folder);

// The process's current folder; the error is the system's text for why it cannot be read.
std::expected<std::string, std::string> current_folder();

}  // namespace lumerik::plugins
