#pragma once
// The system folders of the Linux host, by the XDG conventions: the base directories from
// XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_BIN_HOME and XDG_RUNTIME_DIR, the user
// folders (desktop, documents, music, ...) from the user-dirs.dirs file that xdg-user-dirs
// keeps in the configuration folder, and the usual places under the home folder when neither
// says anything. Pure: the environment and the file come in as functions, so every rule is
// tested without touching the real ones.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/builtin/base_directory.h"

namespace lumerik::plugins {

// A value by name (an environment variable, or the whole text of the file at a path);
// nothing when it is unset or cannot be read.
using TextSource = std::function<std::optional<std::string>(const std::string&)>;

struct XdgSources {
  TextSource variable;
  TextSource file;
};

// The folder that user-dirs.dirs text gives for `name` ("DESKTOP" for XDG_DESKTOP_DIR): the
// last assignment's quoted value with "$HOME" expanded; nothing unless it is absolute.
std::optional<std::string> user_dir_entry(std::string_view text, std::string_view name,
                                          std::string_view home);

// Every folder but `resource`, which is the executable's (nothing for it here). Variables
// holding relative paths are ignored, as the XDG conventions ask.
std::optional<std::string> xdg_folder(Folder folder, const XdgSources& sources);

}  // namespace lumerik::plugins
