#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/headless/event_loop.h"
#include "shell/worker_pool.h"

namespace lumerik::shell::headless {
namespace {

TEST(HeadlessEventLoop, RunsPostsFromManyThreadsInPostingOrderPerThread) {
  HeadlessEventLoop loop;
  constexpr int threads = 4, per_thread = 500;
  std::vector<std::vector<int>> seen(threads);
  int total = 0;
  std::vector<RunEvent> events;

  int code = loop.run([&](RunEvent event) {
    events.push_back(event);
    if (event != RunEvent::ready) return;
    for (int t = 0; t < threads; ++t) {
      spawn([&, t] {
        for (int i = 0; i < per_thread; ++i)
          ASSERT_TRUE(loop.post([&, t, i] {
            EXPECT_TRUE(is_main_thread());
            seen[t].push_back(i);
            if (++total == threads * per_thread) loop.exit(3);
          }));
      });
    }
  });

  EXPECT_EQ(code, 3);
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::exit}));
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(per_thread));
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  }
  EXPECT_FALSE(loop.post([] {})) << "posting after the loop ended must fail";
}

TEST(HeadlessEventLoopDeathTest, RefusesToBeCreatedOffTheMainThread) {
  EXPECT_DEATH(
      {
        std::thread t([] { HeadlessEventLoop loop; });
        t.join();
      },
      "^Initializing the event loop outside of the main thread is a significant cross-platform "
      "compatibility hazard\\.");
}

}  // namespace
}  // namespace lumerik::shell::headless
