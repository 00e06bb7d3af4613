// Whole-file I/O on POSIX systems, for the Linux host: open/fstat/read/write/ftruncate, with
// the same behaviour as the Windows build wherever the two systems allow it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "commands/file_io.h"
#include "commands/read_loop.h"
#include "commands/unicode.h"
#include "shell/try.h"

namespace lumerik::commands {

namespace {

// A path with U+0000 cannot be handed to the system: it would end the path early and name
// another file.
constexpr std::string_view nul_error = "paths passed to the system cannot contain NULs";

// Larger transfers are split: Linux moves at most this much per read or write call.
constexpr std::size_t max_transfer = 0x7ffff000;

bool has_nul(std::string_view path) {
  return path.find('\0') != std::string_view::npos;
}

std::unexpected<std::string> last_error() {
  return std::unexpected(system_error_text(errno));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over, to be closed by the caller.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string system_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be in `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

void create_parent_folders(std::string_view path) {
  if (has_nul(path)) return;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(parent, ignored);
}

const FileCalls& system_file_calls() {
  static const FileCalls calls{
      .write = [](std::intptr_t fd, const char* bytes,
                  std::size_t size) -> std::expected<std::size_t, int> {
        for (;;) {
          const ssize_t written = ::write(static_cast<int>(fd), bytes, size);
          if (written >= 0) return static_cast<std::size_t>(written);
          if (errno != EINTR) return std::unexpected(errno);
        }
      },
      // Linux has closed the descriptor even when close is interrupted.
      .close = [](std::intptr_t fd) { return ::close(static_cast<int>(fd)) == 0 ? 0 : errno; },
      .flush = [](std::intptr_t fd) { return ::fsync(static_cast<int>(fd)) == 0 ? 0 : errno; },
      .rename = [](const char* from,
                   const char* to) { return ::rename(from, to) == 0 ? 0 : errno; },
  };
  return calls;
}

namespace {

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  const FileCalls& calls = file_calls();
  while (!bytes.empty()) {
    const auto written = calls.write(fd, bytes.data(), std::min(bytes.size(), max_transfer));
    if (!written) {
      if (written.error() == EINTR) continue;
      return std::unexpected(system_error_text(written.error()));
    }
    if (*written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(std::min(*written, bytes.size()));
  }
  return {};
}

// Closes `file` and reports what the close reports: some file systems (network shares, quotas)
// only tell of a failed write here.
std::expected<void, std::string> close_written(Descriptor& file) {
  const int code = file_calls().close(file.release());
  if (code != 0 && code != EINTR) return std::unexpected(system_error_text(code));
  return {};
}

// Truncates the open file and writes the content into it.
template <class Write>
std::expected<void, std::string> write_in_place(Descriptor& file, const struct stat& status,
                                                Write& write) {
  // Devices and pipes cannot be truncated and need not be.
  if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(file.get(), 0) != 0)
    return last_error();
  if (auto written = write(file.get()); !written) return written;
  return close_written(file);
}

// The new file beside the old one, made from a name template, until it has taken the old
// one's place; removed when the save ends before that.
class NewFile {
 public:
  explicit NewFile(std::string name_template)
      : path_(std::move(name_template)), file_(::mkostemp(path_.data(), O_CLOEXEC)) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (made_ && !placed_) ::unlink(path_.c_str());
  }
  Descriptor& file() { return file_; }
  const char* path() const { return path_.c_str(); }
  void placed() { placed_ = true; }

 private:
  std::string path_;
  Descriptor file_;
  bool made_ = file_.get() >= 0;
  bool placed_ = false;
};

enum class Replaced { yes, not_possible };

// A full disk refuses the new file; writing in place would then lose the old content as well.
bool disk_full(int code) {
  return code == ENOSPC || code == EDQUOT;
}

// Puts the folder's new entry on the disk, so that the rename outlives a crash of the machine.
// The content is already in place and readable: a folder that cannot be flushed (some file
// systems refuse it) does not make the save fail.
void flush_folder(const std::string& folder) {
  Descriptor entry(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entry.get() >= 0) (void)file_calls().flush(entry.get());
}

// Writes what the file at `from` holds into `file`, which is truncated first.
std::expected<void, std::string> copy_in_place(Descriptor& file, const struct stat& status,
                                               const char* from) {
  Descriptor source(::open(from, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (source.get() < 0) return last_error();
  auto copy = [&](int fd) -> std::expected<void, std::string> {
    const auto buffer = std::make_unique_for_overwrite<char[]>(write_buffer_size);
    for (;;) {
      const ssize_t got = ::read(source.get(), buffer.get(), write_buffer_size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return last_error();
      if (got == 0) return {};
      LUMERIK_TRY(write_all(fd, {buffer.get(), static_cast<std::size_t>(got)}));
    }
  };
  return write_in_place(file, status, copy);
}

// Writes the content into a new file in the folder of `target` (the file it names when it is a
// symbolic link), puts it on the disk and renames it over that file. `status` is the target's,
// `file` the target opened for writing. Answers not_possible, having changed nothing, where a
// rename cannot stand in for writing in place; where the rename is refused because the target
// is a mount point or on another file system, the content is written into `file` instead.
template <class Write>
std::expected<Replaced, std::string> write_beside(const std::string& target, Descriptor& file,
                                                  const struct stat& status, Write& write) {
  std::string final_path = target;
  struct stat entry;
  if (::lstat(target.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    // The link stays as it is; the file it names gets the new content.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return Replaced::not_possible;
    final_path = resolved.get();
  }
  const std::size_t slash = final_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : final_path.substr(0, slash + 1);
  struct stat folder_status;
  if (::stat(folder.c_str(), &folder_status) != 0) return Replaced::not_possible;
  // A file mounted over another cannot be renamed over; in a sticky folder only the owners of
  // the file or the folder may replace it.
  if (folder_status.st_dev != status.st_dev) return Replaced::not_possible;
  const uid_t self = ::geteuid();
  if ((folder_status.st_mode & S_ISVTX) && self != 0 && self != status.st_uid &&
      self != folder_status.st_uid)
    return Replaced::not_possible;

  NewFile replacement(folder + (slash == std::string::npos ? "/" : "") + ".lumerik-save-XXXXXX");
  Descriptor& made = replacement.file();
  if (made.get() < 0) {
    // No new file here (no right to make one, a name too long for the folder): the old one is
    // written in place, as it would be without the new file.
    if (disk_full(errno)) return last_error();
    return Replaced::not_possible;
  }
  // The new file takes the old one's owner where this process may give it (or its group alone),
  // then its mode, set after the owner, which clears the set-id bits.
  if (::fchown(made.get(), status.st_uid, status.st_gid) != 0 &&
      ::fchown(made.get(), static_cast<uid_t>(-1), status.st_gid) != 0) {
    // Neither may be given: the file stays this process's, as a file it creates would be.
  }
  if (::fchmod(made.get(), status.st_mode & 07777) != 0) return last_error();
  LUMERIK_TRY(write(made.get()));
  // On the disk before it takes the old file's name: a crash of the machine after the rename
  // must not find the name on an empty file.
  if (const int code = file_calls().flush(made.get()); code != 0)
    return std::unexpected(system_error_text(code));
  LUMERIK_TRY(close_written(made));
  if (const int code = file_calls().rename(replacement.path(), final_path.c_str()); code != 0) {
    // The target is a mount point of its own (a bind-mounted file), or the folder's file
    // system will not rename across its parts: the content goes in where the target is.
    if (code != EBUSY && code != EXDEV) return std::unexpected(system_error_text(code));
    LUMERIK_TRY(copy_in_place(file, status, replacement.path()));
    return Replaced::yes;
  }
  replacement.placed();
  flush_folder(folder);
  return Replaced::yes;
}

// Saves as write_file says, handing the open descriptor to `write` for the content.
template <class Write>
std::expected<void, std::string> write_with(std::string_view path, Write write) {
  if (has_nul(path)) return std::unexpected(std::string(nul_error));
  const std::string target(path);
  // Opening the existing file for writing first refuses what the save may not write (no write
  // permission, a folder) with the same errors as writing in place.
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  Descriptor file(fd);
  if (file.get() < 0) return last_error();
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return last_error();
  // A new file holds nothing to lose. A device or pipe is not replaced, and a file with several
  // names would keep the old content under the others.
  if (!created && S_ISREG(status.st_mode) && status.st_nlink == 1) {
    auto replaced = LUMERIK_TRY(write_beside(target, file, status, write));
    if (replaced == Replaced::yes) return {};
  }
  return write_in_place(file, status, write);
}

}  // namespace

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  return write_with(path, [&](int fd) { return write_all(fd, bytes); });
}

std::expected<void, std::string> write_file(std::string_view path, const ByteSource& source) {
  return write_with(path, [&](int fd) -> std::expected<void, std::string> {
    const auto buffer = std::make_unique_for_overwrite<char[]>(write_buffer_size);
    for (;;) {
      const std::size_t filled = source(buffer.get(), write_buffer_size);
      if (filled == 0) return {};
      if (auto written = write_all(fd, {buffer.get(), filled}); !written) return written;
    }
  });
}

std::expected<std::string, std::string> read_file(std::string_view path) {
  if (has_nul(path)) return std::unexpected(std::string(nul_error));
  Descriptor file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return last_error();
  std::optional<std::uint64_t> size;
  struct stat status;
  if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode))
    size = static_cast<std::uint64_t>(status.st_size);
  return read_to_end(size,
                     [&](char* into, std::size_t room) -> std::expected<std::size_t, std::string> {
                       for (;;) {
                         const ssize_t got = ::read(file.get(), into, std::min(room, max_transfer));
                         if (got >= 0) return static_cast<std::size_t>(got);
                         if (errno != EINTR) return last_error();
                       }
                     });
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out.append(name);
}

bool path_exists(std::string_view path) {
  struct stat status;
  return !has_nul(path) && ::stat(std::string(path).c_str(), &status) == 0;
}

}  // namespace lumerik::commands
