/*
 * Plays a WebView2 runtime for the host's tests. PlayedRuntime owns one PlayedState, which holds
 * one object of each played kind and the handlers that the host registered. The environment,
 * controller, web view, message and navigation objects each keep a reference to that state, so a
 * host call on one of them lands in the shared record or reaches a sibling: the controller hands
 * out the web view, and the web view hands out its settings. The play methods on PlayedRuntime
 * fill in an event-argument object and then invoke whichever handler is stored, so a test
 * registers nothing itself and drives every event through PlayedRuntime.
 */
#pragma once
// A WebView2 runtime played by a test, behind the stand-in client library: the environment, the
// controller, the web view and its settings that the host's web view code talks to. The stand-in
// answers environment creation with the played environment (fake_client_answer_with); the test
// then plays what a runtime would do: a page posting a message, a navigation starting, a process
// failing, the browser ending. It records the document-creation scripts, the scripts run in the
// page, the navigations and reloads, and the controllers made and closed.
//
// Each object implements its interface as Microsoft's header declares it, every method with the
// header's own signature (override), so the host's calls and the played answers meet on the
// header's vtable, never on a layout of ours. The methods that no test plays answer S_OK (the
// environment, controller, web view and settings, whose setters the host checks) or E_NOTIMPL
// (the event arguments) without looking at their arguments. QueryInterface answers IUnknown, the
// object's own interface and the older ones it derives from (the environment up to its fifth
// version, the failure arguments up to their second), as an older runtime would; reference
// counts are not kept, the objects live as long as the PlayedRuntime.

#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com.h"
#include "shell/win32/webview2.h"

namespace lumerik::testing {

using namespace lumerik::shell::win32;

LUMERIK_COM_CLASSES_BEGIN

// `Older` are the interfaces that `Interface` derives from.
template <class Interface, class... Older>
class Played : public Interface {
 public:
  // Default-constructible so each derived object can be a plain member of PlayedState.
  Played() = default;
  // Copying is refused because the host and PlayedState hold these objects by address, and a copy
  // would hold no handlers and answer calls for no one.
  Played(const Played&) = delete;
  Played& operator=(const Played&) = delete;

  // Answers by interface id alone, so the same object serves every query. A controller asked for
  // ICoreWebView2Environment gets E_NOINTERFACE and a null pointer, as COM requires on failure.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The fold over `Older` is false when the pack is empty, so a single-interface class answers
    // only IUnknown and its own id. The one cast to `Interface*` also serves the older ids,
    // because in the header each newer interface derives from the older one.
    const bool known =
        iid == IID_IUnknown || iid == __uuidof(Interface) || ((iid == __uuidof(Older)) || ...);
    *object = known ? static_cast<Interface*>(this) : nullptr;
    return known ? S_OK : E_NOINTERFACE;
  }
  // A constant count and no delete: lifetime is PlayedState's, so no pointer that the host got
  // from these objects may be used once the PlayedRuntime is destroyed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Declared ahead because the played classes hold a reference to it, while their bodies that touch
// its members come after its full definition.
struct PlayedState;

// Lists every older environment interface up to the first, so a host that queries any of versions
// one to five gets this object.
class PlayedEnvironment final
    : public Played<ICoreWebView2Environment5, ICoreWebView2Environment4, ICoreWebView2Environment3,
                    ICoreWebView2Environment2, ICoreWebView2Environment> {
 public:
  explicit PlayedEnvironment(PlayedState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
    return S_OK;
  }
  // Defined after PlayedState; it completes the creation before it returns.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return S_OK;
  }

 private:
  PlayedState& state_;
};

// A single controller per PlayedState: each creation hands out this same object.
class PlayedController final : public Played<ICoreWebView2Controller> {
 public:
  explicit PlayedController(PlayedState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  // Only counts closes; the controller stays usable, and a later creation returns it again.
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  PlayedState& state_;
};

// Holds no state: the setters' values are dropped and the getters write nothing, which is enough
// for a host that checks only the HRESULT.
class PlayedSettings final : public Played<ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return S_OK; }
};

// The page side: host calls that act on the page are appended to the record, and the handlers it
// registers are stored in PlayedState for the play methods to invoke.
class PlayedWebView final : public Played<ICoreWebView2> {
 public:
  explicit PlayedWebView(PlayedState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  // Completes later, not inside this call: the handler waits in PlayedState until the test calls
  // answer_scripts.
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR url) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken*) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return S_OK;
  }

 private:
  PlayedState& state_;
};

// The arguments of every posted message; their values are read from PlayedState when the host
// asks, so post sets them first.
class PlayedMessage final : public Played<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit PlayedMessage(PlayedState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR*) override { return E_NOTIMPL; }

 private:
  PlayedState& state_;
};

// The arguments of every started navigation; Cancel is written straight into the record instead of
// being kept here.
class PlayedNavigation final : public Played<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit PlayedNavigation(PlayedState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }

 private:
  PlayedState& state_;
};

// A failed process, with the details of the second version of the arguments.
class PlayedFailure final
    : public Played<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs> {
 public:
  // Set by fail_process just before the handler runs; the getters below hand these values back
  // unchanged.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
  int exit_code = 0;
  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override {
    *value = reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override {
    *value = exit_code;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection**) override {
    return E_NOTIMPL;
  }
};

// The arguments of every browser exit; only the exit kind varies, which end_browser sets before
// invoking the handler.
class PlayedBrowserExit final : public Played<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind{};
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    *value = 4242;
    return S_OK;
  }
};

LUMERIK_COM_CLASSES_END

// What a test reads of what the host did.
struct PlayedRecord {
  // In the order the host added them; each one was already completed with the same id by the time
  // it lands here.
  std::vector<std::wstring> creation_scripts;
  std::vector<std::wstring> executed_scripts;
  // Reset by each start_navigation, so it tells only about the latest one; if the host writes
  // Cancel more than once, the last write wins.
  bool navigation_cancelled = false;
  std::vector<std::wstring> navigations;  // Navigate's URLs
  std::vector<std::wstring> documents;    // NavigateToString's documents
  int reloads = 0;
  // Compared with controllers_closed to check that each controller the host made was closed, e.g.
  // 2 and 2 after two windows opened and closed.
  int controllers_created = 0;
  int controllers_closed = 0;
};

// What the played objects share: each other, what the test plays, and the record.
struct PlayedState {
  // Only binds `record`; the members below are built in declaration order after it.
  explicit PlayedState(PlayedRecord& played_record) : record(played_record) {}
  PlayedRecord& record;
  // Each of these stores only the reference to the state under construction and reads nothing from
  // it while being built, so passing *this here is sound.
  PlayedEnvironment environment{*this};
  PlayedController controller{*this};
  PlayedWebView core{*this};
  PlayedSettings settings;
  PlayedMessage message{*this};
  PlayedNavigation navigation{*this};
  PlayedFailure failure;
  PlayedBrowserExit browser_exit;
  // A single slot per event: a later registration replaces the earlier handler, and a removal
  // leaves the stored handler in place.
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message_handler;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_handler;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> failure_handler;
  ComPtr<ICoreWebView2BrowserProcessExitedEventHandler> browser_exit_handler;
  // The completion handlers of the scripts that have not answered yet.
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> script_handlers;
  // What the message and navigation arguments hand out on request: set by post and
  // start_navigation just before the handler runs.
  std::wstring message_text, page_url, navigation_url;
};

// Counts the creation and then calls the host's completion handler synchronously, inside the
// host's own call, passing the one controller.
inline HRESULT PlayedEnvironment::CreateCoreWebView2Controller(
    HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  ++state_.record.controllers_created;
  // The handler's HRESULT becomes this call's result, so a failure in the host's completion code
  // reaches the host's creation call.
  return handler->Invoke(S_OK, &state_.controller);
}

// Keeps the latest handler for end_browser; the token is left unwritten.
inline HRESULT PlayedEnvironment::add_BrowserProcessExited(
    ICoreWebView2BrowserProcessExitedEventHandler* handler, EventRegistrationToken*) {
  state_.browser_exit_handler =
      ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>::retain(handler);
  return S_OK;
}

inline HRESULT PlayedController::Close() {
  ++state_.record.controllers_closed;
  return S_OK;
}

// Hands out the state's single web view without a reference count, so every controller query
// yields the same object.
inline HRESULT PlayedController::get_CoreWebView2(ICoreWebView2** core) {
  *core = &state_.core;
  return S_OK;
}

inline HRESULT PlayedWebView::get_Settings(ICoreWebView2Settings** settings) {
  *settings = &state_.settings;
  return S_OK;
}

inline HRESULT PlayedWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // Recorded before completion, so the host's completion handler already finds the script in the
  // record.
  state_.record.creation_scripts.emplace_back(script);
  // Every script completes at once with the same id, so the host cannot tell two scripts apart by
  // id.
  return handler->Invoke(S_OK, L"script");
}

// Records the text now, but keeps the handler for answer_scripts, so a test can check what the
// host does while a script is still pending.
inline HRESULT PlayedWebView::ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  state_.record.executed_scripts.emplace_back(script);
  state_.script_handlers.push_back(
      ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler));
  return S_OK;
}

// Only recorded: no NavigationStarting event is raised here; a test plays that separately with
// start_navigation.
inline HRESULT PlayedWebView::Navigate(LPCWSTR url) {
  state_.record.navigations.emplace_back(url);
  return S_OK;
}

inline HRESULT PlayedWebView::NavigateToString(LPCWSTR html) {
  state_.record.documents.emplace_back(html);
  return S_OK;
}

inline HRESULT PlayedWebView::Reload() {
  ++state_.record.reloads;
  return S_OK;
}

// Stores the handler that fail_process invokes; like the other add_ methods it replaces any
// earlier handler.
inline HRESULT PlayedWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken*) {
  state_.failure_handler = ComPtr<ICoreWebView2ProcessFailedEventHandler>::retain(handler);
  return S_OK;
}

inline HRESULT PlayedWebView::add_WebMessageReceived(
    ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) {
  state_.message_handler = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::retain(handler);
  return S_OK;
}

inline HRESULT PlayedWebView::add_NavigationStarting(
    ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) {
  state_.navigation_handler = ComPtr<ICoreWebView2NavigationStartingEventHandler>::retain(handler);
  return S_OK;
}

inline HRESULT PlayedMessage::get_Source(LPWSTR* source) {
  *source = co_task_mem_copy(state_.page_url);
  return S_OK;
}

// Succeeds for every message: the text is always handed out as a string, with no JSON form.
inline HRESULT PlayedMessage::TryGetWebMessageAsString(LPWSTR* text) {
  *text = co_task_mem_copy(state_.message_text);
  return S_OK;
}

inline HRESULT PlayedNavigation::get_Uri(LPWSTR* uri) {
  *uri = co_task_mem_copy(state_.navigation_url);
  return S_OK;
}

// Any nonzero BOOL counts as cancelled, e.g. a value of 2 records true.
inline HRESULT PlayedNavigation::put_Cancel(BOOL cancel) {
  state_.record.navigation_cancelled = cancel != FALSE;
  return S_OK;
}

// Derives from PlayedRecord so the record lives in the same object: tests read creation_scripts,
// reloads and the other counters directly from the runtime.
class PlayedRuntime : public PlayedRecord {
 public:
  PlayedRuntime() = default;
  PlayedRuntime(const PlayedRuntime&) = delete;
  PlayedRuntime& operator=(const PlayedRuntime&) = delete;

  ICoreWebView2Environment* environment() { return &state_.environment; }

  // The page at `url` posts `text`.
  void post(std::wstring text, std::wstring url = L"http://localhost:1420/") {
    // Both values are set before the handler runs because the message arguments read them while
    // the host handles the event.
    state_.message_text = std::move(text);
    state_.page_url = std::move(url);
    // With no handler registered yet, the message is stored but nothing is delivered or recorded.
    if (state_.message_handler) state_.message_handler->Invoke(&state_.core, &state_.message);
  }
  // A navigation to `url` starts; whether the host cancelled it lands in navigation_cancelled.
  void start_navigation(std::wstring url) {
    state_.navigation_url = std::move(url);
    // Cleared first, so a host that leaves the navigation alone reads as not cancelled even after
    // an earlier navigation was cancelled.
    navigation_cancelled = false;
    if (state_.navigation_handler)
      state_.navigation_handler->Invoke(&state_.core, &state_.navigation);
  }
  // A process of the runtime failed.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                    COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code) {
    // All three fields are set before invoking, because the host reads them back through the
    // arguments while it handles the failure.
    state_.failure.kind = kind;
    state_.failure.reason = reason;
    state_.failure.exit_code = exit_code;
    if (state_.failure_handler) state_.failure_handler->Invoke(&state_.core, &state_.failure);
  }
  // Every process of the browser has ended.
  void end_browser(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    state_.browser_exit.kind = kind;
    // The sender is the environment here, unlike the other events, whose sender is the web view.
    if (state_.browser_exit_handler)
      state_.browser_exit_handler->Invoke(&state_.environment, &state_.browser_exit);
  }
  // The page answers the scripts run so far, each with `result`.
  void answer_scripts(HRESULT result = S_OK) {
    // The list is swapped out before any handler runs, so a script that the host starts from
    // inside a completion goes into the new list and waits for the next call. With two pending
    // scripts, answer_scripts(E_FAIL) invokes both handlers with E_FAIL and a null result, and
    // leaves none pending.
    for (auto& handler : std::exchange(state_.script_handlers, {}))
      handler->Invoke(result, SUCCEEDED(result) ? L"0" : nullptr);
  }

 private:
  // Built after the PlayedRecord base, so the record reference points at a record that already
  // exists.
  PlayedState state_{*this};
};

}  // namespace lumerik::testing
