#include "shell/queue_event_loop.h"

#include "shell/fatal.h"

namespace lumerik::shell {

QueueEventLoop::QueueEventLoop() {
  require_main_thread_for_event_loop();
}

bool QueueEventLoop::post(Task task) {
  // Notified under the lock: once the main thread sees the task it may end the loop and
  // destroy it, so a poster must not touch the loop after releasing the lock.
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  tasks_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

void QueueEventLoop::exit(int code) {
  std::lock_guard lock(mutex_);
  exiting_ = true;
  exit_code_ = code;
}

bool QueueEventLoop::exit_requested() {
  std::lock_guard lock(mutex_);
  return exiting_;
}

int QueueEventLoop::run(std::function<void(RunEvent)> on_event) {
  if (!is_main_thread()) fatal("The event loop runs on the main thread only.");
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
  dropped.clear();
  on_event(RunEvent::exit);
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool QueueEventLoop::run_until(const std::function<bool()>& done,
                               std::chrono::steady_clock::time_point deadline) {
  if (!is_main_thread()) fatal("The event loop runs on the main thread only.");
  while (!done()) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return done();
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  return true;
}

}  // namespace lumerik::shell
