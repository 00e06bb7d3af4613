#pragma once
// The browser process: started with its debugging pipe on descriptors 3 (commands to it) and 4
// (replies from it), and ended and reaped by its owner.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumerik::shell::chromium {

struct BrowserLaunch {
  std::filesystem::path executable;
  std::filesystem::path user_data_folder;
  bool headless = true;
  // The first page: opened in an application window (no toolbar) when there is a display, and
  // as the ordinary first tab when headless.
  std::string first_url = "about:blank";
  std::vector<std::string> extra_arguments;
};

// The command line for a launch, program name included. Exposed for the tests.
std::vector<std::string> browser_command_line(const BrowserLaunch& launch);

class BrowserProcess {
 public:
  // Starts the browser. Every descriptor of this process other than the two pipe ends stays
  // behind; the browser gets a process group of its own, so that ending it ends its helpers.
  static std::expected<BrowserProcess, std::string> launch(const BrowserLaunch& launch);

  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&&) = delete;
  BrowserProcess(const BrowserProcess&) = delete;
  ~BrowserProcess();

  pid_t pid() const { return pid_; }
  // The host's ends of the pipe, handed over once (to the DevTools pipe, which then owns them).
  int release_command_fd();
  int release_reply_fd();

  // Waits up to `grace` for the browser to exit by itself (it does once the command pipe is
  // closed), then kills its process group; always reaps it. Idempotent.
  void end(std::chrono::milliseconds grace = std::chrono::seconds(3));

  // How the browser ended, once end() has reaped it: its wait status (see waitpid).
  std::optional<int> wait_status() const { return wait_status_; }

 private:
  BrowserProcess(pid_t pid, int command_fd, int reply_fd)
      : pid_(pid), command_fd_(command_fd), reply_fd_(reply_fd) {}

  pid_t pid_ = -1;
  int command_fd_ = -1;
  int reply_fd_ = -1;
  std::optional<int> wait_status_;
};

// How a browser ended, from its wait status: the reason ("exited", "crashed", "killed") and
// the exit code (the signal's number plus 128 for a signal, as the shell counts).
struct BrowserExit {
  std::string reason;
  int code = 0;
};
BrowserExit describe_exit(int wait_status);

}  // namespace lumerik::shell::chromium
