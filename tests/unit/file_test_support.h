#pragma once
// What the file command tests need from the platform they run on: a scratch folder, the
// current folder, environment variables and another program's open handle. The tests run
// natively against the POSIX implementation and under Wine against the Windows one; where the
// two systems differ, the expectations stand side by side.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace lumerik::commands::testing {

#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif
inline constexpr char path_separator = on_windows ? '\\' : '/';

// An error code as each system gives it.
struct Code {
  int windows;
  int posix;
  int here() const { return on_windows ? windows : posix; }
};

// `relative` with '/' written as the platform's separator.
inline std::string native(std::string_view relative) {
  std::string out(relative);
  for (char& c : out)
    if (c == '/') c = path_separator;
  return out;
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed afterwards; the current folder
// is restored too.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("lumerik-files-" + std::to_string(std::random_device{}()))),
        saved_current_(std::filesystem::current_path()) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(saved_current_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // The path string of `relative` inside the folder, in native form.
  std::string at(std::string_view relative) const {
    return path_.string() + path_separator + native(relative);
  }
  void enter(std::string_view relative = {}) const {
    std::filesystem::create_directories(path_ / relative);
    std::filesystem::current_path(path_ / relative);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path saved_current_;
};

// Sets (or unsets, with nothing) an environment variable of this process for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value)
      : name_(name), saved_(get(name)) {
    set(name, value);
  }
  ~ScopedVariable() { set(name_, saved_); }

 private:
#ifdef _WIN32
  static std::wstring wide(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end())).wstring();
  }
  static std::optional<std::string> get(const char* name) {
    wchar_t buffer[4096];
    SetLastError(0);
    DWORD got = GetEnvironmentVariableW(wide(name).c_str(), buffer, 4096);
    if (got == 0 && GetLastError() != 0) return std::nullopt;
    auto u8 = std::filesystem::path(std::wstring(buffer, got)).u8string();
    return std::string(u8.begin(), u8.end());
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
  }
#else
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
#endif
  const char* name_;
  std::optional<std::string> saved_;
};

// Another holder of a file, as a second program would hold it: with read and write sharing,
// or with none (which only Windows enforces).
class OpenHandle {
 public:
  OpenHandle(const std::filesystem::path& path, bool shared) {
#ifdef _WIN32
    handle_ = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                          shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr, OPEN_EXISTING,
                          0, nullptr);
#else
    (void)shared;
    fd_ = ::open(path.c_str(), O_RDWR);
#endif
  }
  ~OpenHandle() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  bool valid() const {
#ifdef _WIN32
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

#ifndef _WIN32
// Runs `body` in a child process and returns the text that it returns: for what a test cannot
// do in its own process (become another user, lower a limit, mount a file system).
template <class Body>
std::string in_child(Body body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipe_ends[0]);
    const std::string text = body();
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t written = ::write(pipe_ends[1], text.data() + done, text.size() - done);
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  return outcome;
}

// Runs `body` as this process's user, or as nobody when that user is root (whom the system lets
// write anywhere).
template <class Body>
std::string as_ordinary_user(Body body) {
  if (::geteuid() != 0) return body();
  return in_child([&]() -> std::string {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return "setuid failed";
    return body();
  });
}
#endif

}  // namespace lumerik::commands::testing
