#include "app/context_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumerik::app {
namespace {

// Uses most of the 8 MiB stack: a thread with a default-sized stack (often 1 or 2 MiB on
// Windows, 8 MiB on Linux but less in some sandboxes) would fault.
[[gnu::noinline]] int deep(int depth) {
  volatile char frame[64 * 1024];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deep(depth - 1) + frame[0];
}

TEST(ContextThread, RunsOnAnotherThreadWithALargeStackAndWaits) {
  std::thread::id ran_on;
  int result = -1;
  ASSERT_TRUE(run_on_context_thread([&] {
    ran_on = std::this_thread::get_id();
    result = deep(100);  // about 6.4 MiB of frames
  }));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(result, 100 * 101 / 2);
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
  bool ran = false;
  EXPECT_FALSE(run_on_context_thread([&] { ran = true; }, static_cast<std::size_t>(-1) / 2));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace lumerik::app
