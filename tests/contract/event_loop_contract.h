#pragma once
// What every backend's event loop promises the portable core (shell/event_loop.h), written
// once and run over each backend built on the platform. A layer instantiates the suites with
// a maker per backend:
//
//   struct Maker {
//     std::unique_ptr<shell::EventLoop> create();  // main thread; the maker outlives the loop
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessEventLoop, EventLoopContract, ::testing::Types<Maker>);
//   INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessEventLoopDeathTest, EventLoopContractDeathTest,
//                                  ::testing::Types<Maker>);
//
// The prefix names the backend and the interface (test discovery keeps only the prefix), and
// the death cases' prefix ends in DeathTest. Include this header from one source file of a test
// program only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_loop.h"
#include "shell/main_thread_call.h"

namespace lumerik::shell::contract {

template <class Maker>
class EventLoopContract : public ::testing::Test {
 protected:
  Maker maker_;
  std::unique_ptr<EventLoop> loop_ = maker_.create();
};

TYPED_TEST_SUITE_P(EventLoopContract);

// Every post from every thread runs on the main thread, in the one order in which the posts
// were made: posting takes a ticket under a lock, so that order is known across threads.
TYPED_TEST_P(EventLoopContract, PostsFromSeveralThreadsRunOnTheMainThreadInPostingOrder) {
  EventLoop& loop = *this->loop_;
  constexpr int threads = 4, per_thread = 400;
  std::mutex posting;
  int next_ticket = 0;
  std::vector<int> ran;
  std::vector<std::vector<int>> per_poster(threads);
  std::vector<RunEvent> events;
  std::vector<std::thread> posters;

  const int code = loop.run([&](RunEvent event) {
    events.push_back(event);
    if (event != RunEvent::ready) return;
    for (int t = 0; t < threads; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < per_thread; ++i) {
          std::lock_guard lock(posting);
          const int ticket = next_ticket++;
          ASSERT_TRUE(loop.post([&, t, i, ticket] {
            EXPECT_TRUE(is_main_thread());
            ran.push_back(ticket);
            per_poster[t].push_back(i);
            if (ran.size() == static_cast<std::size_t>(threads * per_thread)) loop.exit(5);
          }));
        }
      });
  });
  for (auto& poster : posters) poster.join();

  EXPECT_EQ(code, 5);
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::exit}));
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(threads * per_thread));
  for (std::size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i], static_cast<int>(i));
  for (const auto& seen : per_poster) EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_FALSE(loop.post([] {})) << "posting after the loop ended must fail";
}

// A task posted by a task runs after everything queued before it.
TYPED_TEST_P(EventLoopContract, TasksPostedByATaskQueueBehindTheOthers) {
  EventLoop& loop = *this->loop_;
  std::vector<std::string> order;
  loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    loop.post([&] {
      order.push_back("a");
      loop.post([&] {
        order.push_back("a's own");
        loop.exit(0);
      });
    });
    loop.post([&] { order.push_back("b"); });
  });
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a's own"}));
}

// exit() ends the loop after the current task: what is still queued is dropped without
// running (and destroyed), and the loop says that it was asked to end.
TYPED_TEST_P(EventLoopContract, ExitFromATaskEndsTheLoopAfterThatTask) {
  EventLoop& loop = *this->loop_;
  std::vector<std::string> order;
  auto dropped = std::make_shared<int>(0);
  bool requested_before = true, requested_after = false;
  const int code = loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    requested_before = loop.exit_requested();
    loop.post([&] {
      order.push_back("exits");
      loop.exit(7);
      requested_after = loop.exit_requested();
      order.push_back("goes on to its end");
    });
    loop.post([&order, guard = dropped] { order.push_back("queued behind"); });
  });
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(requested_before);
  EXPECT_TRUE(requested_after);
  EXPECT_EQ(order, (std::vector<std::string>{"exits", "goes on to its end"}));
  EXPECT_EQ(dropped.use_count(), 1) << "the queued task was not destroyed";
  EXPECT_FALSE(loop.post([] {}));
}

// exit() in the ready turn: tasks still queued are dropped without running, and whoever waits
// for one is told.
TYPED_TEST_P(EventLoopContract, ExitInTheReadyTurnDropsQueuedTasksAndTellsTheirWaiters) {
  EventLoop& loop = *this->loop_;
  auto dropped = std::make_shared<int>(0);
  bool ran = false;
  std::vector<RunEvent> events;
  std::expected<int, std::string> answer;
  std::thread waiter;
  const int code = loop.run([&](RunEvent event) {
    events.push_back(event);
    if (event != RunEvent::ready) return;
    loop.post([&ran, guard = dropped] { ran = true; });
    loop.exit(3);
    waiter = std::thread([&] { answer = call_on_main_thread(loop, [] { return 1; }); });
    // The waiter's task is queued (or refused) before the loop turns; either way it never runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  waiter.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::exit}));
  EXPECT_FALSE(ran);
  EXPECT_EQ(dropped.use_count(), 1) << "the queued task was not destroyed";
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), failed_to_receive_message);
}

TYPED_TEST_P(EventLoopContract, AWorkerGetsItsAnswerFromTheMainThread) {
  EventLoop& loop = *this->loop_;
  std::expected<std::thread::id, std::string> answer;
  std::thread worker;
  loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    worker = std::thread([&] {
      answer = call_on_main_thread(loop, [] { return std::this_thread::get_id(); });
      loop.post([&] { loop.exit(0); });
    });
  });
  worker.join();
  EXPECT_EQ(answer, std::this_thread::get_id());
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopContract,
                            PostsFromSeveralThreadsRunOnTheMainThreadInPostingOrder,
                            TasksPostedByATaskQueueBehindTheOthers,
                            ExitFromATaskEndsTheLoopAfterThatTask,
                            ExitInTheReadyTurnDropsQueuedTasksAndTellsTheirWaiters,
                            AWorkerGetsItsAnswerFromTheMainThread);

template <class Maker>
class EventLoopContractDeathTest : public ::testing::Test {};

TYPED_TEST_SUITE_P(EventLoopContractDeathTest);

TYPED_TEST_P(EventLoopContractDeathTest, RefusesToBeCreatedOffTheMainThread) {
  EXPECT_DEATH(
      {
        std::thread t([] {
          TypeParam maker;
          auto loop = maker.create();
        });
        t.join();
      },
      "^Initializing the event loop outside of the main thread is a significant cross-platform "
      "compatibility hazard\\.");
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopContractDeathTest, RefusesToBeCreatedOffTheMainThread);

}  // namespace lumerik::shell::contract
