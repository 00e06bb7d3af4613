#include "shell/chromium/browser_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace lumerik::shell::chromium {
namespace {

// Where the browser expects its debugging pipe.
constexpr int browser_command_fd = 3;
constexpr int browser_reply_fd = 4;

// A descriptor above the ones the child gets, so that no duplication lands on itself (which
// would keep close-on-exec set).
std::expected<int, int> descriptor_above_pipe(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, browser_reply_fd + 1);
  const int error = errno;
  ::close(fd);
  if (moved < 0) return std::unexpected(error);
  return moved;
}

std::string system_error(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> browser_command_line(const BrowserLaunch& launch) {
  std::vector<std::string> args = {
      launch.executable.string(),
      "--remote-debugging-pipe",
      "--user-data-dir=" + launch.user_data_folder.string(),
      // A closed network and a profile nobody configures: no first-run dialogs, no calls home.
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
      "--password-store=basic",
      // The browser's own log lines go to our standard error; only fatal ones are of use.
      "--log-level=3",
  };
  // Root cannot use the browser's sandbox; the test-type flag hides the warning bar about it.
  if (::geteuid() == 0) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--test-type");
  }
  if (launch.headless) {
    args.emplace_back("--headless");
    args.emplace_back("--disable-gpu");
  }
  for (const auto& extra : launch.extra_arguments) args.push_back(extra);
  if (launch.headless)
    args.push_back(launch.first_url);
  else
    args.push_back("--app=" + launch.first_url);
  return args;
}

std::expected<BrowserProcess, std::string> BrowserProcess::launch(const BrowserLaunch& launch) {
  // A browser that dies must not kill us through a write to its pipe: writes report EPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  int command[2];  // [0] the browser reads, [1] we write
  int reply[2];    // [0] we read, [1] the browser writes
  if (::pipe2(command, O_CLOEXEC) != 0) return std::unexpected(system_error("pipe", errno));
  if (::pipe2(reply, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(command[0]);
    ::close(command[1]);
    return std::unexpected(system_error("pipe", error));
  }
  int fds[4] = {command[0], command[1], reply[0], reply[1]};
  for (int& fd : fds) {
    auto moved = descriptor_above_pipe(fd);
    fd = moved.value_or(-1);
  }
  auto close_all = [&] {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  };
  for (int fd : fds)
    if (fd < 0) {
      close_all();
      return std::unexpected(std::string("could not set up the browser pipe"));
    }

  const auto args = browser_command_line(launch);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[0], browser_command_fd);
  posix_spawn_file_actions_adddup2(&actions, fds[3], browser_reply_fd);
  // Whatever else this process has open (sockets, files of other threads) stays behind.
  posix_spawn_file_actions_addclosefrom_np(&actions, browser_reply_fd + 1);

  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  ::close(fds[3]);
  if (error != 0) {
    ::close(fds[1]);
    ::close(fds[2]);
    return std::unexpected(system_error("could not start " + args[0], error));
  }
  return BrowserProcess(pid, fds[1], fds[2]);
}

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      command_fd_(std::exchange(other.command_fd_, -1)),
      reply_fd_(std::exchange(other.reply_fd_, -1)),
      wait_status_(other.wait_status_) {}

BrowserProcess::~BrowserProcess() {
  if (command_fd_ >= 0) ::close(command_fd_);
  if (reply_fd_ >= 0) ::close(reply_fd_);
  end();
}

int BrowserProcess::release_command_fd() {
  return std::exchange(command_fd_, -1);
}
int BrowserProcess::release_reply_fd() {
  return std::exchange(reply_fd_, -1);
}

void BrowserProcess::end(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    // Looked at without reaping, so that the group id stays reserved for the kill below.
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || info.si_pid == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Helpers that outlived the browser, or a browser that did not quit in time.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped == pid_) wait_status_ = status;
  pid_ = -1;
}

BrowserExit describe_exit(int wait_status) {
  if (WIFEXITED(wait_status)) return {"exited", WEXITSTATUS(wait_status)};
  if (!WIFSIGNALED(wait_status)) return {"ended", 0};
  const int signal = WTERMSIG(wait_status);
  const bool killed = signal == SIGKILL || signal == SIGTERM || signal == SIGINT;
  return {std::string(killed ? "killed" : "crashed") + " by signal " + std::to_string(signal),
          128 + signal};
}

}  // namespace lumerik::shell::chromium
