#include "shell/worker_pool.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <thread>

namespace lumerik::shell {

void spawn(Task task) {
  // Never destroyed: workers may still be running when the process ends, which ends them.
  static auto* pool = new boost::asio::thread_pool(std::max(1u, std::thread::hardware_concurrency()));
  // Asio wants copyable handlers; the task lives on the heap until it runs.
  boost::asio::post(*pool, [task = std::make_shared<Task>(std::move(task))] { (*task)(); });
}

}  // namespace lumerik::shell
