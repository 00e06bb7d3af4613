#include "shell/win32/backend.h"

#include "shell/fatal.h"
#include "shell/try.h"
#include "shell/win32/webview_host.h"

namespace lumerik::shell::win32 {

std::unique_ptr<EventLoop> Win32Backend::create_event_loop() {
  auto loop = std::make_unique<Win32EventLoop>();
  loop_ = loop.get();
  // The keys of a window's menu are looked for before the message reaches the window.
  loop->set_message_filter([this](MSG& message) { return menus_.translate_accelerator(message); });
  // The default window icon belongs to what start-up builds: without it there is no start.
  auto icon = load_default_window_icon();
  if (!icon) fatal("error while running shell application: " + icon.error());
  icon_ = std::move(*icon);
  return loop;
}

std::expected<WindowPtr, std::string> Win32Backend::create_window(const WindowSettings& window,
                                                                  WebViewSettings webview,
                                                                  WindowEventHandler on_event) {
  if (!loop_) return std::unexpected("the event loop does not exist yet");
  auto created =
      LUMERIK_TRY(Win32Window::create(window, icon_ ? &*icon_ : nullptr, std::move(on_event)));
  std::weak_ptr<Win32Window> weak = created;
  WebViewHost host{created->handle(),
                   window.label,
                   created->theme(),
                   identifier_,
                   [weak](const WindowEvent& event) {
                     if (auto alive = weak.lock()) alive->notify_from_webview(event);
                   },
                   [weak](bool fullscreen) {
                     if (auto alive = weak.lock()) alive->set_fullscreen(fullscreen);
                   },
                   created->focused_webview(),
                   [this](MSG& message) { return menus_.translate_accelerator(message); },
                   [weak](WebViewPtr replacement) {
                     if (auto alive = weak.lock()) alive->set_webview(std::move(replacement));
                   }};
  auto view = create_webview(*loop_, std::move(host), std::move(webview));
  if (!view) {
    // The window never reached the registry: it goes without a word.
    created->discard();
    return std::unexpected(view.error());
  }
  created->set_webview(std::move(*view));
  menus_.add_window(window.label, created->handle());
  return created;
}

}  // namespace lumerik::shell::win32
