// The web view's answers to failures of the runtime's processes, under Wine: the played runtime
// (played_runtime.h) raises ProcessFailed of each kind and the environment's BrowserProcessExited,
// and the test's failure hook answers as the application does (a crashed page is reloaded, an
// unresponsive one gets the question, withdrawn when it answers again). The dialogs are the real
// ones, read and answered as they open.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/event_loop.h"
#include "shell/win32/missing_runtime.h"
#include "shell/win32/system.h"
#include "shell/win32/wait_or_reload.h"
#include "shell/win32/webview_host.h"
#include "tests/windows/fake_runtime/installed_runtime.h"
#include "tests/windows/fake_runtime/played_runtime.h"

namespace lumerik::shell::win32 {
namespace {

using testing::PlayedRuntime;

// Dispatches every message already waiting on this thread and returns once the queue is empty,
// without blocking; the runtime's events reach the web view only through posted work, so each test
// calls this before it looks at what the hook was told.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Reads into a fixed buffer of 1024 characters, so a longer text comes back cut to 1023; every
// text the tests search for must fit within that.
std::wstring window_text(HWND window) {
  wchar_t text[1024]{};
  GetWindowTextW(window, text, 1024);
  return text;
}

// The dialogs that this thread opens while it lives: their texts (the dialog's own and its
// controls'), read as each is activated, and what the test does then.
class DialogWatch {
 public:
  // The hook covers only the calling thread, so it sees only the dialogs this test's own message
  // loop opens; the single static pointer means only one watch can be live at a time.
  explicit DialogWatch(std::function<void(HWND dialog)> on_open) : on_open_(std::move(on_open)) {
    watch_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
  }
  // Unhooking comes before the pointer is cleared, so no callback can run against a watch that is
  // going away.
  ~DialogWatch() {
    UnhookWindowsHookEx(hook_);
    watch_ = nullptr;
  }
  DialogWatch(const DialogWatch&) = delete;
  DialogWatch& operator=(const DialogWatch&) = delete;

  // Each dialog appears once, in the order it was first activated; a handle stays in the list
  // after its window is destroyed, which is how the tests check that a question was closed.
  std::vector<HWND> dialogs;
  // Collects the texts of all the dialogs, so a search here covers every dialog seen so far.
  std::wstring texts;  // one line per text

 private:
  // HCBT_ACTIVATE passes the window about to be activated in wparam; "#32770" is the dialog class
  // that task dialogs and message boxes use. The find skips a dialog that is activated again, so
  // on_open_ runs once for each dialog.
  static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
    // Sixteen characters hold "#32770"; a longer class name is cut short and so cannot match.
    wchar_t name[16]{};
    const HWND window = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_ACTIVATE && watch_ && GetClassNameW(window, name, 16) &&
        std::wstring_view(name) == L"#32770" &&
        std::find(watch_->dialogs.begin(), watch_->dialogs.end(), window) ==
            watch_->dialogs.end()) {
      watch_->dialogs.push_back(window);
      watch_->texts += window_text(window) + L"\n";
      // EnumChildWindows also visits the children's own children, so texts nested inside the
      // dialog's controls are read too. The lambda captures nothing and reaches the watch through
      // the static pointer, because the LPARAM passed is 0.
      EnumChildWindows(
          window,
          [](HWND child, LPARAM) -> BOOL {
            watch_->texts += window_text(child) + L"\n";
            return TRUE;
          },
          0);
      if (watch_->on_open_) watch_->on_open_(window);
    }
    // The event is always passed on, so the watch never blocks or changes the activation.
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  // The hook procedure is static and gets no user pointer, so this is its only way to reach the
  // watch object.
  static inline DialogWatch* watch_ = nullptr;
  std::function<void(HWND)> on_open_;
  HHOOK hook_ = nullptr;
};

class WebViewRecovery : public testing::InstalledRuntime {
 protected:
  void SetUp() override {
    InstalledRuntime::SetUp();
    register_machine_runtime();
    // The loop is made after the runtime is registered, because constructing it is when the check
    // for the runtime happens.
    loop_ = std::make_unique<Win32EventLoop>();  // checks for the runtime now
    ASSERT_TRUE(loop_->webview2_runtime_found());
    // The loader finds this very library again, which then answers with the played runtime.
    const HMODULE client = LoadLibraryW(library_.c_str());
    ASSERT_NE(client, nullptr);
    // The client is then pointed at an environment: start() gives it each fresh played runtime's
    // environment, and TearDown gives it nullptr.
    answer_with_ = reinterpret_cast<FakeClientAnswerWithFunction>(
        reinterpret_cast<void*>(GetProcAddress(client, "fake_client_answer_with")));
    // The window has no WS_VISIBLE, so it stays hidden and serves only as the web view's parent.
    parent_ = CreateWindowExW(0, L"STATIC", L"Lumerik Studio", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }

  // The client is detached first and the parent destroyed, then posted work is drained while every
  // object still lives; after that the web views are released before the loop and the runtime.
  void TearDown() override {
    if (answer_with_) answer_with_(nullptr);
    if (parent_) DestroyWindow(parent_);
    pump();
    replacements.clear();
    in_window.reset();
    webview.reset();
    loop_.reset();
    runtime.reset();
    InstalledRuntime::TearDown();
  }

  // A web view on a fresh played runtime, whose hook records each failure and answers it as the
  // application does: `answer` when given, else a crashed page is reloaded.
  void start(std::function<void(const ProcessFailure&)> answer = {}) {
    // The web views of a runtime go before it.
    replacements.clear();
    in_window.reset();
    webview.reset();
    // Each start gets a fresh runtime, so its counters (reloads, controllers, navigations) begin
    // at zero.
    runtime = std::make_unique<PlayedRuntime>();
    answer_with_(reinterpret_cast<IUnknown*>(runtime->environment()));
    failures.clear();
    WebViewSettings settings;
    settings.label = "main";
    settings.url = "http://localhost:1420/";
    settings.data_directory = (folder_ / L"data").string();
    settings.drag_drop = false;
    settings.init_scripts = {{"page()", false}};
    // The hook is given the answer by value. A given answer replaces the default entirely, so
    // under it a crashed page is not reloaded. The reload goes through current(), so after a
    // replacement it reaches the new web view.
    settings.handlers.process_failed = [this, answer](const ProcessFailure& failure) {
      failures.push_back(failure);
      if (answer) return answer(failure);
      if (failure.kind == ProcessFailureKind::renderer_exited) current()->reload();
    };
    settings.handlers.replaced = [this](WebViewPtr replacement) {
      replacements.push_back(std::move(replacement));
    };
    WebViewHost host;
    host.parent = parent_;
    host.window_label = "main";
    // When the web view is replaced, the window's slot takes the new one; the restart test checks
    // that in_window and the recorded replacement are the same object.
    host.replace = [this](WebViewPtr replacement) { in_window = std::move(replacement); };
    // Clears the base's record so calls() counts from this start; the restart test expects 2
    // there, this creation and the restart's.
    reset_calls();
    auto made = create_webview(*loop_, host, settings);
    ASSERT_TRUE(made) << made.error();
    webview = *made;
    in_window = webview;
  }

  // The web view in the window now.
  const WebViewPtr& current() const { return in_window; }

  std::unique_ptr<PlayedRuntime> runtime;
  WebViewPtr webview, in_window;
  std::vector<ProcessFailure> failures;
  std::vector<WebViewPtr> replacements;

 private:
  std::unique_ptr<Win32EventLoop> loop_;
  FakeClientAnswerWithFunction answer_with_ = nullptr;
  HWND parent_ = nullptr;
};

TEST_F(WebViewRecovery, EachKindOfFailedProcessReachesTheHookOrTheLogAndOnlyTheRenderersReloads) {
  struct Case {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason;
    int exit_code;
    std::optional<ProcessFailure> told;  // none: logged only
    int reloads;
  };
  using Kind = ProcessFailureKind;
  // A case's told is the failure the hook must see, and nullopt means only logged: the GPU and
  // utility kinds never reach the hook. By default only a renderer that exited is reloaded, so a
  // frame's renderer is reported but gets 0 reloads.
  const Case cases[] = {
      {"renderer crashed", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, -1073741819,
       ProcessFailure{Kind::renderer_exited, "crashed", -1073741819}, 1},
      {"renderer killed", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED, 1,
       ProcessFailure{Kind::renderer_exited, "killed", 1}, 1},
      {"renderer out of memory", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, 3,
       ProcessFailure{Kind::renderer_exited, "out of memory", 3}, 1},
      {"frame's renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 5,
       ProcessFailure{Kind::frame_renderer_exited, "unexpected", 5}, 0},
      {"GPU", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, 2, std::nullopt, 0},
      {"utility", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED, 0, std::nullopt, 0},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One web view serves every case, so what each case counts is reset before it runs.
    failures.clear();
    runtime->reloads = 0;
    runtime->fail_process(c.kind, c.reason, c.exit_code);
    // Delivery is deferred: nothing may reach the hook while fail_process is still on the stack,
    // only in the pump that follows.
    EXPECT_TRUE(failures.empty()) << "told inside the runtime's call";
    pump();
    ASSERT_EQ(failures.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(failures[0].kind, c.told->kind);
      EXPECT_EQ(failures[0].reason, c.told->reason);
      EXPECT_EQ(failures[0].exit_code, c.told->exit_code);
    }
    EXPECT_EQ(runtime->reloads, c.reloads);
    // None of these kinds costs the page its controller.
    EXPECT_EQ(runtime->controllers_closed, 0) << "the page stays in its web view";
  }
  EXPECT_TRUE(replacements.empty());
}

TEST_F(WebViewRecovery, AnUnresponsivePageGetsTheQuestionWhichItsAnswerCloses) {
  std::optional<bool> answered;
  start([&](const ProcessFailure& failure) {
    if (failure.kind == ProcessFailureKind::renderer_unresponsive)
      current()->ask_wait_or_reload([&](bool reload) { answered = reload; });
    if (failure.kind == ProcessFailureKind::renderer_responsive) current()->withdraw_question();
  });
  // The page answers the host's probe while the question is open.
  DialogWatch watch([&](HWND) { runtime->answer_scripts(); });
  runtime->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                        COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0);
  // The question's modal loop runs inside this dispatch, and the pump returns only after the
  // question has been withdrawn and closed.
  pump();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].kind, ProcessFailureKind::renderer_unresponsive);
  EXPECT_EQ(failures[0].reason, "unresponsive");
  EXPECT_EQ(failures[0].exit_code, std::nullopt) << "a process that hangs has not exited";
  EXPECT_EQ(failures[1].kind, ProcessFailureKind::renderer_responsive);
  ASSERT_EQ(watch.dialogs.size(), 1u);
  for (std::wstring_view text : {std::wstring_view(L"Lumerik Studio"), wait_or_reload_heading,
                                 wait_or_reload_text, wait_button_text, reload_button_text})
    EXPECT_NE(watch.texts.find(text), std::wstring::npos) << to_utf8(text) << " in\n"
                                                          << to_utf8(watch.texts);
  EXPECT_FALSE(IsWindow(watch.dialogs[0])) << "the question stays open";
  EXPECT_EQ(answered, std::nullopt) << "a withdrawn question was answered";
  EXPECT_EQ(runtime->reloads, 0);
}

TEST_F(WebViewRecovery, TheUsersAnswerToTheQuestionReachesTheHost) {
  // Every button gets a fresh start, so answers and counts never carry over from one button to the
  // next.
  for (const int button : {reload_button, wait_button}) {
    std::optional<bool> answered;
    start([&](const ProcessFailure& failure) {
      if (failure.kind == ProcessFailureKind::renderer_unresponsive)
        current()->ask_wait_or_reload([&](bool reload) { answered = reload; });
    });
    DialogWatch watch([&](HWND dialog) {
      // TDM_CLICK_BUTTON makes the task dialog act as if that button were clicked, which closes it
      // with the button's answer.
      PostMessageW(dialog, TDM_CLICK_BUTTON, static_cast<WPARAM>(button), 0);
    });
    // Said twice while the page hangs: asked once, the page probed once.
    for (int i = 0; i < 2; ++i)
      runtime->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, 0);
    pump();
    EXPECT_EQ(watch.dialogs.size(), 1u);
    // true only for the reload button; for the wait button the host hears false.
    EXPECT_EQ(answered, button == reload_button);
    // "0" is the probe script here: two reports while the page hangs run it exactly once.
    EXPECT_EQ(std::count(runtime->executed_scripts.begin(), runtime->executed_scripts.end(),
                         std::wstring(L"0")),
              1);
  }
}

TEST_F(WebViewRecovery, ABrowserThatWentIsStartedAgainWithTheSameFolderScriptsAndPage) {
  struct Case {
    const char* name;
    bool failure_first;  // ProcessFailed before the environment's BrowserProcessExited
    ProcessFailure told;
  };
  const Case cases[] = {
      {"failed, then ended", true,
       ProcessFailure{ProcessFailureKind::browser_exited, "crashed", 7}},
      {"ended only", false,
       ProcessFailure{ProcessFailureKind::browser_exited, "unexpected", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    // Copied now so it can be compared after the restart: the new environment must reuse the same
    // data folder.
    const std::wstring first_folder = calls().user_data_folder;
    ASSERT_EQ(runtime->navigations, std::vector<std::wstring>{L"http://localhost:1420/"});
    if (c.failure_first) {
      runtime->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, 7);
      pump();
      // The controller goes at once; the new browser waits until the old one's processes ended.
      EXPECT_EQ(runtime->controllers_closed, 1);
      EXPECT_EQ(runtime->controllers_created, 1);
      EXPECT_TRUE(replacements.empty());
    }
    runtime->end_browser(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    pump();
    // Even when both events arrive, the hook hears the browser's exit only once.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, c.told.kind);
    EXPECT_EQ(failures[0].reason, c.told.reason);
    EXPECT_EQ(failures[0].exit_code, c.told.exit_code);

    EXPECT_EQ(calls().calls, 2) << "a new environment";
    EXPECT_EQ(std::wstring(calls().user_data_folder), first_folder);
    EXPECT_EQ(runtime->controllers_created, 2);
    EXPECT_EQ(runtime->controllers_closed, 1);
    // The restarted web view's creation scripts include the settings' own, recorded last.
    ASSERT_EQ(runtime->creation_scripts.size(), 4u);
    EXPECT_EQ(runtime->creation_scripts[3], L"page()");
    EXPECT_EQ(runtime->navigations,
              (std::vector<std::wstring>{L"http://localhost:1420/", L"http://localhost:1420/"}));
    ASSERT_EQ(replacements.size(), 1u);
    EXPECT_NE(replacements[0], webview);
    EXPECT_EQ(replacements[0]->label(), "main");
    EXPECT_EQ(in_window, replacements[0]) << "the window holds the new web view";

    // The old web view is done; the new one hears the next failure.
    webview->reload();
    EXPECT_EQ(runtime->reloads, 0);
    // The default answer reloads through current(), which is now the replacement, so the crash
    // below reaches the new web view and counts one reload.
    runtime->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, 1);
    pump();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].kind, ProcessFailureKind::renderer_exited);
    EXPECT_EQ(runtime->reloads, 1);
  }
}

TEST_F(WebViewRecovery, ABrowserThatCannotBeStartedAgainIsToldToTheUserAndReportedLost) {
  start();
  // Set after start(), so the first creation succeeds and only the attempt to create the browser
  // again fails.
  SetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", L"all");
  // Clicking OK lets the dialog's modal loop end, and then the pump can return.
  DialogWatch watch([](HWND dialog) { PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0); });
  runtime->end_browser(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  pump();
  const std::string reason = "failed to create webview: WebView2 error: 0x80004005";
  // The exit is reported first, then the loss with the creation's error as its reason.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].kind, ProcessFailureKind::browser_exited);
  EXPECT_EQ(failures[1].kind, ProcessFailureKind::browser_lost);
  EXPECT_EQ(failures[1].reason, reason);
  ASSERT_EQ(watch.dialogs.size(), 1u) << "the user is told before the host hears it";
  const std::wstring wide_reason = to_wide(reason);
  for (std::wstring_view text : {missing_runtime_title, runtime_lost_text,
                                 std::wstring_view(wide_reason), webview2_download_url})
    EXPECT_NE(watch.texts.find(text), std::wstring::npos) << to_utf8(text) << " in\n"
                                                          << to_utf8(watch.texts);
  // With no new browser, the window keeps its first web view and no second controller is created.
  EXPECT_TRUE(replacements.empty());
  EXPECT_EQ(in_window, webview);
  EXPECT_EQ(runtime->controllers_created, 1);
}

}  // namespace
}  // namespace lumerik::shell::win32
