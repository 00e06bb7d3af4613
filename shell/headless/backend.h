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

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(WindowSettings settings, std::shared_ptr<HeadlessWebView> webview,
                 WindowEventHandler on_event);

  const std::string& label() const override { return settings_.label; }
  std::vector<WebViewPtr> webviews() const override;
  std::string title() const override { return settings_.title; }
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
  bool destroyed_ = false;
};

class HeadlessBackend final : public Backend {
 public:
  std::unique_ptr<EventLoop> create_event_loop() override;
  std::expected<WindowPtr, std::string> create_window(const WindowSettings& window,
                                                      WebViewSettings webview,
                                                      WindowEventHandler on_event) override;

  // Every window created so far, destroyed ones included, in creation order.
  const std::vector<std::shared_ptr<HeadlessWindow>>& windows() const { return windows_; }

  // What the host presented as menus; a test clicks their entries here.
  HeadlessMenus& menus() override { return menus_; }

 private:
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  HeadlessMenus menus_;
};

}  // namespace lumerik::shell::headless
