#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "shell/worker_pool.h"

namespace lumerik::shell {
namespace {

// A bounded wait ends with the last task, or with its limit while a task is stuck.
TEST(WorkerTasks, ABoundedWaitEndsWithTheTasksOrWithItsLimit) {
  WorkerTasks tasks;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  tasks.spawn([opened] { opened.wait(); });
  EXPECT_FALSE(tasks.wait_until_idle_for(std::chrono::milliseconds(1)))
      << "a task that cannot end yet was taken for done";
  gate.set_value();
  EXPECT_TRUE(tasks.wait_until_idle_for(std::chrono::minutes(1)));
}

}  // namespace
}  // namespace lumerik::shell
