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

namespace lumerik::commands {

namespace {

// A path with U+0000 cannot be handed to the system: it would end the path early and name
// another file.
constexpr std::string_view kNulError = "paths passed to the system cannot contain NULs";

// Larger transfers are split: Linux moves at most this much per read or write call.
constexpr std::size_t kMaxTransfer = 0x7ffff000;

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
  // Closes now and reports what close reports: some file systems only tell of a failed write
  // here.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 || errno == EINTR;
  }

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

namespace {

// Opens `path` for writing as write_file does, hands the descriptor to `write`, then closes.
template <class Write>
std::expected<void, std::string> write_with(std::string_view path, Write write) {
  if (has_nul(path)) return std::unexpected(std::string(kNulError));
  Descriptor file(
      ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) return last_error();
  // Truncated in place (not replaced), so the file keeps its owner, mode and links. Devices and
  // pipes cannot be truncated and need not be.
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return last_error();
  if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(file.get(), 0) != 0)
    return last_error();
  if (auto written = write(file.get()); !written) return written;
  if (!file.close()) return last_error();
  return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), kMaxTransfer));
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (written == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file(std::string_view path, std::string_view bytes) {
  return write_with(path, [&](int fd) { return write_all(fd, bytes); });
}

std::expected<void, std::string> write_file(std::string_view path, const ByteSource& source) {
  return write_with(path, [&](int fd) -> std::expected<void, std::string> {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferSize);
    for (;;) {
      const std::size_t filled = source(buffer.get(), kWriteBufferSize);
      if (filled == 0) return {};
      if (auto written = write_all(fd, {buffer.get(), filled}); !written) return written;
    }
  });
}

std::expected<std::string, std::string> read_file(std::string_view path) {
  if (has_nul(path)) return std::unexpected(std::string(kNulError));
  Descriptor file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return last_error();
  std::optional<std::uint64_t> size;
  struct stat status;
  if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode))
    size = static_cast<std::uint64_t>(status.st_size);
  return read_to_end(size,
                     [&](char* into, std::size_t room) -> std::expected<std::size_t, std::string> {
                       for (;;) {
                         const ssize_t got = ::read(file.get(), into, std::min(room, kMaxTransfer));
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
