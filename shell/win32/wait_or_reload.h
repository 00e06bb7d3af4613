#pragma once
// The question put to the user when a page stops answering: wait for it, or reload it.

#include <windows.h>

#include <functional>
#include <string_view>

namespace lumerik::shell::win32 {

inline constexpr std::wstring_view wait_or_reload_heading = L"The page is not responding";
inline constexpr std::wstring_view wait_or_reload_text =
    L"You can wait for it to respond or reload it. Reloading loses what the page has not saved.";
inline constexpr std::wstring_view wait_button_text = L"Wait";
inline constexpr std::wstring_view reload_button_text = L"Reload";
// The buttons' command identifiers.
inline constexpr int wait_button = 100;
inline constexpr int reload_button = 101;

// Asks in a task dialog owned by `owner` and titled like it, Wait being the default; true when
// the user chose Reload. `opened` gets the dialog's window as soon as it is shown, so that the
// question can be closed from elsewhere (WM_CLOSE answers Wait). Without version 6 of the common
// controls a message box asks instead (Retry reloads), which only the user can close. Main
// thread; a modal loop runs until the answer.
bool ask_wait_or_reload_dialog(HWND owner, const std::function<void(HWND dialog)>& opened);

}  // namespace lumerik::shell::win32
