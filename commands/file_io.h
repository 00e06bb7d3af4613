#pragma once
// Whole-file I/O, folders and the environment as the file commands use them. One header, two
// implementations: file_io_win32.cpp (the shipped host) and file_io_posix.cpp (the Linux host).
// Every error is the text that the page receives. A path is only ever handed to the system's
// file calls as a path: it never reaches a shell, a format string or a command line.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/byte_source.h"

namespace lumerik::commands {

// The system's text for an error code: "{message} (os error {code})".
std::string system_error_text(int code);

// Creates the folder that holds `path` and every missing folder above it, top-down. Failures
// are not reported: the write that follows fails by itself when the folder is missing.
void create_parent_folders(std::string_view path);

// Writes all of `bytes` as the whole content of the file at `path`, which is created when
// missing. An existing file is replaced only once the new content is whole and on the disk: the
// bytes go into a new file in the same folder, made with the old file's rights, flushed, which
// then takes the old file's place with its attributes, mode and (where the system allows)
// owner, so a save that fails, or a machine that stops during one, leaves the old file or the
// new one. A file that cannot be replaced that way without losing what others rely on (one with
// several hard links, one that another program holds open without delete sharing, one in a
// folder where no new file can be made, one whose rights cannot be carried over, one that is
// mounted where it stands) is truncated and written in place, as is a new file. A symbolic link
// is saved through to the file it names and stays a link. Succeeds only when every byte was
// written and the file closed without error. Where the system left the old and the new content
// under other names than the file's, the error names them.
std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes);
// The same with the bytes taken from `source` as they are written, a buffer at a time.
std::expected<void, std::string> write_file(std::string_view path, const ByteSource& source);

// The size of the buffer that write_file fills from a source before each write: large enough
// that the calls cost little, small enough to stay in the processor's cache between the fill
// and the write.
inline constexpr std::size_t write_buffer_size = 256 * 1024;

// A path as the system's file calls take it.
#ifdef _WIN32
using NativePathChar = wchar_t;
#else
using NativePathChar = char;
#endif

// The calls through which a save moves bytes into an open file, closes it and puts it in the
// old file's place, with the system's error codes; `file` is the descriptor or handle. The host
// uses the system's; tests put their own in place (ScopedFileCalls) to make one step fail as a
// full disk, a short write, a failing close or a refused rename would.
struct FileCalls {
  // Writes at most `size` bytes at the file position: how many it wrote, or an error code.
  std::function<std::expected<std::size_t, int>(std::intptr_t file, const char* bytes,
                                                std::size_t size)>
      write{};
  // Closes the file: 0, or the error code that the close reported.
  std::function<int(std::intptr_t file)> close{};
  // Has the system put what was written to the file (on POSIX also a folder's entries) on the
  // disk: 0, or the error code.
  std::function<int(std::intptr_t file)> flush{};
  // Gives the file `from` the name `to` in the same folder: 0, or the error code. On POSIX a
  // file already named `to` is replaced (rename); on Windows the name must be free
  // (MoveFileExW without flags).
  std::function<int(const NativePathChar* from, const NativePathChar* to)> rename{};
#ifdef _WIN32
  // Puts `replacement` in the place of `replaced`, which the system keeps as `backup` until it
  // is done (ReplaceFileW): 0, or the error code, which says where the files were left.
  std::function<int(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup)>
      replace{};
#endif
};

const FileCalls& system_file_calls();

namespace detail {
inline const FileCalls* replaced_file_calls = nullptr;
}

// The calls that saves use.
inline const FileCalls& file_calls() {
  return detail::replaced_file_calls ? *detail::replaced_file_calls : system_file_calls();
}

// Puts other file calls in place for its life (on the thread that saves, one at a time).
class ScopedFileCalls {
 public:
  // The calls that `calls` leaves empty are the system's.
  explicit ScopedFileCalls(FileCalls calls)
      : calls_(with_system_calls(std::move(calls))),
        saved_(std::exchange(detail::replaced_file_calls, &calls_)) {}
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;
  ~ScopedFileCalls() { detail::replaced_file_calls = saved_; }

 private:
  static FileCalls with_system_calls(FileCalls calls) {
    const FileCalls& system = system_file_calls();
    if (!calls.write) calls.write = system.write;
    if (!calls.close) calls.close = system.close;
    if (!calls.flush) calls.flush = system.flush;
    if (!calls.rename) calls.rename = system.rename;
#ifdef _WIN32
    if (!calls.replace) calls.replace = system.replace;
#endif
    return calls;
  }

  FileCalls calls_;
  const FileCalls* saved_;
};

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
