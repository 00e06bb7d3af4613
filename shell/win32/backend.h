#pragma once
// The Windows backend: the Win32 event loop, top-level windows of class `Shell Window`, the
// WebView2 web view inside each, and their native menus.

#include <memory>
#include <optional>

#include "shell/win32/desktop.h"
#include "shell/win32/event_loop.h"
#include "shell/win32/icon.h"
#include "shell/win32/menus.h"
#include "shell/win32/window.h"

namespace lumerik::shell::win32 {

class Win32Backend final : public Backend {
 public:
  // Also loads the default window icon; failing that, start-up stops.
  std::unique_ptr<EventLoop> create_event_loop() override;
  Win32Desktop& desktop() override { return desktop_; }
  // The application identifier, which names the web views' default data folder under the
  // local application data folder. Set before the first window.
  void set_identifier(std::string identifier) { identifier_ = std::move(identifier); }
  std::expected<WindowPtr, std::string> create_window(const WindowSettings& window,
                                                      WebViewSettings webview,
                                                      WindowEventHandler on_event) override;
  Win32Menus& menus() override { return menus_; }

 private:
  Win32EventLoop* loop_ = nullptr;  // owned by the application
  std::optional<RgbaImage> icon_;
  Win32Desktop desktop_;
  std::string identifier_;
  Win32Menus menus_;
};

}  // namespace lumerik::shell::win32
