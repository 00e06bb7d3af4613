#pragma once
// The in-memory backend: windows are records, each with one in-memory web view. A test acts
// as the user through the window (close button, notifications) and as the page through the
// web view.

#include <memory>
#include <string>
#include <vector>

#include "shell/headless/menus.h"
#include "shell/headless/webview.h"
#include "shell/window.h"

namespace lumerik::shell::headless {

// A virtual desktop that a test sets up before the windows open: its monitors, the pointer,
// the system's app theme and the frame that decorated windows get.
class HeadlessDesktop final : public Desktop {
 public:
  // One 1920 x 1080 monitor at 100 %, with a 40 pixel taskbar at the bottom.
  std::vector<Monitor> screens = {{"Virtual 1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
  std::size_t primary = 0;  // index into `screens`; out of range: no primary monitor
  CursorPosition cursor;
  Theme theme = Theme::light;
  // The frame of a decorated window at 100 %, as AdjustWindowRectEx measures it; scaled by
  // the monitor's factor.
  FrameInsets frame = {-8, -31, 8, 8};

  std::vector<Monitor> monitors() const override { return screens; }
  std::optional<Monitor> primary_monitor() const override;
  std::expected<CursorPosition, std::string> cursor_position() const override { return cursor; }
};

class HeadlessWindow final : public Window {
 public:
  // Places the window on `desktop` as the Windows backend would.
  HeadlessWindow(WindowSettings settings, std::shared_ptr<HeadlessWebView> webview,
                 WindowEventHandler on_event, const HeadlessDesktop& desktop);

  const std::string& label() const override { return settings_.label; }
  std::vector<WebViewPtr> webviews() const override;
  std::string title() const override { return settings_.title; }
  double scale_factor() const override { return monitor_.scale_factor; }
  WindowGeometry geometry() const override;
  WindowFlags flags() const override;
  Theme theme() const override;
  std::optional<WebViewBounds> webview_bounds(std::string_view webview_label) const override;
  // Reports the new inner size as the system would.
  void set_maximized(bool maximized) override;
  void destroy() override;

  const WindowSettings& settings() const { return settings_; }
  const std::shared_ptr<HeadlessWebView>& webview() const { return webview_; }
  bool destroyed() const { return destroyed_; }

  // The user clicks the close button: the close request goes to the host, which may keep the
  // window open; otherwise it is destroyed. Main thread. Returns whether it was destroyed.
  bool request_close();
  // The system reports something about the window. Main thread.
  void notify(const WindowEvent& event);

 private:
  WindowSettings settings_;
  std::shared_ptr<HeadlessWebView> webview_;
  WindowEventHandler on_event_;
  const HeadlessDesktop& desktop_;
  Monitor monitor_;                  // the one the window opened on
  FrameInsets frame_{};              // at the monitor's scale; empty when undecorated
  PhysicalPosition outer_position_;  // restored
  PhysicalSize inner_size_;          // restored
  bool maximized_ = false;
  bool destroyed_ = false;
};

class HeadlessBackend final : public Backend {
 public:
  std::unique_ptr<EventLoop> create_event_loop() override;
  HeadlessDesktop& desktop() override { return desktop_; }
  std::expected<WindowPtr, std::string> create_window(const WindowSettings& window,
                                                      WebViewSettings webview,
                                                      WindowEventHandler on_event) override;

  // Every window created so far, destroyed ones included, in creation order.
  const std::vector<std::shared_ptr<HeadlessWindow>>& windows() const { return windows_; }

  // What the host presented as menus; a test clicks their entries here.
  HeadlessMenus& menus() override { return menus_; }

 private:
  HeadlessDesktop desktop_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  HeadlessMenus menus_;
};

}  // namespace lumerik::shell::headless
