#pragma once
// The window as the portable core sees it, what a backend needs to create one with its web
// view, and the registry of the live windows.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/appearance.h"
#include "shell/desktop.h"
#include "shell/event_loop.h"
#include "shell/geometry.h"  // LogicalSize, LogicalPosition
#include "shell/menu.h"
#include "shell/webview.h"
#include "shell/window_events.h"

namespace lumerik::shell {

// A window entry turned into what a backend acts on. Sizes and positions are logical pixels.
struct WindowSettings {
  std::string label;
  std::string title = "Shell App";
  std::string class_name = "Shell Window";
  std::optional<LogicalSize> inner_size;  // none: 800 x 600 physical pixels
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;  // only when both x and y are configured
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<Theme> theme;  // none: follow the system
  std::optional<Rgba> background_color;
  std::optional<LogicalSize> overflow_margin;
};

// The size limits of the window's inner size, each dimension on its own.
SizeLimits size_limits(const WindowSettings& settings);

// The flags that the settings decide, for what a backend does not ask the system: maximised
// and fullscreen as configured, focused when it was to be focused and can be.
WindowFlags configured_flags(const WindowSettings& settings);

// What a backend needs to create the web view that fills a window.
struct WebViewSettings {
  std::string label;
  std::string url;
  std::optional<std::string> data_directory;  // none: the backend's default folder
  bool incognito = false;
  bool focused = true;
  bool visible = true;
  bool transparent = false;
  std::optional<Rgba> background_color;
  bool zoom_hotkeys = false;
  bool devtools = false;
  bool javascript_disabled = false;
  bool general_autofill = true;
  bool browser_extensions = false;
  bool https_scheme = false;  // the host's schemes under https instead of http
  bool drag_drop = true;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  std::vector<InitScript> init_scripts;  // run at the start of every new document, in order
  WebViewHandlers handlers;
  // The page closed its own web view; the window stays. Main thread.
  std::function<void()> on_closed;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::vector<WebViewPtr> webviews() const = 0;
  virtual std::string title() const = 0;

  // What the system says about the window now. Main thread; physical pixels.
  virtual double scale_factor() const = 0;
  virtual WindowGeometry geometry() const = 0;
  virtual WindowFlags flags() const = 0;
  // The window's own theme, else the system's app theme.
  virtual Theme theme() const = 0;
  // Where the web view of that label sits in the client area; none when the window has no
  // such web view.
  virtual std::optional<WebViewBounds> webview_bounds(std::string_view webview_label) const = 0;
  // Maximises or restores the window. Main thread.
  virtual void set_maximized(bool maximized) = 0;

  // Releases the native window and its web view; the backend then reports Destroyed. Main
  // thread.
  virtual void destroy() = 0;
};

using WindowPtr = std::shared_ptr<Window>;

// Receives every notification of a window, on the main thread. For CloseRequested the answer
// says whether the window stays open; it is ignored for every other kind.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

class Backend {
 public:
  virtual ~Backend() = default;
  // Main thread, once.
  virtual std::unique_ptr<EventLoop> create_event_loop() = 0;
  // The screens and the pointer. Used on the main thread only.
  virtual Desktop& desktop() = 0;
  // Main thread, from a running loop. Creates the native window with its web view.
  virtual std::expected<WindowPtr, std::string> create_window(const WindowSettings& window,
                                                              WebViewSettings webview,
                                                              WindowEventHandler on_event) = 0;
  // Native menus (context menus, window menus, the application menu). The default presents
  // nothing.
  virtual MenuPresenter& menus();
};

// The live windows by label, in creation order. Owned and used by the main thread only.
class WindowRegistry {
 public:
  void add(WindowPtr window) { windows_.push_back(std::move(window)); }
  WindowPtr remove(std::string_view label);
  WindowPtr find(std::string_view label) const;
  const std::vector<WindowPtr>& all() const { return windows_; }
  bool empty() const { return windows_.empty(); }

 private:
  std::vector<WindowPtr> windows_;
};

}  // namespace lumerik::shell
