#pragma once
// An event loop that is a FIFO of tasks run on the main thread, for the backends whose
// platform has no message loop of its own: the in-memory one, and the Linux host's, where
// browser events arrive on the pipe's reader thread and are posted here so that the host core
// and its handlers all run on the main thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/event_loop.h"

namespace lumerik::shell {

class QueueEventLoop final : public EventLoop {
 public:
  QueueEventLoop();  // main thread only

  bool post(Task task) override;
  int run(std::function<void(RunEvent)> on_event) override;
  void exit(int code) override;
  bool exit_requested() override;

  // Runs posted tasks on the main thread until `done` holds (checked before waiting and after
  // each task) or the deadline passes; returns whether `done` holds. This is how a caller waits
  // for the browser's answer without blocking the events that bring it.
  bool run_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  bool run_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return run_until(done, std::chrono::steady_clock::now() + timeout);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool ended_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace lumerik::shell
