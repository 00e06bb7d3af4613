#pragma once
// The application's own commands for whole files and the desktop folder. Each call is
// self-contained: it acts, closes what it opened and returns one result. The results are plain
// texts and bytes; turning them into the page's JSON is the command table's work.

#include <expected>
#include <string>
#include <string_view>

#include "commands/byte_source.h"

namespace lumerik::commands {

inline constexpr std::string_view invalid_utf8 = "stream did not contain valid UTF-8";

// Success: "Successfully saved text to {path}", `path` exactly as received.
std::expected<std::string, std::string> save_file_text(std::string_view path,
                                                       std::string_view content);
// The same with the content's bytes taken from `content` as they are written.
std::expected<std::string, std::string> save_file_text(std::string_view path,
                                                       const ByteSource& content);
// Success: "Successfully saved {n} bytes to {path}".
std::expected<std::string, std::string> save_file_bytes(std::string_view path,
                                                        std::string_view data);
// The whole file, which must be well-formed UTF-8 (kept as it is: byte-order mark, NULs and
// line endings included).
std::expected<std::string, std::string> read_file_text(std::string_view path);
// The whole file's bytes.
std::expected<std::string, std::string> read_file_bytes(std::string_view path);

// The first of USERPROFILE and HOME whose Desktop entry exists, joined with "Desktop"; "."
// when none does. Never fails.
std::string get_desktop_path();

}  // namespace lumerik::commands
