#pragma once
// The in-memory event loop: a FIFO of tasks run on the thread that called run().

#include <condition_variable>
#include <deque>
#include <mutex>

#include "shell/event_loop.h"

namespace lumerik::shell::headless {

class HeadlessEventLoop final : public EventLoop {
 public:
  HeadlessEventLoop();

  bool post(Task task) override;
  int run(std::function<void(RunEvent)> on_event) override;
  void exit(int code) override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool ended_ = false;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace lumerik::shell::headless
