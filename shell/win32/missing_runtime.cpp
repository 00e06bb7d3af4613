#include "shell/win32/missing_runtime.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "shell/win32/system.h"
#include "shell/win32/task_dialog.h"

namespace lumerik::shell::win32 {
namespace {

// The link is the only thing in the dialog that can be clicked besides OK.
HRESULT CALLBACK on_dialog_notification(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  return S_OK;
}

// The missing-runtime kind of message: `content` with the download link as a hyperlink in a
// task dialog, else `plain` in a message box.
void show_runtime_message(const std::wstring& content, const std::wstring& plain) {
  const std::wstring title(missing_runtime_title);
  if (auto task_dialog = task_dialog_indirect()) {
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
  MessageBoxW(nullptr, plain.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

void show_missing_runtime_dialog() {
  std::wstring plain =
      L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or "
      L"download it from ";
  plain += webview2_download_url;
  plain +=
      L"\n\nYou may have it installed on another user account, but it is not available for "
      L"this one.\n";
  show_runtime_message(std::wstring(missing_runtime_content), plain);
}

void show_runtime_lost_dialog(std::string_view reason) {
  const std::wstring why = L"\n\nReason: " + to_wide(reason) + L"\n\n";
  std::wstring content(runtime_lost_text);
  content += why;
  content += runtime_lost_link;
  std::wstring plain(runtime_lost_text);
  plain += why;
  plain += L"Make sure it is installed or download it from ";
  plain += webview2_download_url;
  show_runtime_message(content, plain);
}

}  // namespace lumerik::shell::win32
