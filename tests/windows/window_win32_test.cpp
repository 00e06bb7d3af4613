// The top-level window under Wine (on a virtual screen): class, title, placement, size limits,
// styles, icon and the close flow. Wine cannot show real DPI scaling (its screens run at 96
// DPI), dark title bars (it has no DWM attribute for them) or the Windows frame metrics; the
// expectations are therefore taken from Wine's own AdjustWindowRect, as the host takes them
// from the system's.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "shell/try.h"
#include "shell/win32/desktop.h"
#include "shell/win32/event_loop.h"
#include "shell/win32/icon.h"
#include "shell/win32/system.h"
#include "shell/win32/window.h"
#include "tests/contract/window_contract.h"

namespace lumerik::shell::win32 {
namespace {

using contract::main_window_settings;

RgbaImage solid_icon() {
  RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 200;
    image.pixels[i + 3] = 255;
  }
  return image;
}

std::wstring class_name(HWND window) {
  wchar_t name[64]{};
  GetClassNameW(window, name, 64);
  return name;
}

TEST(Win32Window, MainWindowIsCentredWithItsClientSizeLimitsStylesAndIcon) {
  Win32EventLoop loop;
  const RgbaImage icon = solid_icon();
  auto created =
      Win32Window::create(main_window_settings(), &icon, [](const WindowEvent&) { return false; });
  ASSERT_TRUE(created) << created.error();
  const HWND window = (*created)->handle();

  EXPECT_EQ(class_name(window), L"Shell Window");
  EXPECT_EQ(GetClassLongPtrW(window, GCL_STYLE), 0x23u);
  EXPECT_EQ((*created)->title(), "Lumerik Studio - Desktop Lumerik Generator & Publisher");

  ASSERT_EQ((*created)->scale_factor(), 1.0) << "the virtual screen runs at 96 DPI";
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 1280);
  EXPECT_EQ(client.bottom, 850);

  // A visible, resizable, decorated window with both boxes and a taskbar button. The system
  // may add bits of its own to the extended style, so only ours are required there.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  EXPECT_EQ(style, 0x04CF0000u | WS_VISIBLE);
  EXPECT_EQ(ex_style & 0x40110u, 0x40110u);
  EXPECT_EQ(ex_style & (WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT), 0u);

  // Centred on the primary work area: the frame's width and its caption count, its bottom
  // edge does not, and halves are truncated.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  RECT frame{0, 0, 0, 0};
  ASSERT_TRUE(AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE));
  const RECT& work = monitor.rcWork;
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window, &outer));
  EXPECT_EQ(outer.left,
            work.left + ((work.right - work.left) - (1280 + frame.right - frame.left)) / 2);
  EXPECT_EQ(outer.top, work.top + ((work.bottom - work.top) - (850 - frame.top)) / 2);

  // The smallest size the user can drag it to is 960 x 640 client pixels; no largest size.
  MINMAXINFO limits{};
  limits.ptMaxTrackSize = {123456, 123456};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT own_frame{0, 0, 0, 0};
  ASSERT_TRUE(AdjustWindowRectEx(&own_frame, style, FALSE, ex_style));
  EXPECT_EQ(limits.ptMinTrackSize.x - (own_frame.right - own_frame.left), 960);
  EXPECT_EQ(limits.ptMinTrackSize.y - (own_frame.bottom - own_frame.top), 640);
  EXPECT_EQ(limits.ptMaxTrackSize.x, 123456);

  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST(Win32Window, CloseButtonDestroysTheWindowOnlyWhenTheHostLetsItAndTheLoopEnds) {
  Win32EventLoop loop;
  std::shared_ptr<Win32Window> window;
  int close_requests = 0;
  bool keep_open = true;
  bool still_open_after_veto = false;
  bool destroyed = false;
  HWND native = nullptr;

  const int code = loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    auto created = Win32Window::create(main_window_settings(), nullptr, [&](const WindowEvent& e) {
      if (std::holds_alternative<window_event::CloseRequested>(e)) {
        ++close_requests;
        if (keep_open) {
          keep_open = false;
          // Once the veto has been answered: still there? Then the user tries again.
          loop.post([&] {
            still_open_after_veto = window->handle() && IsWindow(window->handle());
            PostMessageW(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
          });
          return true;
        }
        return false;
      }
      if (std::holds_alternative<window_event::Destroyed>(e)) {
        destroyed = true;
        window.reset();  // the registry lets go while it hears of the end
        loop.exit(0);
      }
      return false;
    });
    ASSERT_TRUE(created) << created.error();
    window = *created;
    native = window->handle();
    // The close button sends SC_CLOSE, which the system turns into WM_CLOSE.
    PostMessageW(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  });

  EXPECT_EQ(code, 0);
  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(still_open_after_veto);
  EXPECT_TRUE(destroyed);
  // Its own handle is gone; test programs running beside this one may have windows of the
  // same class open.
  EXPECT_FALSE(IsWindow(native));
}

TEST(Win32Window, MovingToAMonitorOfAnotherDpiKeepsTheLogicalClientSize) {
  // Wine's screens never change DPI, so the system's notice is sent by hand, as Windows sends
  // it when the window crosses to a 150 % monitor. Wine goes on drawing the frame at 96 DPI,
  // so the client area cannot be measured; the outer size must be the kept logical size at
  // the new scale plus the frame at the new DPI, which is what gives that client area on
  // Windows. The window is small enough for the virtual screen to hold it at 150 %.
  using AdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  const auto adjust = reinterpret_cast<AdjustWindowRectExForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  ASSERT_NE(adjust, nullptr);

  Win32EventLoop loop;
  WindowSettings settings = main_window_settings();
  settings.inner_size = LogicalSize{800, 500};
  settings.min_inner_size = LogicalSize{600, 400};
  std::vector<window_event::ScaleChanged> changes;
  auto created = Win32Window::create(settings, nullptr, [&](const WindowEvent& event) {
    if (auto* change = std::get_if<window_event::ScaleChanged>(&event)) changes.push_back(*change);
    return false;
  });
  ASSERT_TRUE(created) << created.error();
  const HWND window = (*created)->handle();
  RECT suggested{10, 20, 10 + 1000, 20 + 700};  // only its corner counts
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  RECT frame{0, 0, 0, 0};
  ASSERT_TRUE(adjust(&frame, style, FALSE, ex_style, 144));
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window, &outer));
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
  EXPECT_EQ(outer.right - outer.left, 1200 + (frame.right - frame.left));
  EXPECT_EQ(outer.bottom - outer.top, 750 + (frame.bottom - frame.top));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].scale_factor, 1.5);
  EXPECT_EQ(changes[0].inner_width, 1200u);
  EXPECT_EQ(changes[0].inner_height, 750u);
  // The limits follow the new scale: 600 x 400 logical are 900 x 600 physical.
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 900 + (frame.right - frame.left));
  EXPECT_EQ(limits.ptMinTrackSize.y, 600 + (frame.bottom - frame.top));
}

// The portable answers are the window contract's (below); these are the system's own views.
TEST(Win32Window, AnswersItsGeometryAndFlagsAsTheSystemReportsThem) {
  Win32EventLoop loop;
  auto created = Win32Window::create(main_window_settings(), nullptr,
                                     [](const WindowEvent&) { return false; });
  ASSERT_TRUE(created) << created.error();
  const Win32Window& window = **created;

  RECT outer{};
  ASSERT_TRUE(GetWindowRect(window.handle(), &outer));
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window.handle(), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window.handle(), GWL_EXSTYLE));
  RECT frame{0, 0, 0, 0};
  ASSERT_TRUE(AdjustWindowRectEx(&frame, style, FALSE, ex_style));
  const WindowGeometry geometry = window.geometry();
  EXPECT_EQ(geometry.outer_position, (PhysicalPosition{outer.left, outer.top}));
  EXPECT_EQ(geometry.outer_size,
            (PhysicalSize{static_cast<std::uint32_t>(outer.right - outer.left),
                          static_cast<std::uint32_t>(outer.bottom - outer.top)}));
  // The client area sits inside the frame: past its left edge and below the caption.
  EXPECT_EQ(geometry.inner_position,
            (PhysicalPosition{outer.left - frame.left, outer.top - frame.top}));

  // A window that the system disables says so.
  WindowSettings hidden = main_window_settings();
  hidden.label = "hidden";
  hidden.visible = false;
  auto second = Win32Window::create(hidden, nullptr, [](const WindowEvent&) { return false; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE((*second)->flags().enabled);
  EnableWindow((*second)->handle(), FALSE);
  EXPECT_FALSE((*second)->flags().enabled);
}

TEST(Win32Window, MaximisingAndRestoringIsTheSystemsZoomedState) {
  Win32EventLoop loop;
  auto created = Win32Window::create(main_window_settings(), nullptr,
                                     [](const WindowEvent&) { return false; });
  ASSERT_TRUE(created) << created.error();
  Win32Window& window = **created;

  ASSERT_EQ(toggled_maximized(window.flags()), true);
  window.set_maximized(true);
  EXPECT_TRUE(IsZoomed(window.handle()));
  ASSERT_EQ(toggled_maximized(window.flags()), false);
  window.set_maximized(false);
  EXPECT_FALSE(IsZoomed(window.handle()));
}

TEST(Win32Window, FullscreenCoversTheMonitorAndLeavingItRestoresFrameAndPlacement) {
  Win32EventLoop loop;
  auto created = Win32Window::create(main_window_settings(), nullptr,
                                     [](const WindowEvent&) { return false; });
  ASSERT_TRUE(created) << created.error();
  Win32Window& window = **created;
  const HWND handle = window.handle();
  const auto windowed_style = GetWindowLongPtrW(handle, GWL_STYLE);
  RECT windowed{};
  ASSERT_TRUE(GetWindowRect(handle, &windowed));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor));

  for (int round = 0; round < 2; ++round) {  // the second time from where the first returned
    SCOPED_TRACE(round);
    window.set_fullscreen(true);
    EXPECT_TRUE(window.flags().fullscreen);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(handle, &rect));
    EXPECT_TRUE(EqualRect(&rect, &monitor.rcMonitor));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, 0u) << "caption or frame left";
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(window.flags().resizable) << "what the window may do comes back with the frame";

    window.set_fullscreen(false);
    EXPECT_FALSE(window.flags().fullscreen);
    EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), windowed_style);
    ASSERT_TRUE(GetWindowRect(handle, &rect));
    EXPECT_TRUE(EqualRect(&rect, &windowed));
  }

  // Fullscreen from a maximised window returns to it maximised, and restoring it then returns
  // to the windowed placement.
  window.set_maximized(true);
  window.set_fullscreen(true);
  EXPECT_FALSE(IsZoomed(handle));
  window.set_fullscreen(false);
  EXPECT_TRUE(IsZoomed(handle));
  EXPECT_TRUE(window.flags().maximized);
  window.set_maximized(false);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(handle, &rect));
  EXPECT_TRUE(EqualRect(&rect, &windowed));
}

TEST(Win32Desktop, ListsTheMonitorsWithAPrimaryOneAndThePointer) {
  // Wine shows the virtual screen as one monitor at 96 DPI, so several monitors or other
  // scales cannot be shown here.
  Win32Desktop desktop;
  const std::vector<Monitor> monitors = desktop.monitors();
  ASSERT_FALSE(monitors.empty());
  const std::optional<Monitor> primary = desktop.primary_monitor();
  ASSERT_TRUE(primary);
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), *primary), monitors.end());

  // The primary monitor is the one that holds the desktop's origin.
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  EXPECT_EQ(primary->rect, (PixelRect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                                      info.rcMonitor.bottom}));
  EXPECT_EQ(primary->work_area,
            (PixelRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom}));
  ASSERT_TRUE(primary->name);
  EXPECT_EQ(primary->name->rfind("\\\\.\\DISPLAY", 0), 0u) << *primary->name;
  EXPECT_EQ(primary->scale_factor, 1.0);

  ASSERT_TRUE(SetCursorPos(primary->rect.left + 37, primary->rect.top + 41));
  const auto cursor = desktop.cursor_position();
  ASSERT_TRUE(cursor) << cursor.error();
  EXPECT_EQ(*cursor, (CursorPosition{primary->rect.left + 37.0, primary->rect.top + 41.0}));
}

TEST(DefaultWindowIcon, ProgramWithoutTheIconGroupFailsWithTheLoadError) {
  // This test program carries no resources: the error is the HRESULT of the system's "resource
  // not found" error (1812 with no resource section, 1814 with one but no such name).
  auto icon = load_default_window_icon();
  ASSERT_FALSE(icon);
  EXPECT_TRUE(icon.error() == "HRESULT 0x80070714" || icon.error() == "HRESULT 0x80070716")
      << icon.error();
}

}  // namespace
}  // namespace lumerik::shell::win32

namespace lumerik::shell::contract {
namespace {

// Windows without a web view: Wine has no web view runtime.
struct Win32WindowMaker {
  static constexpr const char* webview = nullptr;
  win32::Win32EventLoop loop;
  bool dark_mode() { return win32::window_theme(Theme::dark) == Theme::dark; }
  std::expected<WindowPtr, std::string> create(const WindowSettings& settings,
                                               WindowEventHandler on_event) {
    return LUMERIK_TRY(win32::Win32Window::create(settings, nullptr, std::move(on_event)));
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32Window, WindowContract, ::testing::Types<Win32WindowMaker>);

}  // namespace
}  // namespace lumerik::shell::contract
