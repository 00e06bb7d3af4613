#pragma once
// Whole-file I/O, folders and the environment as the file commands use them. One header, two
// implementations: file_io_win32.cpp (the shipped host) and file_io_posix.cpp (the Linux host).
// Every error is the text that the page receives. A path is only ever handed to the system's
// file calls as a path: it never reaches a shell, a format string or a command line.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/byte_source.h"

namespace lumerik::commands {

// The system's text for an error code: "{message} (os error {code})".
std::string system_error_text(int code);

// Creates the folder that holds `path` and every missing folder above it, top-down. Failures
// are not reported: the write that follows fails by itself when the folder is missing.
void create_parent_folders(std::string_view path);

// Opens `path` for writing (created when missing, truncated in place when not, shared with
// other readers and writers) and writes all of `bytes`. Succeeds only when every byte was
// written.
std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes);
// The same with the bytes taken from `source` as they are written, a buffer at a time.
std::expected<void, std::string> write_file(std::string_view path, const ByteSource& source);

// The size of the buffer that write_file fills from a source before each write: large enough
// that the calls cost little, small enough to stay in the processor's cache between the fill
// and the write.
inline constexpr std::size_t kWriteBufferSize = 256 * 1024;

// The whole content of the file at `path`.
std::expected<std::string, std::string> read_file(std::string_view path);

// The value of an environment variable; nothing when it is unset or not valid Unicode.
std::optional<std::string> environment_variable(const char* name);

// `base` and `name` joined as path components, by the platform's rules.
std::string join_path(std::string_view base, std::string_view name);

// True when the file system has an entry at `path` (a folder or a file; links followed).
bool path_exists(std::string_view path);

#ifdef _WIN32
// The path as the Windows file calls receive it: UTF-16 with its terminator, in the long
// `\\?\` form where it is relative, dotted or long (windows_path.h has the rules).
std::expected<std::wstring, std::string> prepare_native_path(std::string_view path);
#endif

}  // namespace lumerik::commands
