#include "shell/win32/webview_host.h"

#include <commctrl.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "shell/document_mark.h"
#include "shell/folder_tree.h"
#include "shell/try.h"
#include "shell/win32/drop_target.h"
#include "shell/win32/missing_runtime.h"
#include "shell/win32/static_stream.h"
#include "shell/win32/system.h"
#include "shell/win32/wait_or_reload.h"
#include "shell/win32/webview2.h"
#include "shell/win32/webview2_loader.h"
#include "shell/win32/webview2_options.h"

namespace lumerik::shell::win32 {
namespace {

constexpr const wchar_t* container_class = L"HOST_WEBVIEW";
constexpr const wchar_t* target_browser_version = L"145.0.3800.47";

std::unexpected<std::string> failure(HRESULT result) {
  return std::unexpected(webview2_error(result));
}

// The web contexts: which web views share a data folder (none: the default one). A web view
// joins the context of its folder when it is created and leaves it when it ends.
class WebContextStore {
 public:
  static WebContextStore& instance() {
    static WebContextStore store;
    return store;
  }
  void join(const std::optional<std::wstring>& folder, const std::string& label) {
    std::lock_guard lock(mutex_);
    contexts_[folder].insert(label);
  }
  void leave(const std::optional<std::wstring>& folder, const std::string& label) {
    std::lock_guard lock(mutex_);
    auto found = contexts_.find(folder);
    if (found == contexts_.end()) return;
    found->second.erase(label);
    if (found->second.empty()) contexts_.erase(found);
  }

 private:
  std::mutex mutex_;
  std::map<std::optional<std::wstring>, std::set<std::string>> contexts_;
};

// The data folder of a web view: the configured one, else the identifier's folder under the
// local application data folder, created with its parents.
std::expected<std::wstring, std::string> data_folder(const WebViewSettings& settings,
                                                     const std::string& identifier) {
  std::filesystem::path folder;
  if (settings.data_directory) {
    folder = std::filesystem::path(to_wide(*settings.data_directory));
  } else if (!identifier.empty()) {
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    std::filesystem::path base = SUCCEEDED(found) && local ? local : L"";
    CoTaskMemFree(local);
    if (FAILED(found)) return std::unexpected(system_error_text(static_cast<DWORD>(found)));
    folder = base / to_wide(identifier);
  } else {
    return std::wstring();
  }
  // The system's own calls, so that a failure reads as the system's error: the standard
  // library reports C runtime error numbers here, which are no Windows error codes.
  if (auto made = create_folder_tree(folder); !made)
    return std::unexpected(system_error_text(made.error().code));
  return folder.wstring();
}

// The locale name of the user's default user-interface language, e.g. "en-US".
std::wstring user_interface_language() {
  wchar_t name[32]{};
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(locale, name, 32, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return std::wstring(name, wcsnlen(name, 32));
}

// Pumps the thread's messages until `done`; E_ABORT as soon as the loop is asked to end (the
// last window closed while the runtime was still starting, or a quit message, which ends the
// loop with status 0 as the loop itself would), so that a runtime that never answers cannot
// hold the process.
HRESULT pump_until(const bool& done, EventLoop& loop) {
  MSG message;
  while (!done) {
    if (loop.exit_requested()) return E_ABORT;
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      loop.exit(0);
      return E_ABORT;
    }
    if (got == -1) return HRESULT_FROM_WIN32(GetLastError());
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return S_OK;
}

// The result of an asynchronous call, delivered to its completion handler.
template <class Result>
struct Completion {
  bool done = false;
  HRESULT error = S_OK;
  Result result{};
};

LRESULT CALLBACK container_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETFOCUS) {
    // The runtime's own window inside takes the keyboard.
    if (HWND child = GetWindow(window, GW_CHILD)) SetFocus(child);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::expected<HWND, std::string> create_container(HWND parent, bool visible) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = container_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = container_class;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected(system_error_text(GetLastError()));
  RECT client{};
  if (!GetClientRect(parent, &client)) return std::unexpected(system_error_text(GetLastError()));
  DWORD style = WS_CHILD | WS_CLIPCHILDREN;
  static_assert((WS_CHILD | WS_CLIPCHILDREN) == 0x42000000);
  if (visible) style |= WS_VISIBLE;
  HWND container = CreateWindowExW(0, container_class, L"", style, 0, 0, client.right,
                                   client.bottom, parent, nullptr, instance, nullptr);
  if (!container) return std::unexpected(system_error_text(GetLastError()));
  SetWindowPos(container, HWND_TOP, 0, 0, 0, 0,
               SWP_ASYNCWINDOWPOS | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  return container;
}

// The request of a custom scheme as the host's handlers take it.
SchemeRequest read_request(ICoreWebView2WebResourceRequest* request, std::string uri) {
  SchemeRequest read;
  read.uri = std::move(uri);
  CoTaskMemString method;
  if (SUCCEEDED(request->get_Method(method.put()))) read.method = to_utf8(method.view());
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
      SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
      CoTaskMemString name, value;
      if (SUCCEEDED(iterator->GetCurrentHeader(name.put(), value.put())))
        read.headers.add(to_utf8(name.view()), to_utf8(value.view()));
      BOOL has_next = FALSE;
      if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
    }
  }
  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(content.put())) && content) {
    char buffer[16384];
    ULONG count = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof(buffer), &count)) && count > 0)
      read.body.append(buffer, count);
  }
  return read;
}

// "Name: value\n" for every header, the form that CreateWebResourceResponse takes.
std::wstring header_lines(const Headers& headers) {
  std::string lines;
  for (const auto& [name, value] : headers) lines += name + ": " + value + "\n";
  return to_wide(lines);
}

// A process failure as the runtime describes it.
struct RuntimeFailure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  std::string reason;  // in plain words; empty when the runtime does not say
  std::optional<std::int64_t> exit_code;
  std::string process;              // the runtime's description of the process, if any
  std::vector<std::string> frames;  // the sources of the frames that the process showed
};

std::string failure_reason(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED:
      return "unexpected";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return "unresponsive";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return "killed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return "crashed";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return "failed to start";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return "out of memory";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return "profile deleted";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_NORMAL_EXIT:
      return "exited normally";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_ABNORMAL_EXIT:
      return "exited abnormally";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_INTEGRITY_FAILURE:
      return "failed its integrity check";
  }
  return "reason " + std::to_string(static_cast<int>(reason));
}

// The processes whose failure the host only logs: the runtime starts them again when it needs
// them, and the page stays.
std::string process_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
      return "utility-process-exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
      return "sandbox-helper-process-exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      return "gpu-process-exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
      return "plugin-process-exited";
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
      return "plugin-broker-process-exited";
    default:
      return "process-exited (kind " + std::to_string(static_cast<int>(kind)) + ")";
  }
}

// Read inside the runtime's call, while the arguments are valid.
RuntimeFailure read_failure(ICoreWebView2ProcessFailedEventArgs* args) {
  RuntimeFailure read;
  args->get_ProcessFailedKind(&read.kind);
  // Reason, exit code and frames come with the second version of the arguments.
  const auto detailed = ComPtr<ICoreWebView2ProcessFailedEventArgs>::retain(args)
                            .query<ICoreWebView2ProcessFailedEventArgs2>();
  if (!detailed) return read;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
  if (SUCCEEDED(detailed->get_Reason(&reason))) read.reason = failure_reason(reason);
  // A process that stopped answering has not ended: it has no exit code.
  int code = 0;
  if (read.kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE &&
      SUCCEEDED(detailed->get_ExitCode(&code)))
    read.exit_code = code;
  CoTaskMemString description;
  if (SUCCEEDED(detailed->get_ProcessDescription(description.put())))
    read.process = to_utf8(description.view());
  ComPtr<ICoreWebView2FrameInfoCollection> frames;
  ComPtr<ICoreWebView2FrameInfoCollectionIterator> iterator;
  if (SUCCEEDED(detailed->get_FrameInfosForFailedProcess(frames.put())) && frames &&
      SUCCEEDED(frames->GetIterator(iterator.put())) && iterator) {
    BOOL has_current = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrent(&has_current)) && has_current) {
      ComPtr<ICoreWebView2FrameInfo> frame;
      CoTaskMemString source;
      if (SUCCEEDED(iterator->GetCurrent(frame.put())) && frame &&
          SUCCEEDED(frame->get_Source(source.put())))
        read.frames.push_back(to_utf8(source.view()));
      BOOL has_next = FALSE;
      if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
    }
  }
  return read;
}

// A line of the host's log (standard error), for what only the backend sees.
void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

LUMERIK_COM_CLASSES_BEGIN

class Win32WebView final : public WebView, public std::enable_shared_from_this<Win32WebView> {
 public:
  Win32WebView(Win32EventLoop& loop, WebViewHost host, WebViewSettings settings)
      : loop_(loop),
        host_(std::move(host)),
        label_(settings.label),
        settings_(std::move(settings)),
        main_thread_(GetCurrentThreadId()) {}

  ~Win32WebView() override {
    if (GetCurrentThreadId() == main_thread_) tear_down();
    if (context_joined_) WebContextStore::instance().leave(context_folder_, label_);
  }

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return host_.window_label; }

  // Runs on the main thread in posting order, which is the order of the requests.
  void evaluate_script(std::string script) override { evaluate(std::nullopt, std::move(script)); }
  DocumentId document() const override { return document_.load(); }
  void evaluate_script_in(DocumentId document, std::string script) override {
    evaluate(document, std::move(script));
  }
  std::optional<DocumentId> document_marked(const std::string& mark) override {
    switch (marks_.call(mark)) {
      case DocumentMarks::Call::gone:
        return std::nullopt;
      case DocumentMarks::Call::begins:
        begin_document();
        break;
      case DocumentMarks::Call::current:
        break;
    }
    return document_.load();
  }

  std::expected<void, std::string> create();

  // A page that did not answer is not waited for any longer: the next one starts afresh.
  void reload() override {
    unresponsive_ = false;
    if (core_) core_->Reload();
  }
  void show_document(std::string html) override {
    unresponsive_ = false;
    if (core_) core_->NavigateToString(to_wide(html).c_str());
  }
  void ask_wait_or_reload(std::function<void(bool reload)> answer) override;
  void withdraw_question() override { close_question(); }

 private:
  // The open wait-or-reload question.
  struct Question {
    std::function<void(bool reload)> answer;
    HWND dialog = nullptr;  // once it is shown
    bool open = true;       // false once answered or withdrawn
  };
  // Where the runtime's browser is: running, gone with its processes still ending, or gone and
  // this web view replaced (or no replacement could be made).
  enum class Browser { running, exiting, replaced };

  // A script bound to a document is dropped when another document is current as it would run,
  // and runs only where that document's mark is: the runtime may have a newer document already
  // whose announcement has not arrived yet.
  void evaluate(std::optional<DocumentId> document, std::string script) {
    loop_.post([weak = weak_from_this(), document, script = std::move(script)] {
      auto self = weak.lock();
      if (!self || !self->core_) return;
      if (document && *document != self->document_.load()) return;
      const std::string text = document ? script_for_document(self->mark_, script) : script;
      auto ignored =
          make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) {});
      self->core_->ExecuteScript(to_wide(text).c_str(), ignored.get());
    });
  }

  // A new top-level document is current: it announced itself, or one of its calls came first
  // (main thread).
  void begin_document() {
    mark_ = marks_.current();
    ++document_;
    if (settings_.handlers.new_document) settings_.handlers.new_document();
  }

  std::expected<void, std::string> create_environment();
  std::expected<void, std::string> create_controller();
  std::expected<void, std::string> apply_settings();
  std::expected<void, std::string> add_handlers();
  std::expected<void, std::string> add_schemes();
  std::expected<void, std::string> add_init_scripts();
  std::expected<void, std::string> add_failure_handlers();
  void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  // The failures of the runtime's processes (main thread, after the runtime's call).
  void on_process_failed(const RuntimeFailure& failure);
  void on_browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
  void report(const ProcessFailure& failure);
  // Asks the page for an answer once, so that a page that answers again is known.
  void probe();
  void answers_again();
  // The browser went away: the hook is told, the controller closed, and the web view is made
  // again at once (`wait_for_exit` false) or once the runtime says that its processes ended.
  void browser_gone(const ProcessFailure& failure, bool wait_for_exit);
  void start_again();
  void close_question();
  void fit_to_parent();
  void tear_down();
  static LRESULT CALLBACK parent_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                          UINT_PTR id, DWORD_PTR data);

  Win32EventLoop& loop_;
  WebViewHost host_;
  std::string label_;
  WebViewSettings settings_;
  DWORD main_thread_;
  // The top-level document current now, advanced when a new one announces itself with
  // document_key_ (see document_mark.h) or calls first, and its mark (main thread).
  std::atomic<DocumentId> document_{0};
  std::optional<std::string> mark_;
  DocumentMarks marks_;
  std::string document_key_;
  std::optional<std::wstring> context_folder_;
  bool context_joined_ = false;
  HWND container_ = nullptr;
  bool subclassed_ = false;
  ComPtr<IDropTarget> drop_target_;
  std::vector<HWND> drop_windows_;  // the runtime's windows that carry drop_target_
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
  Browser browser_ = Browser::running;
  bool unresponsive_ = false;  // told the hook that the page does not answer
  bool probing_ = false;       // a probe is waiting for the page
  std::shared_ptr<Question> question_;
};

LUMERIK_COM_CLASSES_END

std::expected<void, std::string> Win32WebView::create() {
  // The web context of the data folder.
  auto folder = LUMERIK_TRY(data_folder(settings_, host_.identifier));
  if (!folder.empty()) context_folder_ = folder;
  WebContextStore::instance().join(context_folder_, label_);
  context_joined_ = true;

  // An apartment-threaded thread; one already initialised that way is fine.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return failure(com);

  container_ = LUMERIK_TRY(create_container(host_.parent, settings_.visible));

  if (auto created = create_environment(); !created) return created;
  if (auto created = create_controller(); !created) return created;
  if (const HRESULT got = controller_->get_CoreWebView2(core_.put()); FAILED(got) || !core_)
    return failure(FAILED(got) ? got : E_POINTER);

  // The page's colour scheme follows the window's theme.
  if (auto with_profile = core_.query<ICoreWebView2_13>()) {
    ComPtr<ICoreWebView2Profile> profile;
    if (const HRESULT got = with_profile->get_Profile(profile.put()); FAILED(got))
      return failure(got);
    const auto scheme = host_.theme == Theme::dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                   : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT;
    if (const HRESULT put = profile->put_PreferredColorScheme(scheme); FAILED(put))
      return failure(put);
  }

  if (!settings_.transparent && settings_.background_color) {
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>()) {
      const Rgba& colour = *settings_.background_color;
      // The runtime takes a fully opaque or a fully transparent colour only.
      const COREWEBVIEW2_COLOR value{static_cast<BYTE>(colour.a == 0 ? 0 : 255), colour.r, colour.g,
                                     colour.b};
      if (const HRESULT put = controller2->put_DefaultBackgroundColor(value); FAILED(put))
        return failure(put);
    }
  }

  if (auto applied = apply_settings(); !applied) return applied;
  if (auto added = add_handlers(); !added) return added;
  if (auto added = add_schemes(); !added) return added;
  if (auto added = add_failure_handlers(); !added) return added;
  if (auto added = add_init_scripts(); !added) return added;

  // The first navigation; a URL of one of the host's schemes goes to its HTTP form.
  std::string url = settings_.url;
  for (const auto& [scheme, handler] : settings_.handlers.schemes)
    if (url.starts_with(scheme + "://")) {
      url = scheme_to_http(url, scheme, settings_.https_scheme);
      break;
    }
  if (const HRESULT navigated = core_->Navigate(to_wide(url).c_str()); FAILED(navigated))
    return failure(navigated);

  // Resizing, moving and focus of the top-level window reach the controller.
  if (!SetWindowSubclass(host_.parent, parent_subclass, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this)))
    return std::unexpected(system_error_text(GetLastError()));
  subclassed_ = true;
  if (const HRESULT put = controller_->put_IsVisible(settings_.visible ? TRUE : FALSE); FAILED(put))
    return failure(put);
  if (settings_.focused && settings_.visible)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

  // Files dropped on the page are the host's to report; the runtime must not open them.
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  if (settings_.drag_drop) {
    if (auto controller4 = controller_.query<ICoreWebView2Controller4>())
      if (const HRESULT put = controller4->put_AllowExternalDrop(FALSE); FAILED(put))
        return failure(put);
    // The reports travel to the main thread's queue, which also turns inside the modal loop
    // of a drag that started in this process.
    drop_target_ = make_file_drop_target(container_, [weak, loop = &loop_](WindowEvent event) {
      loop->post([weak, event = std::move(event)] {
        if (auto alive = weak.lock(); alive && alive->host_.notify_window)
          alive->host_.notify_window(event);
      });
    });
    drop_windows_ = replace_drop_targets_inside(container_, drop_target_.get());
  }

  fit_to_parent();

  // Focus gained and lost, told to the window after the message in which they arise, and
  // only when they change which web view is marked focused: the runtime repeats them.
  for (const bool gained : {true, false}) {
    auto handler = make_handler<ICoreWebView2FocusChangedEventHandler>(
        [weak, gained](ICoreWebView2Controller*, IUnknown*) {
          auto self = weak.lock();
          if (!self || !self->host_.notify_window) return;
          if (const auto& focus = self->host_.focus)
            if (!(gained ? focus->gained(self->label_) : focus->lost(self->label_))) return;
          self->loop_.defer([weak, gained] {
            if (auto alive = weak.lock(); alive && alive->host_.notify_window)
              alive->host_.notify_window(window_event::Focused{gained});
          });
        });
    EventRegistrationToken token{};
    const HRESULT added = gained ? controller_->add_GotFocus(handler.get(), &token)
                                 : controller_->add_LostFocus(handler.get(), &token);
    if (FAILED(added)) return failure(added);
  }

  // The menu's keyboard accelerators, for keys typed while the page has focus.
  if (host_.translate_accelerator) {
    auto handler = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          auto self = weak.lock();
          if (!self) return S_OK;
          return offer_accelerator(args, self->host_.parent, self->host_.translate_accelerator);
        });
    EventRegistrationToken token{};
    if (const HRESULT added = controller_->add_AcceleratorKeyPressed(handler.get(), &token);
        FAILED(added))
      return failure(added);
  }
  return {};
}

std::expected<void, std::string> Win32WebView::create_environment() {
  ComPtr<ICoreWebView2EnvironmentOptions> options = EnvironmentOptions::create();
  if (!options) return failure(E_OUTOFMEMORY);
  HRESULT put = options->put_AdditionalBrowserArguments(browser_arguments(settings_).c_str());
  if (SUCCEEDED(put)) put = options->put_Language(user_interface_language().c_str());
  if (SUCCEEDED(put)) put = options->put_TargetCompatibleBrowserVersion(target_browser_version);
  if (SUCCEEDED(put))
    if (auto options5 = options.query<ICoreWebView2EnvironmentOptions5>())
      put = options5->put_EnableTrackingPrevention(TRUE);
  if (FAILED(put)) return failure(put);

  auto completion = std::make_shared<Completion<ComPtr<ICoreWebView2Environment>>>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [completion](HRESULT error, ICoreWebView2Environment* environment) {
        completion->error = error;
        completion->result = ComPtr<ICoreWebView2Environment>::retain(environment);
        completion->done = true;
      });
  const std::wstring folder = context_folder_.value_or(std::wstring());
  const HRESULT started =
      create_environment_with_options(nullptr, folder.c_str(), options.get(), handler.get());
  if (FAILED(started)) return failure(started);
  if (const HRESULT pumped = pump_until(completion->done, loop_); FAILED(pumped))
    return failure(pumped);
  if (FAILED(completion->error)) return failure(completion->error);
  if (!completion->result) return failure(E_POINTER);
  environment_ = std::move(completion->result);
  return {};
}

std::expected<void, std::string> Win32WebView::create_controller() {
  auto completion = std::make_shared<Completion<ComPtr<ICoreWebView2Controller>>>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [completion](HRESULT error, ICoreWebView2Controller* controller) {
        completion->error = error;
        completion->result = ComPtr<ICoreWebView2Controller>::retain(controller);
        completion->done = true;
      });
  HRESULT started = S_OK;
  if (auto environment10 = environment_.query<ICoreWebView2Environment10>()) {
    ComPtr<ICoreWebView2ControllerOptions> options;
    if (const HRESULT made = environment10->CreateCoreWebView2ControllerOptions(options.put());
        FAILED(made) || !options)
      return failure(FAILED(made) ? made : E_POINTER);
    if (const HRESULT put = options->put_IsInPrivateModeEnabled(settings_.incognito); FAILED(put))
      return failure(put);
    if (settings_.transparent || settings_.background_color) {
      if (auto options3 = options.query<ICoreWebView2ControllerOptions3>()) {
        COREWEBVIEW2_COLOR colour{0, 0, 0, 0};
        if (!settings_.transparent) {
          const Rgba& rgba = *settings_.background_color;
          colour = {static_cast<BYTE>(rgba.a == 0 ? 0 : 255), rgba.r, rgba.g, rgba.b};
        }
        if (const HRESULT put = options3->put_DefaultBackgroundColor(colour); FAILED(put))
          return failure(put);
      }
    }
    started = environment10->CreateCoreWebView2ControllerWithOptions(container_, options.get(),
                                                                     handler.get());
  } else {
    started = environment_->CreateCoreWebView2Controller(container_, handler.get());
  }
  if (FAILED(started)) return failure(started);
  if (const HRESULT pumped = pump_until(completion->done, loop_); FAILED(pumped))
    return failure(pumped);
  if (FAILED(completion->error)) return failure(completion->error);
  if (!completion->result) return failure(E_POINTER);
  controller_ = std::move(completion->result);
  return {};
}

std::expected<void, std::string> Win32WebView::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = core_->get_Settings(settings.put()); FAILED(got) || !settings)
    return failure(FAILED(got) ? got : E_POINTER);
  const BOOL zoom = settings_.zoom_hotkeys ? TRUE : FALSE;
  // In this order; an interface that the runtime does not offer is skipped.
  HRESULT put = settings->put_IsStatusBarEnabled(FALSE);
  if (SUCCEEDED(put)) put = settings->put_AreDefaultContextMenusEnabled(TRUE);
  if (SUCCEEDED(put)) put = settings->put_IsZoomControlEnabled(zoom);
  if (SUCCEEDED(put)) put = settings->put_AreDevToolsEnabled(settings_.devtools ? TRUE : FALSE);
  if (SUCCEEDED(put))
    put = settings->put_IsScriptEnabled(settings_.javascript_disabled ? FALSE : TRUE);
  if (SUCCEEDED(put) && settings_.user_agent)
    if (auto settings2 = settings.query<ICoreWebView2Settings2>())
      put = settings2->put_UserAgent(to_wide(*settings_.user_agent).c_str());
  // Browser accelerator keys (Settings3) stay on.
  if (SUCCEEDED(put))
    if (auto settings4 = settings.query<ICoreWebView2Settings4>())
      put = settings4->put_IsGeneralAutofillEnabled(settings_.general_autofill ? TRUE : FALSE);
  if (SUCCEEDED(put))
    if (auto settings5 = settings.query<ICoreWebView2Settings5>())
      put = settings5->put_IsPinchZoomEnabled(zoom);
  if (SUCCEEDED(put))
    if (auto settings6 = settings.query<ICoreWebView2Settings6>())
      put = settings6->put_IsSwipeNavigationEnabled(FALSE);
  // Page regions marked as app regions drag the window.
  if (SUCCEEDED(put))
    if (auto settings9 = settings.query<ICoreWebView2Settings9>())
      put = settings9->put_IsNonClientRegionSupportEnabled(TRUE);
  if (FAILED(put)) return failure(put);
  return {};
}

std::expected<void, std::string> Win32WebView::add_handlers() {
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  EventRegistrationToken token{};

  // The page closed its own window: the web view goes, the top-level window stays.
  auto close = make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
      [weak](ICoreWebView2*, IUnknown*) {
        auto self = weak.lock();
        if (!self) return;
        self->loop_.defer([weak] {
          auto alive = weak.lock();
          if (!alive || !alive->container_) return;
          alive->tear_down();
          if (alive->settings_.on_closed) alive->settings_.on_closed();
        });
      });
  if (const HRESULT added = core_->add_WindowCloseRequested(close.get(), &token); FAILED(added))
    return failure(added);

  // The navigation hook decides whether a navigation proceeds.
  auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        auto self = weak.lock();
        if (!self) return S_OK;
        return check_navigation(args, self->settings_.handlers.navigation);
      });
  if (const HRESULT added = core_->add_NavigationStarting(navigation.get(), &token); FAILED(added))
    return failure(added);

  // Nothing opens new windows: the request is handled, and dropped.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);
      });
  if (const HRESULT added = core_->add_NewWindowRequested(new_window.get(), &token); FAILED(added))
    return failure(added);

  // An element of the page went fullscreen, or left it: the window follows after this message.
  auto fullscreen = make_handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      [weak](ICoreWebView2* sender, IUnknown*) {
        auto self = weak.lock();
        BOOL contains = FALSE;
        if (!self || !sender || FAILED(sender->get_ContainsFullScreenElement(&contains))) return;
        self->loop_.defer([weak, contains] {
          if (auto alive = weak.lock(); alive && alive->host_.set_fullscreen)
            alive->host_.set_fullscreen(contains != FALSE);
        });
      });
  if (const HRESULT added = core_->add_ContainsFullScreenElementChanged(fullscreen.get(), &token);
      FAILED(added))
    return failure(added);

  // Strings posted by the page, with the URL of the document that posted them; the
  // announcements of new documents stay here.
  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto self = weak.lock();
        if (!self) return;
        // A page that posts answers again.
        if (self->unresponsive_)
          self->loop_.post([weak] {
            if (auto alive = weak.lock()) alive->answers_again();
          });
        CoTaskMemString text;
        if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;  // not a string
        std::string posted = to_utf8(text.view());
        if (auto announced = announced_document(posted, self->document_key_)) {
          if (self->marks_.announce(*announced)) self->begin_document();
          return;
        }
        if (!self->settings_.handlers.posted_message) return;
        CoTaskMemString source;
        args->get_Source(source.put());
        self->settings_.handlers.posted_message(to_utf8(source.view()), std::move(posted));
      });
  if (const HRESULT added = core_->add_WebMessageReceived(message.get(), &token); FAILED(added))
    return failure(added);
  return {};
}

std::expected<void, std::string> Win32WebView::add_schemes() {
  if (settings_.handlers.schemes.empty()) return {};
  const auto with_kinds = core_.query<ICoreWebView2_22>();
  for (const auto& [scheme, handler] : settings_.handlers.schemes) {
    const std::wstring filter =
        to_wide((settings_.https_scheme ? "https://" : "http://") + scheme + ".*");
    const HRESULT added = with_kinds
                              ? with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                              : core_->AddWebResourceRequestedFilter(
                                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return failure(added);
  }
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (auto self = weak.lock()) self->on_resource_requested(args);
      });
  EventRegistrationToken token{};
  if (const HRESULT added = core_->add_WebResourceRequested(requested.get(), &token); FAILED(added))
    return failure(added);
  return {};
}

std::expected<void, std::string> Win32WebView::add_failure_handlers() {
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  EventRegistrationToken token{};
  // Answered after the runtime's call: the answers run message loops of their own (a new
  // browser's creation, the question), which must not run inside it.
  auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto self = weak.lock();
        if (!self || !args) return;
        self->loop_.post([weak, failure = read_failure(args)] {
          if (auto alive = weak.lock()) alive->on_process_failed(failure);
        });
      });
  if (const HRESULT added = core_->add_ProcessFailed(failed.get(), &token); FAILED(added))
    return failure(added);

  // Every process of the browser has ended, the data folder is free again.
  if (auto environment5 = environment_.query<ICoreWebView2Environment5>()) {
    auto exited = make_handler<ICoreWebView2BrowserProcessExitedEventHandler>(
        [weak](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs* args) {
          auto self = weak.lock();
          if (!self) return;
          COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind =
              COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
          if (args) args->get_BrowserProcessExitKind(&kind);
          self->loop_.post([weak, kind] {
            if (auto alive = weak.lock()) alive->on_browser_exited(kind);
          });
        });
    if (const HRESULT added = environment5->add_BrowserProcessExited(exited.get(), &token);
        FAILED(added))
      return failure(added);
  }
  return {};
}

void Win32WebView::report(const ProcessFailure& failure) {
  if (settings_.handlers.process_failed) settings_.handlers.process_failed(failure);
}

void Win32WebView::on_process_failed(const RuntimeFailure& read) {
  if (!core_ || browser_ != Browser::running) return;  // closed, or its browser went already
  ProcessFailure failure{ProcessFailureKind::renderer_exited, read.reason, read.exit_code};
  switch (read.kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      unresponsive_ = false;
      return report(failure);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      failure.kind = ProcessFailureKind::renderer_unresponsive;
      unresponsive_ = true;
      probe();
      return report(failure);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      failure.kind = ProcessFailureKind::frame_renderer_exited;
      // Which frames went, for the log.
      for (std::size_t i = 0; i < read.frames.size(); ++i)
        failure.reason +=
            (i == 0 ? (failure.reason.empty() ? "frames " : "; frames ") : ", ") + read.frames[i];
      return report(failure);
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      failure.kind = ProcessFailureKind::browser_exited;
      // Where the runtime tells when all of the browser's processes have ended, the new one
      // waits for that: they hold the data folder until then.
      return browser_gone(failure,
                          static_cast<bool>(environment_.query<ICoreWebView2Environment5>()));
    default: {
      std::string line =
          "web view `" + label_ + "`: " + process_name(read.kind) +
          " (reason: " + (read.reason.empty() ? "unknown" : read.reason) +
          ", exit code: " + (read.exit_code ? std::to_string(*read.exit_code) : "none");
      if (!read.process.empty()) line += ", process: " + read.process;
      log_line(line + "); the page stays");
      return;
    }
  }
}

void Win32WebView::on_browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
  if (browser_ == Browser::exiting) return start_again();
  // Ended while this web view still used it, without a failure reported before.
  if (browser_ == Browser::running && core_)
    browser_gone(
        {ProcessFailureKind::browser_exited,
         kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL ? "exited normally" : "unexpected",
         std::nullopt},
        false);
}

void Win32WebView::probe() {
  if (probing_ || !core_) return;
  probing_ = true;
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  auto answered =
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([weak](HRESULT error, LPCWSTR) {
        auto self = weak.lock();
        if (!self) return;
        self->probing_ = false;
        if (SUCCEEDED(error))
          self->loop_.post([weak] {
            if (auto alive = weak.lock()) alive->answers_again();
          });
      });
  if (FAILED(core_->ExecuteScript(L"0", answered.get()))) probing_ = false;
}

void Win32WebView::answers_again() {
  if (!unresponsive_ || !core_) return;
  unresponsive_ = false;
  report({ProcessFailureKind::renderer_responsive, "answers again", std::nullopt});
}

void Win32WebView::browser_gone(const ProcessFailure& failure, bool wait_for_exit) {
  if (browser_ != Browser::running) return;
  browser_ = Browser::exiting;
  unresponsive_ = false;
  close_question();
  report(failure);
  // Of no more use; the environment stays until the new one, for its BrowserProcessExited.
  core_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  // Else on_browser_exited starts it again.
  if (!wait_for_exit)
    loop_.post([weak = weak_from_this()] {
      if (auto alive = weak.lock()) alive->start_again();
    });
}

void Win32WebView::start_again() {
  if (browser_ != Browser::exiting) return;
  browser_ = Browser::replaced;
  tear_down();
  // The replacement joins the web context in this one's place.
  if (std::exchange(context_joined_, false))
    WebContextStore::instance().leave(context_folder_, label_);
  auto replacement = std::make_shared<Win32WebView>(loop_, host_, settings_);
  // Creation navigates to the page; its first document announces itself only after this task,
  // when the replacement is in place.
  if (auto made = replacement->create(); !made) {
    replacement.reset();
    show_runtime_lost_dialog(made.error());
    return report({ProcessFailureKind::browser_lost, made.error(), std::nullopt});
  }
  if (host_.replace) host_.replace(replacement);
  if (settings_.handlers.replaced) settings_.handlers.replaced(replacement);
}

void Win32WebView::ask_wait_or_reload(std::function<void(bool reload)> answer) {
  close_question();
  auto question = std::make_shared<Question>();
  question->answer = std::move(answer);
  question_ = question;
  // Asked from a task of its own, so that the caller goes on; the dialog's modal loop runs the
  // host's tasks meanwhile, and a page that answers again closes it.
  loop_.post([weak = weak_from_this(), question] {
    auto self = weak.lock();
    if (!self || !question->open || !self->core_) return;
    const bool reload = ask_wait_or_reload_dialog(self->host_.parent, [question](HWND dialog) {
      question->dialog = dialog;
      if (!question->open) PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    if (!question->open) return;  // withdrawn while it was open: never answered
    question->open = false;
    if (self->question_ == question) self->question_.reset();
    question->answer(reload);
  });
}

void Win32WebView::close_question() {
  const auto question = std::move(question_);
  question_.reset();
  if (!question) return;
  question->open = false;
  if (question->dialog) PostMessageW(question->dialog, WM_CLOSE, 0, 0);
}

void Win32WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  CoTaskMemString uri;
  if (FAILED(request->get_Uri(uri.put()))) return;
  const std::string url = to_utf8(uri.view());
  for (auto& [scheme, handler] : settings_.handlers.schemes) {
    auto own_form = http_to_scheme(url, std::span(&scheme, 1), settings_.https_scheme);
    if (!own_form) continue;
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
    SchemeRequest read = read_request(request.get(), std::move(own_form->uri));
    // The answer may come from any thread; the runtime's objects are used on the main thread
    // only, so it travels there.
    handler(
        std::move(read), [weak = weak_from_this(),
                          args = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args),
                          deferral](SchemeResponse response) mutable {
          std::shared_ptr<Win32WebView> self = weak.lock();
          if (!self) return;
          // A memory stream holds at most 4 GiB - 1 bytes: a larger body is answered with an
          // error, never cut short.
          static_assert(memory_stream_max == std::numeric_limits<UINT>::max());
          response = fit_memory_stream(std::move(response));
          self->loop_.post([weak, args = std::move(args), deferral = std::move(deferral),
                            response = std::move(response)] {
            auto alive = weak.lock();
            if (!alive || !alive->environment_) return;
            auto memory_stream = [](std::string_view bytes) {
              return ComPtr<IStream>::adopt(SHCreateMemStream(
                  reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
            };
            ComPtr<IStream> body = response.static_body.data() ? static_stream(response.static_body)
                                                               : memory_stream(response.body);
            // No memory for the stream: the page gets the error, not an empty body.
            std::optional<SchemeResponse> failure;
            if (!body && !response.bytes().empty()) {
              failure = body_too_large(response.headers);
              body = memory_stream(failure->body);
            }
            const SchemeResponse& sent = failure ? *failure : response;
            ComPtr<ICoreWebView2WebResourceResponse> answer;
            const std::wstring reason = to_wide(reason_phrase(sent.status));
            const std::wstring headers = header_lines(sent.headers);
            if (SUCCEEDED(alive->environment_->CreateWebResourceResponse(
                    body.get(), sent.status, reason.c_str(), headers.c_str(), answer.put())))
              args->put_Response(answer.get());
            deferral->Complete();
          });
        });
    return;
  }
}

std::expected<void, std::string> Win32WebView::add_init_scripts() {
  // The document mark comes first: a new document announces itself before anything else of
  // it can post a message.
  document_key_ = LUMERIK_TRY(new_document_key());
  std::vector<InitScript> scripts{{document_mark_script(document_key_), false}};
  scripts.insert(scripts.end(), settings_.init_scripts.begin(), settings_.init_scripts.end());
  // One by one, each waited for, so they run in this order in every new document.
  for (const InitScript& script : scripts) {
    auto completion = std::make_shared<Completion<int>>();
    auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [completion](HRESULT error, LPCWSTR) {
          completion->error = error;
          completion->done = true;
        });
    const HRESULT started =
        core_->AddScriptToExecuteOnDocumentCreated(to_wide(script.script).c_str(), handler.get());
    if (FAILED(started)) return failure(started);
    if (const HRESULT pumped = pump_until(completion->done, loop_); FAILED(pumped))
      return failure(pumped);
    if (FAILED(completion->error)) return failure(completion->error);
  }
  return {};
}

void Win32WebView::fit_to_parent() {
  if (!controller_ || !container_) return;
  RECT client{};
  if (!GetClientRect(host_.parent, &client)) return;
  controller_->put_Bounds(client);
  SetWindowPos(container_, nullptr, 0, 0, client.right, client.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

void Win32WebView::tear_down() {
  close_question();
  if (subclassed_) {
    RemoveWindowSubclass(host_.parent, parent_subclass, reinterpret_cast<UINT_PTR>(this));
    subclassed_ = false;
  }
  // Before the runtime's windows go: a window destroyed with a drop target still registered
  // keeps a reference to it for good.
  revoke_drop_targets(std::exchange(drop_windows_, {}));
  drop_target_.reset();
  core_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  environment_.reset();
  if (container_) {
    DestroyWindow(container_);
    container_ = nullptr;
  }
}

LRESULT CALLBACK Win32WebView::parent_subclass(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Win32WebView*>(data);
  switch (message) {
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) self->fit_to_parent();
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
    case WM_ENTERSIZEMOVE:
      if (self->controller_)
        self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WM_DESTROY:
      self->tear_down();
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

HRESULT check_navigation(ICoreWebView2NavigationStartingEventArgs* args,
                         const NavigationHook& allow) {
  if (!args || !allow) return S_OK;
  CoTaskMemString uri;
  if (const HRESULT got = args->get_Uri(uri.put()); FAILED(got)) return got;
  if (allow(to_utf8(uri.view()))) return S_OK;
  return args->put_Cancel(TRUE);
}

HRESULT offer_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args, HWND window,
                          const std::function<bool(MSG&)>& translate) {
  if (!args || !translate) return S_OK;
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  if (const HRESULT got = args->get_KeyEventKind(&kind); FAILED(got)) return got;
  UINT message_id = 0;
  if (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN)
    message_id = WM_KEYDOWN;
  else if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
    message_id = WM_SYSKEYDOWN;
  else
    return S_OK;
  UINT key = 0;
  INT lparam = 0;
  if (const HRESULT got = args->get_VirtualKey(&key); FAILED(got)) return got;
  if (const HRESULT got = args->get_KeyEventLParam(&lparam); FAILED(got)) return got;
  MSG message{};
  message.hwnd = window;
  message.message = message_id;
  message.wParam = key;
  // The lParam's 32 bits as the system gives them, not sign-extended.
  message.lParam = static_cast<LPARAM>(static_cast<UINT>(lparam));
  message.time = GetMessageTime();
  GetCursorPos(&message.pt);
  if (!translate(message)) return S_OK;
  return args->put_Handled(TRUE);
}

std::string webview2_error(HRESULT result) {
  char text[64];
  std::snprintf(text, sizeof(text), "failed to create webview: WebView2 error: 0x%08lX",
                static_cast<unsigned long>(result));
  return text;
}

std::wstring browser_arguments(const WebViewSettings& settings) {
  if (settings.additional_browser_args) return to_wide(*settings.additional_browser_args);
  std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  arguments += " --autoplay-policy=no-user-gesture-required";
  if (settings.proxy_url) {
    std::string_view proxy = *settings.proxy_url;
    const std::size_t separator = proxy.find("://");
    if (separator != std::string_view::npos) {
      const std::string_view scheme = proxy.substr(0, separator);
      std::string_view authority = proxy.substr(separator + 3);
      authority = authority.substr(0, authority.find_first_of("/?#"));
      if ((scheme == "http" || scheme == "socks5") && !authority.empty())
        arguments += " --proxy-server=" + std::string(scheme) + "://" + std::string(authority);
    }
  }
  return to_wide(arguments);
}

std::expected<WebViewPtr, std::string> create_webview(Win32EventLoop& loop, WebViewHost host,
                                                      WebViewSettings settings) {
  if (!loop.webview2_runtime_found()) {
    show_missing_runtime_dialog();
    return std::unexpected(std::string(missing_runtime_error));
  }
  auto webview = std::make_shared<Win32WebView>(loop, std::move(host), std::move(settings));
  LUMERIK_TRY(webview->create());
  return webview;
}

}  // namespace lumerik::shell::win32
