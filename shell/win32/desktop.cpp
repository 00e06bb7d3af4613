/*
 * Reads the display monitors and the pointer position from Win32. list_monitors walks the monitors
 * on each call, filling each one's device name, full and work rectangles and scale factor, and
 * marking the primary one. monitors() and primary_monitor() each take a fresh list and either
 * strip the flag or pick by it, so nothing is kept between calls. cursor_position turns a failed
 * GetCursorPos into the system's error text.
 */
#include "shell/win32/desktop.h"

#include <windows.h>

#include "shell/win32/system.h"
#include "shell/windows_rules/dpi.h"

namespace lumerik::shell::win32 {
namespace {

PixelRect pixel_rect(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

struct Listed {
  Monitor monitor;
  bool primary = false;
};

// Every monitor in EnumDisplayMonitors' order; one whose information cannot be read (it went
// away meanwhile) is left out.
std::vector<Listed> list_monitors() {
  std::vector<Listed> listed;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR handle, HDC, RECT*, LPARAM data) -> BOOL {
        MONITORINFOEXW info{};
        info.cbSize = sizeof(info);
        // Returning TRUE keeps the enumeration going, so only this monitor is skipped.
        if (!GetMonitorInfoW(handle, &info)) return TRUE;
        Listed entry;
        if (info.szDevice[0] != L'\0') entry.monitor.name = to_utf8(info.szDevice);
        entry.monitor.rect = pixel_rect(info.rcMonitor);
        entry.monitor.work_area = pixel_rect(info.rcWork);
        entry.monitor.scale_factor = scale_factor_for_dpi(monitor_dpi(handle));
        entry.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        // `data` is the address of `listed`; the callback runs inside EnumDisplayMonitors, so the
        // vector is still alive here.
        reinterpret_cast<std::vector<Listed>*>(data)->push_back(std::move(entry));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&listed));
  return listed;
}

}  // namespace

std::vector<Monitor> Win32Desktop::monitors() const {
  std::vector<Monitor> monitors;
  for (Listed& entry : list_monitors()) monitors.push_back(std::move(entry.monitor));
  return monitors;
}

std::optional<Monitor> Win32Desktop::primary_monitor() const {
  // The first entry flagged primary wins; when that monitor's information could not be read, the
  // result is nullopt.
  for (Listed& entry : list_monitors())
    if (entry.primary) return std::move(entry.monitor);
  return std::nullopt;
}

std::expected<CursorPosition, std::string> Win32Desktop::cursor_position() const {
  POINT point{};
  if (!GetCursorPos(&point)) return std::unexpected(system_error_text(GetLastError()));
  return CursorPosition{static_cast<double>(point.x), static_cast<double>(point.y)};
}

}  // namespace lumerik::shell::win32
