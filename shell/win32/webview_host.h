#pragma once
// The web view inside a top-level window, on WebView2. Main thread.
//
// Creation is synchronous: each asynchronous WebView2 call is started and the thread's message
// queue is pumped until its completion handler has answered, so the web view is complete (its
// settings, handlers, schemes and scripts in place, the first navigation started) when
// create_webview returns.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/win32/event_loop.h"
#include "shell/window.h"
#include "shell/windows_rules/webview_focus.h"

// WebView2's (webview2.h).
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;

namespace lumerik::shell::win32 {

// What the web view needs from the window and the application besides its own settings.
struct WebViewHost {
  HWND parent = nullptr;
  std::string window_label;
  // The window's theme, which the page's preferred colour scheme follows.
  Theme theme = Theme::light;
  // The application identifier, which names the default data folder under the local
  // application data folder. Empty: the runtime's own default beside the executable.
  std::string identifier;
  // Notifications for the window (focus gained or lost, dragged files), delivered on the main
  // thread after the message in which they arose.
  std::function<void(const WindowEvent&)> notify_window;
  // The page entered (true) or left (false) fullscreen: the window follows. Main thread, after
  // the message in which the change arose.
  std::function<void(bool)> set_fullscreen;
  // Which web view of the window has keyboard focus; focus notifications go out only when
  // this mark changes. None: every focus event is told.
  std::shared_ptr<FocusedWebView> focus;
  // The keyboard accelerators of the window's menu. Keys typed into the page go to the
  // runtime's own process and never pass the host's message loop, so the runtime offers them
  // here as the key message the top-level window would have received; true when the message
  // became a menu command. Main thread.
  std::function<bool(MSG&)> translate_accelerator;
  // The web view that took this one's place in the window after the runtime's browser went
  // away and a new one was started: the window holds it from now on. Main thread.
  std::function<void(WebViewPtr)> replace;
};

// Creates the web view that fills `host.parent`. Without a WebView2 runtime the user is told so
// in a dialog first, and the result is "Could not find the webview runtime, make sure it is
// installed"; a failing WebView2 call gives "failed to create webview: WebView2 error: " and
// the HRESULT.
//
// The web view reports the failures of the runtime's processes to its process_failed hook and
// carries out the answers (reload, show_document, the wait-or-reload question). When the
// runtime's browser goes away, it closes its controller, waits for the runtime's processes to
// end (the environment's BrowserProcessExited, where the runtime has it), and makes a new web
// view in its place with the same settings, data folder, scripts and handlers, which the
// window (host.replace) and the replaced hook get and which loads the page; when that fails,
// the user is told with the missing-runtime kind of dialog and the hook hears browser_lost.
std::expected<WebViewPtr, std::string> create_webview(Win32EventLoop& loop, WebViewHost host,
                                                      WebViewSettings settings);

// The navigation-starting handler's work for one navigation: asks `allow` (when there is one)
// with the navigation's URL and cancels the navigation when it refuses.
HRESULT check_navigation(ICoreWebView2NavigationStartingEventArgs* args,
                         const NavigationHook& allow);

// The accelerator-key handler's work for one key event: a key press (WM_KEYDOWN, or
// WM_SYSKEYDOWN with Alt or F10) is handed to `translate` as the message that `window` would
// have received, and the event is marked handled when `translate` used it, so that neither the
// page nor the runtime acts on the key as well. Key releases pass untouched.
HRESULT offer_accelerator(ICoreWebView2AcceleratorKeyPressedEventArgs* args, HWND window,
                          const std::function<bool(MSG&)>& translate);

// The text of a failed WebView2 call during creation.
std::string webview2_error(HRESULT result);

// The environment's additional browser arguments for a web view's settings: the configured
// ones, else the host's defaults with autoplay allowed and the proxy, when there is one.
std::wstring browser_arguments(const WebViewSettings& settings);

}  // namespace lumerik::shell::win32
