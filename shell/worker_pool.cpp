#include "shell/worker_pool.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace lumerik::shell {

void spawn(Task task) {
  // Never destroyed: workers may still be running when the process ends, which ends them.
  static auto* pool =
      new boost::asio::thread_pool(std::max(1u, std::thread::hardware_concurrency()));
  // Asio wants copyable handlers; the task lives on the heap until it runs.
  boost::asio::post(*pool, [task = std::make_shared<Task>(std::move(task))] { (*task)(); });
}

struct WorkerTasks::State {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t in_flight = 0;
};

WorkerTasks::WorkerTasks() : state_(std::make_shared<State>()) {}

void WorkerTasks::spawn(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->in_flight;
  }
  shell::spawn([state = state_, task = std::move(task)]() mutable {
    {
      // The task and everything it holds (a request's reply among them) are gone before the
      // count drops.
      Task run = std::move(task);
      run();
    }
    std::lock_guard lock(state->mutex);
    if (--state->in_flight == 0) state->idle.notify_all();
  });
}

void WorkerTasks::wait_until_idle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->in_flight == 0; });
}

bool WorkerTasks::wait_until_idle_for(std::chrono::steady_clock::duration limit) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, limit, [&] { return state_->in_flight == 0; });
}

}  // namespace lumerik::shell
