#include "shell/headless/event_loop.h"

namespace lumerik::shell::headless {

HeadlessEventLoop::HeadlessEventLoop() { require_main_thread_for_event_loop(); }

bool HeadlessEventLoop::post(Task task) {
  // Notified under the lock: once the main thread sees the task it may end the loop and
  // destroy it, so a poster must not touch the loop after releasing the lock.
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  tasks_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

void HeadlessEventLoop::exit(int code) {
  std::lock_guard lock(mutex_);
  exiting_ = true;
  exit_code_ = code;
}

int HeadlessEventLoop::run(std::function<void(RunEvent)> on_event) {
  on_event(RunEvent::ready);
  std::deque<Task> dropped;  // destroyed outside the lock: a task may own things that post
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return exiting_ || !tasks_.empty(); });
      if (exiting_) {
        ended_ = true;
        dropped.swap(tasks_);
        break;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  on_event(RunEvent::exit);
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace lumerik::shell::headless
