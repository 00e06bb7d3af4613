/*
 * Tests call_on_main_thread against a hand-driven EventLoop. A worker thread makes the call, and
 * the test thread pulls the posted task from ManualLoop and either runs it or destroys it. It then
 * checks what the worker got back. ManualLoop keeps a mutex-guarded queue and an ended flag.
 * wait_for_task blocks until the worker's post has arrived, so the test never races ahead of it.
 */
#include "shell/main_thread_call.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace lumerik::shell {
namespace {

// A loop driven by hand: the test decides whether a posted task runs or is dropped.
class ManualLoop final : public EventLoop {
 public:
  // Once end() has run, post refuses the task, as a loop that has stopped would. Otherwise the
  // notify wakes a waiting wait_for_task.
  bool post(Task task) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    tasks_.push_back(std::move(task));
    posted_.notify_all();
    return true;
  }
  int run(std::function<void(RunEvent)>) override { return 0; }
  void exit(int) override {}
  bool exit_requested() override { return false; }

  // Moves the task out of the queue, so the test owns it and decides whether it runs.
  Task wait_for_task() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return !tasks_.empty(); });
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
  bool ended_ = false;
};

TEST(MainThreadCall, WorkRunsOnTheMainThreadAndItsResultComesBack) {
  ManualLoop loop;
  std::expected<std::string, std::string> result;
  std::thread worker([&] {
    result = call_on_main_thread(loop, [] {
      EXPECT_TRUE(is_main_thread());
      return std::string("on main");
    });
  });
  loop.wait_for_task()();
  worker.join();
  EXPECT_EQ(result, "on main");
}

TEST(MainThreadCall, ADroppedTaskAnswersFailedToReceiveMessage) {
  ManualLoop loop;
  std::expected<void, std::string> result;
  bool ran = false;
  std::thread worker([&] { result = call_on_main_thread(loop, [&] { ran = true; }); });
  // Assigning nullptr destroys the task unrun. worker.join() only returns because the call then
  // gives up with an error instead of waiting forever.
  loop.wait_for_task() = nullptr;  // dropped without running, as for a window that is gone
  worker.join();
  EXPECT_FALSE(ran);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to receive message");
}

TEST(MainThreadCall, PostingAfterTheLoopEndedFails) {
  ManualLoop loop;
  loop.end();
  std::expected<int, std::string> result;
  std::thread worker([&] { result = call_on_main_thread(loop, [] { return 1; }); });
  worker.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to receive message");
}

TEST(MainThreadCall, OnTheMainThreadTheWorkRunsAtOnce) {
  ManualLoop loop;
  loop.end();  // nothing can be posted: the work must not go through the loop
  EXPECT_EQ(call_on_main_thread(loop, [] { return 7; }), 7);
}

}  // namespace
}  // namespace lumerik::shell
