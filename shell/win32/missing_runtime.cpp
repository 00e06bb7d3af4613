#include "shell/win32/missing_runtime.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace lumerik::shell::win32 {
namespace {

// The link is the only thing in the dialog that can be clicked besides OK.
HRESULT CALLBACK on_dialog_notification(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  const std::wstring title(missing_runtime_title);
  const std::wstring content(missing_runtime_content);

  // TaskDialogIndirect lives only in version 6 of the common controls, which the executable's
  // manifest selects; it is looked up here so that a program without that manifest still
  // starts, and falls back to a plain message box.
  using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  HMODULE comctl32 = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto task_dialog =
      comctl32 ? reinterpret_cast<TaskDialogIndirectFunction>(
                     reinterpret_cast<void*>(GetProcAddress(comctl32, "TaskDialogIndirect")))
               : nullptr;
  if (task_dialog) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hInstance = GetModuleHandleW(nullptr);
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = on_dialog_notification;
    if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
  }
  std::wstring plain =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or "
      L"download it from ";
  plain += webview2_download_url;
  plain +=
      L"\n\nYou may have it installed on another user account, but it is not available for "
      L"this one.\n";
  MessageBoxW(nullptr, plain.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace lumerik::shell::win32
