/*
 * Asks modally whether to wait for or reload a page. It prefers a task dialog with Wait and Reload
 * buttons and falls back to a message box when TaskDialogIndirect is unavailable or fails. The
 * caller's opened callback reaches the dialog through its callback data and runs once the dialog
 * window exists.
 */
#include "shell/win32/wait_or_reload.h"

#include <string>

#include "shell/win32/task_dialog.h"

namespace lumerik::shell::win32 {
namespace {

// lpCallbackData carries the address of the caller's std::function, which outlives the dialog
// because the dialog is modal; an empty function is skipped.
HRESULT CALLBACK on_question_notification(HWND dialog, UINT notification, WPARAM, LPARAM,
                                          LONG_PTR data) {
  if (notification == TDN_CREATED) {
    const auto& opened = *reinterpret_cast<const std::function<void(HWND)>*>(data);
    if (opened) opened(dialog);
  }
  return S_OK;
}

std::wstring window_title(HWND window) {
  // One extra character makes room for the terminator. The string is then cut to what
  // GetWindowTextW copied, which is empty on failure.
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(
      GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

}  // namespace

bool ask_wait_or_reload_dialog(HWND owner, const std::function<void(HWND dialog)>& opened) {
  const std::wstring title = window_title(owner);
  const std::wstring heading(wait_or_reload_heading), text(wait_or_reload_text);
  const std::wstring wait(wait_button_text), reload(reload_button_text);
  // The strings are held in named wstrings above so their c_str pointers stay valid for the whole
  // modal run.
  if (auto task_dialog = task_dialog_indirect()) {
    const TASKDIALOG_BUTTON buttons[] = {{wait_button, wait.c_str()},
                                         {reload_button, reload.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.hInstance = GetModuleHandleW(nullptr);
    // Closing the dialog (Escape, its close button, WM_CLOSE) answers Wait.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = heading.c_str();
    config.pszContent = text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = wait_button;
    config.pfCallback = on_question_notification;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&opened);
    int chosen = 0;
    // chosen holds the button ID; a cancelled dialog reports IDCANCEL, which is not reload_button,
    // so it answers Wait. A failed call falls through to the message box.
    if (SUCCEEDED(task_dialog(&config, &chosen, nullptr, nullptr))) return chosen == reload_button;
  }
  // A message box cannot rename its buttons, so the text explains Retry and Cancel; opened is
  // never called on this path.
  const std::wstring plain =
      heading + L"\n\n" + text + L"\n\nRetry reloads the page; Cancel waits.";
  return MessageBoxW(owner, plain.c_str(), title.c_str(), MB_RETRYCANCEL | MB_ICONWARNING) ==
         IDRETRY;
}

}  // namespace lumerik::shell::win32
