#pragma once
// The application's own command table: the four whole-file commands and the desktop folder,
// with their arguments in decoding order and how their success values are written.

#include "bridge/routing/command_table.h"

namespace lumerik::commands {

// save_file_text (path, content), read_file_text (path), save_file_bytes (path, data),
// read_file_bytes (path) and get_desktop_path (no arguments).
bridge::CommandTable application_commands();

}  // namespace lumerik::commands
