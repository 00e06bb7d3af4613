// The Win32 event loop under Wine: what only this loop has (the hidden message window, nested
// message loops, timed waits, WM_QUIT), then the seam's event-loop contract. Wine runs the
// same message queue code paths that the loop relies on (PostMessageW, GetMessageW,
// DispatchMessageW); what it cannot show is real DPI awareness or the dark-mode switches of
// uxtheme, which it lacks.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/event_loop.h"
#include "shell/win32/system.h"
#include "tests/contract/event_loop_contract.h"

namespace lumerik::shell::win32 {
namespace {

using namespace std::chrono_literals;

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

TEST(Win32EventLoop, WmQuitFromAnyoneEndsTheLoopWithStatusZero) {
  Win32EventLoop loop;
  std::vector<RunEvent> events;
  const int code = loop.run([&](RunEvent event) {
    events.push_back(event);
    if (event == RunEvent::ready) loop.post([] { PostQuitMessage(9); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::exit}));
}

}  // namespace
}  // namespace lumerik::shell::win32

namespace lumerik::shell::contract {
namespace {

// Made directly, not through the backend: the backend's loop also loads the program's window
// icon, which this test program does not carry.
struct Win32LoopMaker {
  std::unique_ptr<EventLoop> create() { return std::make_unique<win32::Win32EventLoop>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32EventLoop, EventLoopContract, ::testing::Types<Win32LoopMaker>);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32EventLoopDeathTest, EventLoopContractDeathTest,
                               ::testing::Types<Win32LoopMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
