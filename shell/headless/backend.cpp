#include "shell/headless/backend.h"

#include "shell/headless/event_loop.h"

namespace lumerik::shell::headless {

HeadlessWindow::HeadlessWindow(WindowSettings settings, std::shared_ptr<HeadlessWebView> webview,
                               WindowEventHandler on_event)
    : settings_(std::move(settings)), webview_(std::move(webview)), on_event_(std::move(on_event)) {}

std::vector<WebViewPtr> HeadlessWindow::webviews() const {
  if (destroyed_ || !webview_) return {};
  return {webview_};
}

void HeadlessWindow::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  on_event_(window_event::Destroyed{});
}

bool HeadlessWindow::request_close() {
  if (destroyed_) return false;
  if (on_event_(window_event::CloseRequested{})) return false;
  destroy();
  return true;
}

void HeadlessWindow::notify(const WindowEvent& event) {
  if (!destroyed_) on_event_(event);
}

std::unique_ptr<EventLoop> HeadlessBackend::create_event_loop() {
  return std::make_unique<HeadlessEventLoop>();
}

std::expected<WindowPtr, std::string> HeadlessBackend::create_window(const WindowSettings& window,
                                                                     WebViewSettings webview,
                                                                     WindowEventHandler on_event) {
  auto view = std::make_shared<HeadlessWebView>(webview.label, window.label,
                                                std::move(webview.handlers));
  view->set_created_with(std::move(webview.url), std::move(webview.init_scripts));
  auto created = std::make_shared<HeadlessWindow>(window, std::move(view), std::move(on_event));
  windows_.push_back(created);
  return created;
}

}  // namespace lumerik::shell::headless
