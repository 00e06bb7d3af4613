#pragma once
// The web view inside a top-level window, on WebView2. Main thread.

#include <windows.h>

#include <expected>
#include <string>

#include "shell/win32/event_loop.h"
#include "shell/window.h"

namespace lumerik::shell::win32 {

// Creates the web view that fills `parent`. Without a WebView2 runtime the user is told so in
// a dialog first, and the result is "Could not find the webview runtime, make sure it is
// installed"; a failing WebView2 call gives "failed to create webview: WebView2 error: ...".
std::expected<WebViewPtr, std::string> create_webview(Win32EventLoop& loop, HWND parent,
                                                      const std::string& window_label,
                                                      WebViewSettings settings);

}  // namespace lumerik::shell::win32
