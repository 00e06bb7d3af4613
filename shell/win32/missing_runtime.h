#pragma once
// What the user sees when no WebView2 runtime is installed: a task dialog that says so and
// links to the runtime's download page, after which the web view fails with
// `missing_runtime_error`. The same kind of dialog says so when the runtime's browser went away
// and no new one could be started.

#include <string_view>

namespace lumerik::shell::win32 {

inline constexpr std::wstring_view webview2_download_url =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section";

inline constexpr std::wstring_view missing_runtime_title = L"Error";

// The dialog's content, with the download link as a hyperlink element.
inline constexpr std::wstring_view missing_runtime_content =
    L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
    L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

static_assert(missing_runtime_content.find(webview2_download_url) != std::wstring_view::npos);

inline constexpr std::string_view missing_runtime_error =
    "Could not find the webview runtime, make sure it is installed";

// The dialog's content when the runtime's browser went away and could not be started again: the
// text, the reason, then the download link as a hyperlink element.
inline constexpr std::wstring_view runtime_lost_text =
    L"The WebView2 Runtime that shows Lumerik Studio stopped and could not be started again.";
inline constexpr std::wstring_view runtime_lost_link =
    L"Make sure it is installed or download it from "
    L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section</A>";

static_assert(runtime_lost_link.find(webview2_download_url) != std::wstring_view::npos);

// Shows the task dialog (error icon, one OK button, the link opened with ShellExecuteW when
// clicked) and returns when the user has dismissed it. Main thread.
void show_missing_runtime_dialog();

// Shows the same kind of dialog with runtime_lost_text and `reason`. Main thread.
void show_runtime_lost_dialog(std::string_view reason);

}  // namespace lumerik::shell::win32
