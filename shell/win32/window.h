#pragma once
// A top-level Win32 window made from window settings: class `Shell Window`, the style table of
// shell/windows_rules/styles.h, centring on the work area, per-monitor DPI, a light or dark title
// bar, the default icon, the size limits through WM_GETMINMAXINFO, and the close flow, where the
// host may keep the window open. The web view that fills it is attached by the backend.
//
// Everything runs on the main thread. Notifications go to the window's event handler from the
// window procedure once creation has finished; Destroyed is the last one.

#include <windows.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "shell/win32/icon.h"
#include "shell/window.h"
#include "shell/windows_rules/styles.h"
#include "shell/windows_rules/theme.h"
#include "shell/windows_rules/webview_focus.h"

namespace lumerik::shell::win32 {

class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  // Creates and shows the native window. "failed to create window" when the system refuses.
  // `icon` is the default window icon, set as both the small and the big icon.
  static std::expected<std::shared_ptr<Win32Window>, std::string> create(
      const WindowSettings& settings, const RgbaImage* icon, WindowEventHandler on_event);

  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  const std::string& label() const override { return settings_.label; }
  std::vector<WebViewPtr> webviews() const override;
  std::string title() const override;
  double scale_factor() const override;
  WindowGeometry geometry() const override;
  WindowFlags flags() const override;
  Theme theme() const override;
  std::optional<WebViewBounds> webview_bounds(std::string_view webview_label) const override;
  void set_maximized(bool maximized) override;
  void destroy() override;

  // Fullscreen on the window's monitor without caption or frame, or back to the placement and
  // styles it had before. Main thread.
  void set_fullscreen(bool fullscreen);

  // Null once the window has been destroyed.
  HWND handle() const { return window_; }
  void set_webview(WebViewPtr webview) { webview_ = std::move(webview); }
  // Which of the window's web views has keyboard focus; shared with their focus handlers.
  const std::shared_ptr<FocusedWebView>& focused_webview() const { return focused_webview_; }
  // A notification that arose in the window's web view (focus). Main thread.
  void notify_from_webview(const WindowEvent& event) { notify(event); }

  // Destroys the native window without any notification: for a window that never reached
  // the registry because its creation failed later on.
  void discard();

 private:
  explicit Win32Window(WindowSettings settings, WindowEventHandler on_event);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_creating(const RgbaImage* icon);
  bool notify(const WindowEvent& event);
  void enter_fullscreen();
  void leave_fullscreen();
  FrameInsets frame_insets(UINT dpi) const;

  WindowSettings settings_;
  WindowEventHandler on_event_;
  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  Theme theme_ = Theme::light;
  HICON icon_ = nullptr;
  WindowStateFlags flags_;
  WINDOWPLACEMENT windowed_placement_{};      // where fullscreen returns to
  const RgbaImage* creating_icon_ = nullptr;  // only while CreateWindowExW runs
  bool created_ = false;                      // notifications start once creation is over
  bool silent_ = false;                       // discarded: no more notifications
  bool destroying_ = false;
  WebViewPtr webview_;
  std::shared_ptr<FocusedWebView> focused_webview_ = std::make_shared<FocusedWebView>();
  IDropTarget* drop_target_ = nullptr;
};

}  // namespace lumerik::shell::win32
