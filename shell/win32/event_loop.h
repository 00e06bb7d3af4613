#pragma once
// The Win32 event loop of the main thread. Creating it prepares the process (per-monitor DPI
// awareness, dark mode for the application), creates the hidden message window of class
// `Host Thread Event Target` that other threads wake, registers raw input and checks once for
// the WebView2 runtime. run() is the message loop: GetMessageW, the message filter (menu
// accelerators), TranslateMessage, DispatchMessageW, then the work queued during that message.
//
// Tasks posted from any thread travel as one registered window message each to the hidden
// window and run in posting order, also inside the nested message loops of modal dialogs and
// of synchronous web view creation. Tasks still queued when the loop ends are dropped without
// running, so whoever waits for one learns that it will never answer.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "shell/event_loop.h"

namespace lumerik::shell::win32 {

class Win32EventLoop final : public EventLoop {
 public:
  static constexpr const wchar_t* message_window_class = L"Host Thread Event Target";

  // Main thread only (the process stops otherwise).
  Win32EventLoop();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  bool post(Task task) override;
  int run(std::function<void(RunEvent)> on_event) override;
  void exit(int code) override;
  bool exit_requested() override { return exiting_; }

  // Posts `task` once `delay` has passed; the timed-wait thread does the waiting. False once
  // the loop has ended.
  bool post_after(std::chrono::steady_clock::duration delay, Task task);

  // Main thread: runs `work` right after the message being handled, before the next one is
  // taken (for notifications that must not run inside a window procedure).
  void defer(Task work);

  // Main thread: `filter` sees every message that run() takes, before it is translated and
  // dispatched, and keeps it from both by returning true (how keyboard accelerators work).
  void set_message_filter(std::function<bool(MSG&)> filter) { filter_ = std::move(filter); }

  HWND message_window() const { return window_; }

  // Whether a WebView2 runtime was found when the loop was created.
  bool webview2_runtime_found() const { return webview2_runtime_found_; }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_one_posted_task();
  void wake_locked();
  void run_deferred_work();
  void timed_wait_thread();

  HWND window_ = nullptr;
  UINT wake_message_ = 0;
  bool webview2_runtime_found_ = false;

  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool wake_pending_ = false;  // a wake message is on its way to the hidden window
  bool ended_ = false;

  // Main thread only.
  std::deque<Task> deferred_;
  std::function<bool(MSG&)> filter_;
  bool exiting_ = false;
  int exit_code_ = 0;

  std::mutex timed_mutex_;
  std::condition_variable timed_wake_;
  std::multimap<std::chrono::steady_clock::time_point, Task> timed_;
  bool timed_stop_ = false;
  std::thread timed_thread_;
};

}  // namespace lumerik::shell::win32
