#pragma once
// The WebView2 loader: finds the runtime and creates its environment, in one of two ways, chosen
// once per process (active_loader). Microsoft's WebView2Loader.dll, which the packages ship beside
// the executable, is the documented way and is used whenever it lies there with both exports.
// A program copied without it falls back to the host's own loader: it finds the installed (or
// fixed-version) runtime with the rules of shell/windows_rules/runtime_discovery.h and creates the
// environment through the runtime's client library.
//
// Both behave as the loader exports of the same names: the same parameters, the same HRESULTs
// (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no runtime is found), the same registry places,
// override variables and policies. Main thread; environment creation needs the thread in a
// single-threaded COM apartment.

#include <expected>
#include <optional>
#include <string>

#include "shell/win32/webview2.h"

namespace lumerik::shell::win32 {

// One of the two loaders, as the pair of loader exports that the host calls.
struct RuntimeLoader {
  std::wstring library;  // the path of Microsoft's loader; empty for the host's own
  GetAvailableCoreWebView2BrowserVersionStringFunction version = nullptr;
  CreateCoreWebView2EnvironmentWithOptionsFunction create = nullptr;
};

// Microsoft's loader from this file, loaded for the life of the process; none when the file is
// missing, is no DLL or lacks either export.
std::optional<RuntimeLoader> load_microsoft_loader(const std::wstring& path);

// The loader for the executable at this path: Microsoft's when WebView2Loader.dll beside it
// loads, otherwise the host's own.
RuntimeLoader choose_loader(std::wstring_view executable_path);

// The loader of this process, chosen for its own executable on first use.
const RuntimeLoader& active_loader();

// The host's own loader, which the exports of Microsoft's loader stand for.
HRESULT STDMETHODCALLTYPE fallback_browser_version_string(PCWSTR browser_executable_folder,
                                                          LPWSTR* version_info);
HRESULT STDMETHODCALLTYPE
fallback_create_environment(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
                            ICoreWebView2EnvironmentOptions* options,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Through the active loader: the version of the runtime that would be used, "version" or
// "version channel", as a CoTaskMemAlloc'ed string; a null or empty folder means the installed
// runtime.
HRESULT get_available_browser_version_string(PCWSTR browser_executable_folder,
                                             LPWSTR* version_info);

// Through the active loader: starts creating an environment; the result arrives in `handler` on
// this thread while it pumps messages. Null options and a null user data folder are handed on as
// they are, and the runtime takes its defaults for them.
HRESULT create_environment_with_options(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The installed runtime's version (no browser folder), or the failing HRESULT.
std::expected<std::wstring, HRESULT> installed_browser_version();

}  // namespace lumerik::shell::win32
