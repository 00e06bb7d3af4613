// The Win32 event loop under Wine: posting order across threads, the hidden message window,
// nested message loops, timed waits, and how the loop ends. Wine runs the same message queue
// code paths that the loop relies on (PostMessageW, GetMessageW, DispatchMessageW); what it
// cannot show is real DPI awareness or the dark-mode switches of uxtheme, which it lacks.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/main_thread_call.h"
#include "shell/win32/event_loop.h"
#include "shell/win32/system.h"

namespace lumerik::shell::win32 {
namespace {

using namespace std::chrono_literals;

TEST(Win32EventLoop, PostsFromSeveralThreadsRunOnTheMainThreadInPostingOrder) {
  Win32EventLoop loop;
  constexpr int threads = 4, per_thread = 400;
  // Posting takes a ticket under a lock, so the posting order across threads is known.
  std::mutex posting;
  int next_ticket = 0;
  std::vector<int> ran;
  std::vector<std::vector<int>> per_poster(threads);
  std::vector<std::thread> posters;

  const int code = loop.run([&](RunEvent event) {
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
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(threads * per_thread));
  for (std::size_t i = 0; i < ran.size(); ++i) ASSERT_EQ(ran[i], static_cast<int>(i));
  for (const auto& seen : per_poster) EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_FALSE(loop.post([] {})) << "posting after the loop ended must fail";
}

TEST(Win32EventLoop, HiddenMessageWindowHasItsClassAndStyles) {
  Win32EventLoop loop;
  const HWND window = loop.message_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"Host Thread Event Target", nullptr), window);
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS},
            0x90000000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), 0x080800A0u);
  EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), 0u);
  // Created at 0,0 with no size; the system raises a top-level window to its smallest
  // tracking size, so only the position is certain.
  RECT rect{1, 1, 1, 1};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_GT(windows_build_number(), 0u);
  // Wine ships no WebView2 runtime, so the check made at creation finds none.
  EXPECT_FALSE(loop.webview2_runtime_found());
}

TEST(Win32EventLoop, NestedMessageLoopsKeepRunningPostedTasksInOrder) {
  Win32EventLoop loop;
  std::vector<std::string> order;
  bool third_ran = false;
  loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    loop.post([&] {
      order.push_back("first begins");
      // A modal loop, as a dialog or a synchronous web view creation runs one.
      MSG message;
      while (!third_ran && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      order.push_back("first ends");
      loop.exit(0);
    });
    std::thread([&] {
      loop.post([&] { order.push_back("second"); });
      loop.post([&] {
        order.push_back("third");
        third_ran = true;
      });
    }).join();
  });
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "second", "third", "first ends"}));
}

TEST(Win32EventLoop, TimedPostsRunAfterTheirDelayInDeadlineOrder) {
  Win32EventLoop loop;
  std::vector<int> order;
  std::chrono::steady_clock::duration first_waited{};
  const auto start = std::chrono::steady_clock::now();
  loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    ASSERT_TRUE(loop.post_after(120ms, [&] {
      order.push_back(2);
      loop.exit(0);
    }));
    ASSERT_TRUE(loop.post_after(40ms, [&] {
      order.push_back(1);
      first_waited = std::chrono::steady_clock::now() - start;
    }));
    loop.post([&] { order.push_back(0); });
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_GE(first_waited, 40ms);
  EXPECT_FALSE(loop.post_after(1ms, [] {}));
}

TEST(Win32EventLoop, EndingTheLoop) {
  {
    // WM_QUIT, whoever posts it, ends the loop with status 0.
    Win32EventLoop loop;
    std::vector<RunEvent> events;
    const int code = loop.run([&](RunEvent event) {
      events.push_back(event);
      if (event == RunEvent::ready) loop.post([] { PostQuitMessage(9); });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::exit}));
  }
  {
    // exit() in the ready turn; tasks still queued are dropped without running, and whoever
    // waits for one is told.
    Win32EventLoop loop;
    auto dropped = std::make_shared<int>(0);
    bool ran = false;
    std::expected<int, std::string> answer;
    std::thread waiter;
    const int code = loop.run([&](RunEvent event) {
      if (event != RunEvent::ready) return;
      loop.post([&ran, guard = dropped] { ran = true; });
      loop.exit(3);
      waiter = std::thread([&] { answer = call_on_main_thread(loop, [] { return 1; }); });
      // The waiter's task is queued (or refused) before the loop turns.
      std::this_thread::sleep_for(50ms);
    });
    waiter.join();
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(ran);
    EXPECT_EQ(dropped.use_count(), 1) << "the queued task was not destroyed";
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "failed to receive message");
  }
}

TEST(Win32EventLoop, AWorkerGetsItsAnswerFromTheMainThread) {
  Win32EventLoop loop;
  std::expected<DWORD, std::string> answer;
  const DWORD main_thread = GetCurrentThreadId();
  std::thread worker;
  loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    worker = std::thread([&] {
      answer = call_on_main_thread(loop, [] { return GetCurrentThreadId(); });
      loop.post([&] { loop.exit(0); });
    });
  });
  worker.join();
  EXPECT_EQ(answer, main_thread);
}

TEST(Win32EventLoopDeathTest, RefusesToBeCreatedOffTheMainThread) {
  EXPECT_DEATH(
      {
        std::thread t([] { Win32EventLoop loop; });
        t.join();
      },
      "Initializing the event loop outside of the main thread is a significant cross-platform "
      "compatibility hazard\\.");
}

}  // namespace
}  // namespace lumerik::shell::win32
