#pragma once
// The event loop of the main thread, as the portable core sees it. Each backend supplies one.

#include <functional>
#include <memory>

namespace lumerik::shell {

enum class RunEvent { ready, exit_requested, exit };

using Task = std::move_only_function<void()>;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Queues a task for the main thread. Callable from any thread; tasks run in the order in
  // which they were posted. Returns false once the loop has ended.
  virtual bool post(Task task) = 0;

  // Runs the loop on the main thread until exit() is called, delivering `ready` on the first
  // turn. Returns the exit code.
  virtual int run(std::function<void(RunEvent)> on_event) = 0;

  // Ends the loop after the current task. Main thread.
  virtual void exit(int code) = 0;

  // Whether the loop has been asked to end (exit(), or the system's own request to quit).
  // Work that waits on the main thread, such as the creation of a web view, stops waiting
  // then, and a failure that the ending caused is no failure of the application. Main thread.
  virtual bool exit_requested() = 0;
};

// Whether the calling thread is the process's main thread (the one that ran static
// initialisation and main).
bool is_main_thread();

// Stops the process unless called on the main thread: event loops belong to the main thread.
void require_main_thread_for_event_loop();

}  // namespace lumerik::shell
