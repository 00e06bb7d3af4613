/*
 * Implements the application's file commands on top of file_io. Saves create any missing parent
 * folders, then write the whole file, and turn success into a message text. Reads return the
 * file's content, and a text read refuses content that is not UTF-8. Errors from file_io pass
 * through unchanged.
 */
#include "commands/file_commands.h"

#include "commands/file_io.h"
#include "commands/unicode.h"
#include "shell/try.h"

namespace lumerik::commands {

namespace {

// Bytes is either a string_view or a ByteSource, which picks the matching write_file overload.
// Folder creation failures surface only through the write.
template <class Bytes>
std::expected<void, std::string> save(std::string_view path, const Bytes& bytes) {
  create_parent_folders(path);
  return write_file(path, bytes);
}

}  // namespace

std::expected<std::string, std::string> save_file_text(std::string_view path,
                                                       std::string_view content) {
  LUMERIK_TRY(save(path, content));
  return "Successfully saved text to " + std::string(path);
}

std::expected<std::string, std::string> save_file_text(std::string_view path,
                                                       const ByteSource& content) {
  LUMERIK_TRY(save(path, content));
  return "Successfully saved text to " + std::string(path);
}

std::expected<std::string, std::string> save_file_bytes(std::string_view path,
                                                        std::string_view data) {
  LUMERIK_TRY(save(path, data));
  // For example, 5 bytes to a/b.bin gives "Successfully saved 5 bytes to a/b.bin".
  return "Successfully saved " + std::to_string(data.size()) + " bytes to " + std::string(path);
}

std::expected<std::string, std::string> read_file_text(std::string_view path) {
  auto bytes = read_file(path);
  // Read errors pass through as they are; only content that was read is checked.
  if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(std::string(invalid_utf8));
  return bytes;
}

std::expected<std::string, std::string> read_file_bytes(std::string_view path) {
  return read_file(path);
}

std::string get_desktop_path() {
  // USERPROFILE is tried before HOME. A variable that is set but has no existing Desktop entry
  // falls through to the next one.
  for (const char* variable : {"USERPROFILE", "HOME"}) {
    const std::optional<std::string> base = environment_variable(variable);
    if (!base) continue;
    std::string candidate = join_path(*base, "Desktop");
    if (path_exists(candidate)) return candidate;
  }
  return ".";
}

}  // namespace lumerik::commands
