#pragma once
// A WebView2 runtime played by a test, behind the stand-in client library: the environment, the
// controller, the web view and its settings that the host's web view code talks to. The stand-in
// answers environment creation with the played environment (fake_client_answer_with); the test
// then plays what a runtime would do: a page posting a message, a navigation starting. It
// records the document-creation scripts and the scripts run in the page.
//
// The objects are raw vtables rather than classes (an ICoreWebView2 alone has 58 methods):
// every slot answers S_OK (or E_NOTIMPL for the objects' getters that no test plays) without
// looking at its arguments, which on x86-64 is sound since the caller removes them; the
// methods a test needs are played by functions of their own signature. QueryInterface answers
// IUnknown and the object's own interface only, as an older runtime would; reference counts
// are not kept, the objects live as long as the PlayedRuntime.

#include <array>
#include <string>
#include <vector>

#include "shell/win32/com.h"
#include "shell/win32/webview2.h"
#include "tests/windows/vtable_slot.h"

namespace lumerik::testing {

using namespace lumerik::shell::win32;

template <class Interface>
class Played {
 public:
  explicit Played(HRESULT answer) {
    table_.fill(answer == S_OK ? reinterpret_cast<void*>(&succeed)
                               : reinterpret_cast<void*>(&not_implemented));
    table_[0] = reinterpret_cast<void*>(&query);
    table_[1] = table_[2] = reinterpret_cast<void*>(&count);
    vtable_ = table_.data();
  }
  Played(const Played&) = delete;
  Played& operator=(const Played&) = delete;

  // `function` (a lambda without captures, taking the object and the method's arguments)
  // answers `method` from now on.
  template <class Base, class... Args>
  void play(HRESULT (STDMETHODCALLTYPE Base::*method)(Args...),
            HRESULT (*function)(Interface*, Args...)) {
    table_[slot_of(method)] = reinterpret_cast<void*>(function);
  }
  Interface* get() { return reinterpret_cast<Interface*>(this); }

 private:
  static HRESULT STDMETHODCALLTYPE succeed() { return S_OK; }
  static HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
  static ULONG STDMETHODCALLTYPE count(void*) { return 1; }
  static HRESULT STDMETHODCALLTYPE query(void* self, REFIID iid, void** object) {
    const bool known = iid == IID_IUnknown || iid == Interface::iid;
    *object = known ? self : nullptr;
    return known ? S_OK : E_NOINTERFACE;
  }

  void* const* vtable_;  // first, where COM finds the vtable
  std::array<void*, vtable_size<Interface>> table_;
};

class PlayedRuntime {
 public:
  PlayedRuntime() {
    current_ = this;
    environment_.play(
        &ICoreWebView2Environment::CreateCoreWebView2Controller,
        +[](ICoreWebView2Environment*, HWND,
            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
          return handler->Invoke(S_OK, current_->controller_.get());
        });
    controller_.play(
        &ICoreWebView2Controller::get_CoreWebView2,
        +[](ICoreWebView2Controller*, ICoreWebView2** core) {
          *core = current_->core_.get();
          return S_OK;
        });
    core_.play(
        &ICoreWebView2::get_Settings, +[](ICoreWebView2*, ICoreWebView2Settings** settings) {
          *settings = current_->settings_.get();
          return S_OK;
        });
    core_.play(
        &ICoreWebView2::AddScriptToExecuteOnDocumentCreated,
        +[](ICoreWebView2*, LPCWSTR script,
            ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
          current_->creation_scripts.emplace_back(script);
          return handler->Invoke(S_OK, L"script");
        });
    core_.play(
        &ICoreWebView2::ExecuteScript,
        +[](ICoreWebView2*, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) {
          current_->executed_scripts.emplace_back(script);
          return S_OK;
        });
    core_.play(
        &ICoreWebView2::add_WebMessageReceived,
        +[](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler* handler,
            EventRegistrationToken*) {
          current_->message_handler_ =
              ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::retain(handler);
          return S_OK;
        });
    core_.play(
        &ICoreWebView2::add_NavigationStarting,
        +[](ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* handler,
            EventRegistrationToken*) {
          current_->navigation_handler_ =
              ComPtr<ICoreWebView2NavigationStartingEventHandler>::retain(handler);
          return S_OK;
        });
    message_.play(
        &ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString,
        +[](ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* text) {
          *text = co_task_mem_copy(current_->message_text_);
          return S_OK;
        });
    message_.play(
        &ICoreWebView2WebMessageReceivedEventArgs::get_Source,
        +[](ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* source) {
          *source = co_task_mem_copy(current_->page_url_);
          return S_OK;
        });
    navigation_.play(
        &ICoreWebView2NavigationStartingEventArgs::get_Uri,
        +[](ICoreWebView2NavigationStartingEventArgs*, LPWSTR* uri) {
          *uri = co_task_mem_copy(current_->navigation_url_);
          return S_OK;
        });
    navigation_.play(
        &ICoreWebView2NavigationStartingEventArgs::put_Cancel,
        +[](ICoreWebView2NavigationStartingEventArgs*, BOOL cancel) {
          current_->navigation_cancelled = cancel != FALSE;
          return S_OK;
        });
  }
  ~PlayedRuntime() { current_ = nullptr; }
  PlayedRuntime(const PlayedRuntime&) = delete;
  PlayedRuntime& operator=(const PlayedRuntime&) = delete;

  ICoreWebView2Environment* environment() { return environment_.get(); }

  // The page at `url` posts `text`.
  void post(std::wstring text, std::wstring url = L"http://localhost:1420/") {
    message_text_ = std::move(text);
    page_url_ = std::move(url);
    if (message_handler_) message_handler_->Invoke(core_.get(), message_.get());
  }
  // A navigation to `url` starts; whether the host cancelled it lands in navigation_cancelled.
  void start_navigation(std::wstring url) {
    navigation_url_ = std::move(url);
    navigation_cancelled = false;
    if (navigation_handler_) navigation_handler_->Invoke(core_.get(), navigation_.get());
  }

  std::vector<std::wstring> creation_scripts;
  std::vector<std::wstring> executed_scripts;
  bool navigation_cancelled = false;

 private:
  static inline PlayedRuntime* current_ = nullptr;
  Played<ICoreWebView2Environment> environment_{S_OK};
  Played<ICoreWebView2Controller> controller_{S_OK};
  Played<ICoreWebView2> core_{S_OK};
  Played<ICoreWebView2Settings> settings_{S_OK};
  Played<ICoreWebView2WebMessageReceivedEventArgs> message_{E_NOTIMPL};
  Played<ICoreWebView2NavigationStartingEventArgs> navigation_{E_NOTIMPL};
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_handler_;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_handler_;
  std::wstring message_text_, page_url_, navigation_url_;
};

}  // namespace lumerik::testing
