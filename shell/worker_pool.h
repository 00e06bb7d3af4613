#pragma once
// The pool of worker threads that runs the asynchronous commands: created on first use, one
// worker per logical processor, alive for the rest of the process.

#include <chrono>
#include <memory>

#include "shell/event_loop.h"

namespace lumerik::shell {

// Runs `task` on one of the workers.
void spawn(Task task);

// The tasks that one owner hands to the workers, counted until each has run and what it held is
// gone, so that the owner can wait for the last of them before the state they reach goes away.
class WorkerTasks {
 public:
  WorkerTasks();
  WorkerTasks(const WorkerTasks&) = delete;
  WorkerTasks& operator=(const WorkerTasks&) = delete;

  // Runs `task` on one of the workers, counted. Any thread.
  void spawn(Task task);
  // Blocks until no counted task is waiting or running.
  void wait_until_idle();
  // The same for at most `limit`; whether no task was left.
  bool wait_until_idle_for(std::chrono::steady_clock::duration limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lumerik::shell
