#include "shell/win32/webview_host.h"

#include "shell/win32/missing_runtime.h"

namespace lumerik::shell::win32 {

std::expected<WebViewPtr, std::string> create_webview(Win32EventLoop& loop, HWND parent,
                                                      const std::string& window_label,
                                                      WebViewSettings settings) {
  if (!loop.webview2_runtime_found()) {
    show_missing_runtime_dialog();
    return std::unexpected(std::string(missing_runtime_error));
  }
  // The environment, the controller and the configuration of the web view (data folder,
  // options, settings, handlers, schemes, scripts, first navigation, resizing, focus, drop
  // target) are not built yet; until they are, a host with a runtime stops here.
  (void)parent;
  (void)window_label;
  (void)settings;
  return std::unexpected(std::string("failed to create webview: WebView2 error: 0x80004001"));
}

}  // namespace lumerik::shell::win32
