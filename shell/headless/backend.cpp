/*
 * The in-memory backend: a desktop of monitors set up by the test, windows whose geometry follows
 * the Windows backend's rules, and a backend that creates each window with one web view and keeps
 * every window it made. A window's constructor fixes its monitor, frame, restored outer position
 * and inner size once. geometry() derives the inner and outer rectangles from these and from the
 * maximised and fullscreen flags. Nothing reaches a window's event handler after the Destroyed
 * event, which destroy() sends once.
 */
#include "shell/headless/backend.h"

#include <algorithm>
#include <cmath>

#include "shell/headless/event_loop.h"

namespace lumerik::shell::headless {
namespace {

// Rounds half away from zero: a top of -31 at scale 1.25 is -38.75, which becomes -39.
std::int32_t scaled(std::int32_t length, double scale) {
  return static_cast<std::int32_t>(std::lround(length * scale));
}

FrameInsets scaled(const FrameInsets& frame, double scale) {
  return {scaled(frame.left, scale), scaled(frame.top, scale), scaled(frame.right, scale),
          scaled(frame.bottom, scale)};
}

}  // namespace

std::optional<Monitor> HeadlessDesktop::primary_monitor() const {
  if (primary >= screens.size()) return std::nullopt;
  return screens[primary];
}

HeadlessWindow::HeadlessWindow(WindowSettings settings, std::shared_ptr<HeadlessWebView> webview,
                               WindowEventHandler on_event, const HeadlessDesktop& desktop)
    : settings_(std::move(settings)),
      webview_(std::move(webview)),
      on_event_(std::move(on_event)),
      desktop_(desktop),
      maximized_(settings_.maximized) {
  // The window is placed the way the Windows backend places a native one: centred before it
  // exists, then put on the monitor that holds its position, at that monitor's scale.
  auto monitors = desktop.monitors();
  // An empty desktop still gets one default monitor, so the indexes used below always exist.
  if (monitors.empty()) monitors.push_back(Monitor{});
  std::vector<MonitorGeometry> geometries;
  for (const auto& m : monitors) geometries.push_back({m.rect, m.work_area, m.scale_factor});
  // An out-of-range primary index falls back to the first monitor here, whereas primary_monitor()
  // then reports none.
  const std::size_t primary = desktop.primary < monitors.size() ? desktop.primary : 0;
  const SizeLimits limits = size_limits(settings_);

  std::optional<LogicalPosition> position = settings_.position;
  if (settings_.center) {
    // Centring happens on the monitor that holds the configured position, else on the primary one;
    // the centred position then replaces the configured one.
    const std::size_t target =
        (position ? monitor_at(geometries, *position) : std::nullopt).value_or(primary);
    const double scale = geometries[target].scale_factor;
    std::optional<FrameInsets> frame;
    // The desktop's frame is given at 100 %, so it is scaled to the target monitor before
    // centring.
    if (settings_.decorations) frame = scaled(desktop.frame, scale);
    position = centered_position(
        {settings_.inner_size, limits, scale, frame, geometries[target].work_area});
  }
  // The position is looked up again among all monitors, each at its own scale, and this lookup
  // decides the window's monitor and scale.
  const InitialPlacement placement = initial_placement(geometries, primary, position);
  monitor_ = monitors[placement.monitor];
  const double scale = monitor_.scale_factor;
  if (settings_.decorations) frame_ = scaled(desktop.frame, scale);
  // A configured size is clamped and scaled. The default 800 x 600 is already physical and is not
  // clamped to the limits.
  inner_size_ = settings_.inner_size
                    ? to_physical(clamp_to_limits(*settings_.inner_size, limits), scale)
                    : default_inner_size;
  // The system's default position (CW_USEDEFAULT) stands as the work area's corner here.
  outer_position_ = placement.position.value_or(
      PhysicalPosition{monitor_.work_area.left, monitor_.work_area.top});
}

WindowGeometry HeadlessWindow::geometry() const {
  // The outer rectangle reaches past the client area by the insets. With the 100 % frame, a client
  // at 100,100 has its outer origin at 92,69 and its outer size is the inner size plus 16 by 39.
  auto from_inner = [&](PhysicalPosition inner_position, PhysicalSize inner) {
    return WindowGeometry{inner_position,
                          inner,
                          {inner_position.x + frame_.left, inner_position.y + frame_.top},
                          add_frame(inner, frame_)};
  };
  // Fullscreen takes precedence over maximised and covers the whole monitor with no frame, so the
  // inner and outer rectangles are the same.
  if (settings_.fullscreen) {
    const PixelRect& r = monitor_.rect;
    const PhysicalSize size{static_cast<std::uint32_t>(r.width()),
                            static_cast<std::uint32_t>(r.height())};
    return {{r.left, r.top}, size, {r.left, r.top}, size};
  }
  if (maximized_) {
    // A maximised window's side and bottom borders hang past the work area, so its client
    // area covers the work area below the caption.
    const PixelRect& work = monitor_.work_area;
    // Example at 100 %: a work-area top of 0 gives a client top of 0 - 8 + 31 = 23, and the client
    // area then runs to the work area's bottom.
    const std::int32_t top = work.top - frame_.bottom - frame_.top;
    return from_inner({work.left, top}, {static_cast<std::uint32_t>(work.width()),
                                         static_cast<std::uint32_t>(work.bottom - top)});
  }
  // A restored window's client origin is the outer position minus the insets: an outer position of
  // 0,0 with the 100 % frame gives a client at 8,31.
  return from_inner({outer_position_.x - frame_.left, outer_position_.y - frame_.top}, inner_size_);
}

WindowFlags HeadlessWindow::flags() const {
  // Every flag except maximised comes from the settings; maximised follows set_maximized.
  WindowFlags f = configured_flags(settings_);
  f.maximized = maximized_;
  return f;
}

Theme HeadlessWindow::theme() const {
  // The desktop is read at call time, so a test that changes the desktop's theme affects windows
  // that have no theme of their own.
  return settings_.theme.value_or(desktop_.theme);
}

std::optional<WebViewBounds> HeadlessWindow::webview_bounds(std::string_view webview_label) const {
  if (destroyed_ || !webview_ || webview_->label() != webview_label) return std::nullopt;
  // The web view fills the client area from its origin.
  return WebViewBounds{{0, 0}, geometry().inner_size};
}

void HeadlessWindow::set_maximized(bool maximized) {
  // A destroyed window, or a state that is already set, produces no event.
  if (destroyed_ || maximized == maximized_) return;
  maximized_ = maximized;
  const auto now = geometry();
  notify(window_event::Resized{now.inner_size.width, now.inner_size.height});
}

std::vector<WebViewPtr> HeadlessWindow::webviews() const {
  if (destroyed_ || !webview_) return {};
  return {webview_};
}

void HeadlessWindow::destroy() {
  if (destroyed_) return;
  // The flag is set before the handler runs, so a destroy() called from inside the handler returns
  // at once.
  destroyed_ = true;
  on_event_(window_event::Destroyed{});
}

bool HeadlessWindow::request_close() {
  if (destroyed_) return false;
  // A true result from the handler keeps the window open.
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
  // Each window gets a new web view that carries both its own label and the window's label.
  auto view =
      std::make_shared<HeadlessWebView>(webview.label, window.label, std::move(webview.handlers));
  view->set_created_with(std::move(webview.url), std::move(webview.init_scripts));
  // The window keeps a reference to this backend's desktop, so the backend has to outlive its
  // windows.
  auto created =
      std::make_shared<HeadlessWindow>(window, std::move(view), std::move(on_event), desktop_);
  // The backend keeps a shared reference, so a window lives on after the host drops its own
  // pointer.
  windows_.push_back(created);
  return created;
}

}  // namespace lumerik::shell::headless
