/*
 * Builds and drives a top-level Win32 window from WindowSettings. create() registers the class,
 * picks the monitor, position and outer size, and calls CreateWindowExW with the object pointer.
 * window_procedure binds the HWND to the object on WM_NCCREATE and hands later messages to
 * handle_message, whose WM_CREATE runs on_creating to set the theme, OLE drop target, icon and
 * taskbar state and to show the window. Events leave only through notify, which stays silent until
 * create() sets created_ and after discard(). WM_NCDESTROY unbinds the object, clears window_ and
 * webview_ and sends Destroyed; fullscreen swaps styles and keeps the windowed WINDOWPLACEMENT to
 * return to.
 */
#include "shell/win32/window.h"

#include <ole2.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>

#include "shell/fatal.h"
#include "shell/win32/com.h"
#include "shell/win32/system.h"
#include "shell/windows_rules/dpi.h"
#include "shell/windows_rules/styles.h"

namespace lumerik::shell::win32 {
namespace {

// Resolves a user32 export at run time so newer functions are used only where the system has them;
// the result is null when the name is missing.
template <class Function>
Function user32_function(const char* name) {
  static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

PixelRect pixel_rect(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

double monitor_scale(HMONITOR monitor) {
  return scale_factor_for_dpi(monitor_dpi(monitor));
}

MonitorGeometry monitor_geometry(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  MonitorGeometry geometry;
  geometry.scale_factor = monitor_scale(monitor);
  if (GetMonitorInfoW(monitor, &info)) {
    geometry.rect = pixel_rect(info.rcMonitor);
    geometry.work_area = pixel_rect(info.rcWork);
  }
  return geometry;
}

struct Monitors {
  std::vector<HMONITOR> handles;
  std::vector<MonitorGeometry> geometry;
  std::size_t primary = 0;
};

// primary starts at handles.size() as a not-found mark; if no enumerated handle is the primary
// one, that handle is appended at exactly that index, so handles is never empty, primary always
// indexes it, and geometry follows the same order.
Monitors list_monitors() {
  Monitors monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, RECT*, LPARAM data) -> BOOL {
        reinterpret_cast<Monitors*>(data)->handles.push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  monitors.primary = monitors.handles.size();
  for (std::size_t i = 0; i < monitors.handles.size(); ++i)
    if (monitors.handles[i] == primary) monitors.primary = i;
  if (monitors.primary == monitors.handles.size()) monitors.handles.push_back(primary);
  for (HMONITOR monitor : monitors.handles) monitors.geometry.push_back(monitor_geometry(monitor));
  return monitors;
}

// AdjustWindowRectEx at a given DPI where the system can (Windows 10 1607 on).
RECT adjust_for_dpi(RECT rect, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  // Resolved once per process; when it is missing or fails, the frame is measured at the system
  // DPI instead.
  static const auto for_dpi = user32_function<AdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
  if (!for_dpi || !for_dpi(&rect, style, FALSE, ex_style, dpi))
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  return rect;
}

[[noreturn]] void fail_ole(const char* text) {
  fatal(text);
}

// Gives 0x and eight upper-case hex digits, e.g. E_FAIL becomes "0x80004005".
std::string hresult_text(HRESULT result) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

LUMERIK_COM_CLASSES_BEGIN
// The top-level window's own drop target. The web view covers the whole client area and its
// own target reports drops to the page, so this one only declines what reaches the frame.
class FrameDropTarget final : public ComObject<FrameDropTarget, IDropTarget> {
 public:
  // Every callback answers DROPEFFECT_NONE, so nothing dropped on the frame is ever taken.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }

 private:
  // Only ComObject may destroy the object, so it ends with its last COM reference.
  friend ComObject;
  ~FrameDropTarget() = default;
};
LUMERIK_COM_CLASSES_END

}  // namespace

Win32Window::Win32Window(WindowSettings settings, WindowEventHandler on_event)
    : settings_(std::move(settings)), on_event_(std::move(on_event)) {}

// silent_ is set first so no notification reaches the host while the object is torn down; the icon
// is freed only after the window that used it is gone.
Win32Window::~Win32Window() {
  if (window_) {
    silent_ = true;
    DestroyWindow(window_);
  }
  if (icon_) DestroyIcon(icon_);
}

std::expected<std::shared_ptr<Win32Window>, std::string> Win32Window::create(
    const WindowSettings& settings, const RgbaImage* icon, WindowEventHandler on_event) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring class_name = to_wide(settings.class_name);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name.c_str();
  static_assert(sizeof(WNDCLASSEXW) == 80 && (CS_HREDRAW | CS_VREDRAW | CS_OWNDC) == 0x23);
  // An already registered class is reused, so windows with the same class_name share one
  // registration and the attributes it was first given.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected("failed to create window");

  // Built with new because the constructor is private; the shared_ptr owns it before
  // CreateWindowExW, so shared_from_this works from the first message.
  std::shared_ptr<Win32Window> window(new Win32Window(settings, std::move(on_event)));
  WindowSettings& own = window->settings_;
  const SizeLimits limits = size_limits(own);

  const Monitors monitors = list_monitors();
  // Centring targets the monitor holding the configured position, else the primary one, and counts
  // a standard overlapped frame when decorated so the whole outer rectangle is centred.
  if (own.center) {
    std::size_t target = monitors.primary;
    if (own.position)
      target = monitor_at(monitors.geometry, *own.position).value_or(monitors.primary);
    const MonitorGeometry& monitor = monitors.geometry[target];
    CenteringInput centring{own.inner_size, limits, monitor.scale_factor, std::nullopt,
                            monitor.work_area};
    RECT frame{0, 0, 0, 0};
    if (own.decorations && AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE))
      centring.frame = pixel_rect(frame);
    // A work area of zero or negative width is replaced by the full monitor rectangle.
    if (monitor.work_area.width() <= 0) centring.work_area = monitor.rect;
    own.position = centered_position(centring);
  }

  const InitialPlacement placement =
      initial_placement(monitors.geometry, monitors.primary, own.position);
  const HMONITOR monitor = monitors.handles[placement.monitor];
  const UINT dpi = monitor_dpi(monitor);
  const double scale = scale_factor_for_dpi(dpi);
  // Without a configured size, the default physical size becomes logical pixels at this monitor's
  // scale, so the limits apply in logical pixels before the conversion back at the same scale.
  const LogicalSize logical = own.inner_size.value_or(to_logical(default_inner_size, scale));
  const PhysicalSize inner = to_physical(clamp_to_limits(logical, limits), scale);

  WindowStateFlags flags;
  flags.resizable = own.resizable;
  flags.visible = false;  // shown once created
  flags.on_taskbar = !own.skip_taskbar;
  flags.always_on_top = own.always_on_top;
  flags.minimizable = own.minimizable;
  flags.maximizable = own.maximizable;
  flags.focusable = own.focusable;
  const WindowStyles styles = window_styles(flags);

  PhysicalSize outer = inner;
  if (own.decorations) {
    // Sizes are capped at INT32_MAX before the LONG cast so a huge unsigned value cannot wrap to a
    // negative rectangle.
    const RECT adjusted = adjust_for_dpi(
        RECT{0, 0, static_cast<LONG>(std::min<std::uint32_t>(inner.width, INT32_MAX)),
             static_cast<LONG>(std::min<std::uint32_t>(inner.height, INT32_MAX))},
        styles.style, styles.ex_style, dpi);
    outer = {static_cast<std::uint32_t>(adjusted.right - adjusted.left),
             static_cast<std::uint32_t>(adjusted.bottom - adjusted.top)};
  } else if (own.shadow) {
    // An undecorated window keeps an invisible resize border around its client area.
    using GetSystemMetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto metric = user32_function<GetSystemMetricsForDpi>("GetSystemMetricsForDpi");
    auto system_metric = [&](int index) {
      return metric ? metric(index, dpi) : GetSystemMetrics(index);
    };
    const int border = system_metric(SM_CXSIZEFRAME) + system_metric(SM_CXPADDEDBORDER);
    // On builds from 22000 the top keeps dpi / 96 rounded to nearest: (96 + 48) / 96 = 1 at 96
    // DPI, (144 + 48) / 96 = 2 at 144 DPI; older builds keep none.
    const int top = windows_build_number() >= 22000 ? static_cast<int>((dpi + 48) / 96) : 0;
    // The insets follow the sign convention of an adjusted empty rectangle, as frame_insets
    // returns: left and top negative, right and bottom positive.
    outer = add_frame(inner, FrameInsets{-border, -top, border, border});
  }

  const std::wstring title = to_wide(own.title);
  // WM_CREATE arrives inside CreateWindowExW, so the icon reaches on_creating through this member
  // and is cleared right after the call.
  window->creating_icon_ = icon;
  // window.get() becomes lpCreateParams, which window_procedure binds to the HWND on WM_NCCREATE;
  // with no placement position the system picks one.
  const HWND handle =
      CreateWindowExW(styles.ex_style, class_name.c_str(), title.c_str(), styles.style,
                      placement.position ? placement.position->x : CW_USEDEFAULT,
                      placement.position ? placement.position->y : CW_USEDEFAULT,
                      static_cast<int>(std::min<std::uint32_t>(outer.width, INT32_MAX)),
                      static_cast<int>(std::min<std::uint32_t>(outer.height, INT32_MAX)), nullptr,
                      nullptr, instance, window.get());
  window->creating_icon_ = nullptr;
  if (!handle) return std::unexpected("failed to create window");
  // The window was created hidden; flags_ now records the configured visibility that on_creating
  // has already applied.
  window->flags_ = flags;
  window->flags_.visible = own.visible;

  if (own.fullscreen) {
    window->enter_fullscreen();
    // Only when the first attempt is refused is the Alt press sent and the call tried once more.
    if (!SetForegroundWindow(handle)) {
      // The system lets a process take the foreground after user input; a synthetic press of
      // the left Alt key counts as such.
      INPUT inputs[2]{};
      inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
      inputs[0].ki.wVk = inputs[1].ki.wVk = VK_LMENU;
      inputs[0].ki.wScan = inputs[1].ki.wScan =
          static_cast<WORD>(MapVirtualKeyW(VK_LMENU, MAPVK_VK_TO_VSC));
      inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
      SendInput(2, inputs, sizeof(INPUT));
      SetForegroundWindow(handle);
    }
  } else if (own.maximized) {
    window->flags_.maximized = true;
    ShowWindow(handle, SW_MAXIMIZE);
  }
  // Queues a WM_PAINT although no region is invalid, so the window gets a first paint pass.
  RedrawWindow(handle, nullptr, nullptr, RDW_INTERNALPAINT);
  // From here notify passes events on; WM_SIZE, WM_MOVE and other messages sent during creation
  // were dropped.
  window->created_ = true;
  return window;
}

// The creation messages: what must be in place before the window first shows.
void Win32Window::on_creating(const RgbaImage* icon) {
  // Touch is registered only when a digitizer reports ready; TWF_WANTPALM keeps palm contacts from
  // being filtered out.
  if (GetSystemMetrics(SM_DIGITIZER) & NID_READY) RegisterTouchWindow(window_, TWF_WANTPALM);
  dpi_ = window_dpi(window_);
  theme_ = window_theme(settings_.theme);
  apply_window_theme(window_, theme_, false);

  // Drag and drop, ours and the web view's, needs OLE on this thread.
  const HRESULT ole = OleInitialize(nullptr);
  // Only these two results end the process; any other result, including an earlier initialisation
  // on this thread, goes on to RegisterDragDrop, whose failure is fatal too.
  if (ole == RPC_E_CHANGED_MODE)
    fail_ole(
        "OleInitialize failed! Result was: `RPC_E_CHANGED_MODE`. Make sure nothing else runs "
        "this thread in the multithreaded COM apartment, which drag and drop cannot work with.");
  if (ole == OLE_E_WRONGCOMPOBJ) fail_ole("OleInitialize failed! Result was: `OLE_E_WRONGCOMPOBJ`");
  // This reference is released in WM_DESTROY after RevokeDragDrop.
  drop_target_ = new FrameDropTarget;
  if (const HRESULT registered = RegisterDragDrop(window_, drop_target_); FAILED(registered))
    fatal("failed to register the window's drop target: " + hresult_text(registered));

  if (icon) {
    icon_ = icon_from_rgba(*icon);
    if (icon_) {
      // One HICON serves both sizes; icon_ keeps it and the destructor frees it.
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    }
  }
  // DeleteTab needs HrInit first; if either COM call fails, the taskbar button stays.
  if (settings_.skip_taskbar) {
    ComPtr<ITaskbarList> taskbar;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList, reinterpret_cast<void**>(taskbar.put()))) &&
        SUCCEEDED(taskbar->HrInit()))
      taskbar->DeleteTab(window_);
  }
  if (settings_.visible) ShowWindow(window_, settings_.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (!settings_.closable)
    EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

void Win32Window::set_fullscreen(bool fullscreen) {
  // A repeated enter is a no-op, so the saved windowed placement is never overwritten with
  // fullscreen geometry.
  if (!window_ || fullscreen == flags_.fullscreen) return;
  if (fullscreen)
    enter_fullscreen();
  else
    leave_fullscreen();
}

void Win32Window::enter_fullscreen() {
  // On failure length is zeroed, which tells leave_fullscreen to skip the restore.
  windowed_placement_.length = sizeof(windowed_placement_);
  if (!GetWindowPlacement(window_, &windowed_placement_)) windowed_placement_.length = 0;
  // A maximised window covers the work area in the maximised style; fullscreen takes the whole
  // monitor with neither, and leaving brings the maximised state back with the placement.
  flags_.maximized = false;
  flags_.fullscreen = true;
  flags_.visible = IsWindowVisible(window_) != FALSE;
  const WindowStyles styles = window_styles(flags_);
  SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(styles.style));
  SetWindowLongPtrW(window_, GWL_EXSTYLE, static_cast<LONG_PTR>(styles.ex_style));
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
  const RECT& area = info.rcMonitor;
  // SWP_FRAMECHANGED makes the new styles take effect; the window covers the whole monitor, not
  // its work area, without being activated.
  SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left,
               area.bottom - area.top, SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Win32Window::leave_fullscreen() {
  flags_.fullscreen = false;
  flags_.visible = IsWindowVisible(window_) != FALSE;
  const WindowStyles styles = window_styles(flags_);
  SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(styles.style));
  SetWindowLongPtrW(window_, GWL_EXSTYLE, static_cast<LONG_PTR>(styles.ex_style));
  // With no saved placement the window keeps the fullscreen position and size.
  if (windowed_placement_.length == sizeof(windowed_placement_)) {
    // The placement also restores a maximised state; it does not show a hidden window.
    if (!IsWindowVisible(window_)) windowed_placement_.showCmd = SW_HIDE;
    SetWindowPlacement(window_, &windowed_placement_);
  }
  // Read back after the placement, which may have restored a maximised state.
  flags_.maximized = IsZoomed(window_) != FALSE;
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Measures the frame around an empty client rectangle with the window's current styles at the
// given DPI, so left and top come out negative and right and bottom positive.
FrameInsets Win32Window::frame_insets(UINT dpi) const {
  const RECT frame =
      adjust_for_dpi(RECT{0, 0, 0, 0}, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                     static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
  return pixel_rect(frame);
}

double Win32Window::scale_factor() const {
  return scale_factor_for_dpi(dpi_);
}

// Without a native window the geometry keeps its defaults. A client rectangle starts at (0, 0), so
// its right and bottom are the size, and the inner position is that origin mapped to the screen.
WindowGeometry Win32Window::geometry() const {
  WindowGeometry geometry;
  if (!window_) return geometry;
  RECT outer{};
  if (GetWindowRect(window_, &outer)) {
    geometry.outer_position = {outer.left, outer.top};
    geometry.outer_size = {static_cast<std::uint32_t>(std::max<LONG>(0, outer.right - outer.left)),
                           static_cast<std::uint32_t>(std::max<LONG>(0, outer.bottom - outer.top))};
  }
  RECT client{};
  POINT origin{0, 0};
  if (GetClientRect(window_, &client) && ClientToScreen(window_, &origin)) {
    geometry.inner_position = {origin.x, origin.y};
    geometry.inner_size = {static_cast<std::uint32_t>(std::max<LONG>(0, client.right)),
                           static_cast<std::uint32_t>(std::max<LONG>(0, client.bottom))};
  }
  return geometry;
}

WindowFlags Win32Window::flags() const {
  WindowFlags flags;
  flags.fullscreen = flags_.fullscreen;
  flags.decorated = settings_.decorations;
  flags.closable = settings_.closable;
  // After destruction only the configured and remembered flags remain, with visible and enabled
  // false.
  if (!window_) {
    flags.visible = flags.enabled = false;
    return flags;
  }
  flags.minimized = IsIconic(window_) != FALSE;
  flags.maximized = IsZoomed(window_) != FALSE;
  flags.focused = GetForegroundWindow() == window_;
  flags.visible = IsWindowVisible(window_) != FALSE;
  flags.enabled = IsWindowEnabled(window_) != FALSE;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  flags.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
  if (flags_.fullscreen) {
    // Fullscreen takes the frame and its boxes away for a while; what the window may do comes
    // back with them.
    flags.resizable = flags_.resizable;
    flags.maximizable = flags_.maximizable;
    flags.minimizable = flags_.minimizable;
  } else {
    flags.resizable = (style & WS_SIZEBOX) != 0;
    flags.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    flags.minimizable = (style & WS_MINIMIZEBOX) != 0;
  }
  return flags;
}

Theme Win32Window::theme() const {
  return theme_;
}

std::optional<WebViewBounds> Win32Window::webview_bounds(std::string_view webview_label) const {
  if (!window_ || !webview_ || webview_->label() != webview_label) return std::nullopt;
  // The web view fills the client area and follows its size.
  RECT client{};
  if (!GetClientRect(window_, &client)) return std::nullopt;
  return WebViewBounds{{0, 0},
                       {static_cast<std::uint32_t>(std::max<LONG>(0, client.right)),
                        static_cast<std::uint32_t>(std::max<LONG>(0, client.bottom))}};
}

void Win32Window::set_maximized(bool maximized) {
  // Compares with the system's zoomed state, not flags_, so a maximise done by the user counts.
  if (!window_ || maximized == (IsZoomed(window_) != FALSE)) return;
  flags_.maximized = maximized;
  ShowWindow(window_, maximized ? SW_MAXIMIZE : SW_RESTORE);
}

std::vector<WebViewPtr> Win32Window::webviews() const {
  if (!webview_) return {};
  return {webview_};
}

std::string Win32Window::title() const {
  if (!window_) return settings_.title;
  // One extra slot holds the terminator; the string is then cut to the count actually copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
  return to_utf8(text);
}

void Win32Window::destroy() {
  // window_ becomes null only at WM_NCDESTROY, so destroying_ keeps a second call from repeating
  // DestroyWindow in between.
  if (!window_ || destroying_) return;
  destroying_ = true;
  DestroyWindow(window_);
}

void Win32Window::discard() {
  silent_ = true;
  destroy();
}

bool Win32Window::notify(const WindowEvent& event) {
  // False means the handler was not asked; for CloseRequested that counts as not kept open.
  if (!created_ || silent_) return false;
  return on_event_(event);
}

LRESULT CALLBACK Win32Window::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE or after the unbinding below find no pointer and get default
  // handling.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The registry may drop its reference while it hears of the end: keep this object alive
    // until the message has been handled.
    std::shared_ptr<Win32Window> keep = self->shared_from_this();
    // Unbound first so later messages skip the object; with window_ null the getters report a
    // destroyed window.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    self->webview_.reset();
    self->notify(window_event::Destroyed{});
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handle_message(message, wparam, lparam);
}

LRESULT Win32Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_creating(creating_icon_);
      break;

    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // Logical inner-size limits become outer track sizes through the current scale and frame; a
      // dimension without a limit keeps the system's value.
      const TrackLimits track =
          track_limits(size_limits(settings_), scale_factor(), frame_insets(dpi_));
      if (track.min_width) info->ptMinTrackSize.x = *track.min_width;
      if (track.min_height) info->ptMinTrackSize.y = *track.min_height;
      if (track.max_width) info->ptMaxTrackSize.x = *track.max_width;
      if (track.max_height) info->ptMaxTrackSize.y = *track.max_height;
      return 0;
    }

    case WM_DPICHANGED: {
      // Keep the logical inner size: the system's suggestion keeps the physical one.
      const double old_scale = scale_factor();
      // The low word of wparam is the new horizontal DPI; lparam points at the system's suggested
      // rectangle.
      const UINT new_dpi = LOWORD(wparam);
      RECT client{};
      GetClientRect(window_, &client);
      const PhysicalSize inner = inner_size_for_new_scale(
          {static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)},
          old_scale, scale_factor_for_dpi(new_dpi));
      // dpi_ changes after the old scale was read and before the frame and the event use the new
      // one.
      dpi_ = new_dpi;
      const PhysicalSize outer = add_frame(inner, frame_insets(new_dpi));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Only the suggested top-left is kept; the size is the new frame around the recomputed
      // client size.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, static_cast<int>(outer.width),
                   static_cast<int>(outer.height), SWP_NOZORDER | SWP_NOACTIVATE);
      notify(window_event::ScaleChanged{scale_factor(), inner.width, inner.height});
      return 0;
    }

    case WM_ERASEBKGND:
      // Returning 1 tells the system the background is erased; without a colour the default erase
      // runs.
      if (settings_.background_color) {
        const auto& colour = *settings_.background_color;
        HBRUSH brush = CreateSolidBrush(RGB(colour.r, colour.g, colour.b));
        RECT client{};
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        return 1;
      }
      break;

    case WM_SIZE:
      // A minimised window reports a zero size, which is not passed on as a resize; lparam carries
      // the client width and height.
      if (wparam != SIZE_MINIMIZED) notify(window_event::Resized{LOWORD(lparam), HIWORD(lparam)});
      break;

    case WM_MOVE: {
      RECT rect{};
      // Reports the outer top-left rather than the client position that lparam carries.
      if (GetWindowRect(window_, &rect)) notify(window_event::Moved{rect.left, rect.top});
      break;
    }

    case WM_SETTINGCHANGE: {
      // Chosen again on every change: besides the colour setting, high contrast (which
      // announces itself under other names) decides between light and dark.
      const Theme chosen = window_theme(settings_.theme);
      if (chosen != theme_) {
        theme_ = chosen;
        apply_window_theme(window_, theme_, true);
        notify(window_event::ThemeChanged{theme_});
      }
      break;
    }

    case WM_CLOSE: {
      // The host hears of the request first and may keep the window open.
      std::shared_ptr<Win32Window> keep = shared_from_this();
      if (!notify(window_event::CloseRequested{})) destroy();
      return 0;
    }

    case WM_DESTROY:
      // Revoked while the window still exists, then the reference taken in on_creating is
      // released.
      if (drop_target_) {
        RevokeDragDrop(window_);
        drop_target_->Release();
        drop_target_ = nullptr;
      }
      break;

    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace lumerik::shell::win32
