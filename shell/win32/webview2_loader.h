#pragma once
// The WebView2 loader: finds the runtime and creates its environment. When WebView2Loader.dll
// lies beside the executable its two exports do the work; otherwise the host finds the
// installed (or fixed-version) runtime itself with the rules of
// shell/windows_rules/runtime_discovery.h and creates the environment through the runtime's
// client library.
//
// Both functions behave as the loader exports of the same names: the same parameters, the same
// HRESULTs (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no runtime is found,
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for a folder inside a browser installation), and the
// same override variables and policies honoured. Main thread; environment creation needs the
// thread in a single-threaded COM apartment.

#include <expected>
#include <string>

#include "shell/win32/webview2.h"

namespace lumerik::shell::win32 {

// The version of the runtime that would be used, "version" or "version channel", as a
// CoTaskMemAlloc'ed string. A null or empty folder means the installed runtime.
HRESULT get_available_browser_version_string(PCWSTR browser_executable_folder,
                                             LPWSTR* version_info);

// Starts creating an environment; the result arrives in `handler` on this thread while it
// pumps messages. A null or empty user data folder means "<executable>.WebView2" beside the
// executable; null options mean the defaults.
HRESULT create_environment_with_options(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The installed runtime's version (no browser folder), or the failing HRESULT.
std::expected<std::wstring, HRESULT> installed_browser_version();

}  // namespace lumerik::shell::win32
