// The Linux launcher: xdg-open for URLs, files and folders, the freedesktop file manager's
// ShowItems call (through gdbus) for revealing. Programs are started with posix_spawnp and an
// argument vector: no shell ever parses a URL or a path.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "commands/file_io.h"
#include "commands/windows_path.h"
#include "plugins/opener/launcher.h"
#include "shell/try.h"

extern char** environ;

namespace lumerik::plugins {
namespace {

enum class Output { inherit, discard };

// Starts `args[0]` (looked up on PATH when it has no "/") with `args`, the host's environment,
// standard input from /dev/null (and output too when discarded), no other descriptor of the host,
// default signal handling and a session of its own, so that it outlives the host and the host's
// signals do not reach it.
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& args, Output output) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output == Output::discard) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(commands::system_error_text(error));
  return pid;
}

// The exit status of `pid`, or -1 when it did not exit normally.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A handler may run as long as the application it opened (xdg-open waits for some), so nobody
// waits for it but a thread that only reaps it.
void reap_later(pid_t pid) {
  std::thread([pid] { wait_for(pid); }).detach();
}

// A target that begins with "-" would be read as an option. No URL scheme begins with "-", so
// such a target is a relative path, and "./" in front names the same file.
std::string as_argument(const std::string& target) {
  return target.starts_with('-') ? "./" + target : target;
}

// file:// with every byte of the path percent-encoded except unreserved characters and "/":
// the result has no quote or backslash and goes into GVariant text as it is.
std::string file_uri(std::string_view path) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex_digits[c >> 4];
      uri += hex_digits[c & 0xF];
    }
  }
  return uri;
}

class PosixLauncher final : public Launcher {
 public:
  std::expected<void, std::string> open(const std::string& target,
                                        const std::optional<std::string>& with) override {
    auto pid = LUMERIK_TRY(
        spawn({with ? *with : std::string("xdg-open"), as_argument(target)}, Output::inherit));
    reap_later(pid);
    return {};
  }

  std::expected<void, std::string> show_items(const std::string& folder,
                                              const std::vector<std::string>& items) override {
    std::string uris = "[";
    for (const std::string& item : items) {
      if (uris.size() > 1) uris += ", ";
      uris += "'" + file_uri(item) + "'";
    }
    uris += "]";
    auto pid = spawn({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                      "--object-path", "/org/freedesktop/FileManager1", "--method",
                      "org.freedesktop.FileManager1.ShowItems", uris, "''"},
                     Output::discard);
    // No file manager that takes the call: the folder itself, without a selection.
    if (!pid || wait_for(*pid) != 0) (void)open(folder, std::nullopt);
    return {};
  }
};

}  // namespace

std::shared_ptr<Launcher> system_launcher() {
  return std::make_shared<PosixLauncher>();
}

std::expected<std::string, std::string> absolute_path(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string(empty_path_error));
  if (path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string(commands::windows_path::nul_error));
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return std::unexpected(commands::system_error_text(error.value()));
  std::string text = full.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::optional<std::string> parent_folder(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (path == "/" || slash == std::string_view::npos) return std::nullopt;
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

}  // namespace lumerik::plugins
