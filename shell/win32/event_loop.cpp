#include "shell/win32/event_loop.h"

#include "shell/fatal.h"
#include "shell/win32/system.h"
#include "shell/win32/webview2_loader.h"

namespace lumerik::shell::win32 {
namespace {

constexpr DWORD message_window_ex_style =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
constexpr DWORD message_window_style = WS_POPUP | WS_VISIBLE;
static_assert(message_window_ex_style == 0x080800A0 && message_window_style == 0x90000000);

// Mouse and keyboard on the generic desktop page, with arrival and removal notices.
void register_raw_input(HWND target) {
  RAWINPUTDEVICE devices[2]{};
  devices[0] = {1, 2, RIDEV_DEVNOTIFY, target};
  devices[1] = {1, 6, RIDEV_DEVNOTIFY, target};
  // Without raw input the host loses nothing it relies on: a failure is ignored.
  RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
}

void unregister_raw_input() {
  RAWINPUTDEVICE devices[2]{};
  devices[0] = {1, 2, RIDEV_REMOVE, nullptr};
  devices[1] = {1, 6, RIDEV_REMOVE, nullptr};
  RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
}

}  // namespace

Win32EventLoop::Win32EventLoop() {
  require_main_thread_for_event_loop();
  enable_per_monitor_dpi_awareness();
  allow_dark_mode_for_app();

  wake_message_ = RegisterWindowMessageW(L"Lumerik Studio Event Loop Wake");
  if (wake_message_ == 0) fatal("failed to register the event loop's wake message");

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = message_window_class;
  // A second loop in the same process (tests) finds the class registered already.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    fatal("failed to register the event loop's window class");

  window_ = CreateWindowExW(message_window_ex_style, message_window_class, L"", 0, 0, 0, 0, 0,
                            nullptr, nullptr, instance, this);
  if (!window_) fatal("failed to create the event loop's message window");
  SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(message_window_style));
  register_raw_input(window_);

  webview2_runtime_found_ = installed_browser_version().has_value();
  timed_thread_ = std::thread([this] { timed_wait_thread(); });
}

Win32EventLoop::~Win32EventLoop() {
  {
    std::lock_guard lock(timed_mutex_);
    timed_stop_ = true;
  }
  timed_wake_.notify_all();
  timed_thread_.join();
  timed_.clear();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  tasks_.clear();
  unregister_raw_input();
  DestroyWindow(window_);
}

LRESULT CALLBACK Win32EventLoop::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (loop && message == loop->wake_message_) {
    loop->run_one_posted_task();
    return 0;
  }
  // Raw input included: DefWindowProcW releases its buffers.
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32EventLoop::wake_locked() {
  // One wake message is outstanding at a time, so a burst of posts cannot fill the thread's
  // message queue. When posting fails all the same, the loop retries after its next message.
  if (!wake_pending_ && PostMessageW(window_, wake_message_, 0, 0)) wake_pending_ = true;
}

void Win32EventLoop::run_one_posted_task() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    // The next task gets its own wake before this one runs, so that a nested message loop
    // inside this task (a dialog, a synchronous creation) goes on running tasks in order.
    if (!tasks_.empty()) wake_locked();
  }
  task();
}

bool Win32EventLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  tasks_.push_back(std::move(task));
  wake_locked();
  return true;
}

bool Win32EventLoop::post_after(std::chrono::steady_clock::duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
  }
  {
    std::lock_guard lock(timed_mutex_);
    if (timed_stop_) return false;
    timed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  timed_wake_.notify_one();
  return true;
}

void Win32EventLoop::timed_wait_thread() {
  std::unique_lock lock(timed_mutex_);
  while (!timed_stop_) {
    if (timed_.empty()) {
      timed_wake_.wait(lock);
      continue;
    }
    const auto due = timed_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      timed_wake_.wait_until(lock, due);
      continue;
    }
    Task task = std::move(timed_.begin()->second);
    timed_.erase(timed_.begin());
    lock.unlock();
    post(std::move(task));  // dropped when the loop has ended
    lock.lock();
  }
}

void Win32EventLoop::defer(Task work) {
  deferred_.push_back(std::move(work));
}

void Win32EventLoop::run_deferred_work() {
  while (!deferred_.empty()) {
    Task work = std::move(deferred_.front());
    deferred_.pop_front();
    work();
  }
}

void Win32EventLoop::exit(int code) {
  exiting_ = true;
  exit_code_ = code;
  // Makes sure the loop turns once more, also when exit() came from a message that another
  // thread sent while the loop was waiting.
  PostMessageW(window_, WM_NULL, 0, 0);
}

int Win32EventLoop::run(std::function<void(RunEvent)> on_event) {
  on_event(RunEvent::ready);
  run_deferred_work();
  MSG message;
  while (!exiting_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) fatal("GetMessageW failed in the event loop");
    if (got == 0) {  // WM_QUIT from anywhere ends the loop with status 0
      exit_code_ = 0;
      break;
    }
    if (!filter_ || !filter_(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    run_deferred_work();
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) wake_locked();
  }

  std::deque<Task> dropped;  // destroyed outside the lock: a task may own things that post
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(tasks_);
  }
  dropped.clear();
  deferred_.clear();
  on_event(RunEvent::exit);
  return exit_code_;
}

}  // namespace lumerik::shell::win32
