/*
 * Picks one of two WebView2 loaders once per process and forwards the two loader calls to it. The
 * WebView2Loader.dll beside the executable is used when it loads with both exports. Otherwise the
 * fallback functions build a DiscoverySystem from real environment, registry, folder and file
 * queries, read the overrides, and ask find_runtime for a runtime. Creation then loads that
 * runtime's client library and calls its internal export, through a shared Creation record that
 * lets a failed completion start one retry before the caller's handler hears the result.
 */
#include "shell/win32/webview2_loader.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winver.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/win32/webview2_options.h"
#include "shell/windows_rules/runtime_discovery.h"

namespace lumerik::shell::win32 {
namespace {

// The client library's export that creates an environment. Its first argument is always 1;
// the second tells an installed runtime (0) from a fixed-version folder (1).
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(
    BOOL always_true, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Doubles the buffer while GetModuleFileNameW fills it completely, since a full buffer may mean a
// truncated path; for example, a 300-character path fills 260 and then fits in 520. Returns empty
// on failure.
std::wstring executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::wstring> environment_variable(std::wstring_view name) {
  // The copy supplies the terminator the API needs.
  const std::wstring terminated(name);
  const DWORD size = GetEnvironmentVariableW(terminated.c_str(), nullptr, 0);
  // The sizing call counts the terminator, so 1 means empty and 0 means unset.
  if (size <= 1) return std::nullopt;  // unset or empty
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(terminated.c_str(), value.data(), size);
  // The second call's length excludes the terminator; a length not below size means the variable
  // grew between the calls.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

std::optional<std::wstring> registry_string(const RegistryValue& place) {
  HKEY root = place.root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  // The first call gets the byte size and the second reads into a buffer one character larger.
  // ERROR_MORE_DATA means the value grew in between, so there are at most three attempts before
  // nullopt.
  for (int attempt = 0; attempt < 3; ++attempt) {  // the value may grow between the two reads
    DWORD bytes = 0;
    if (RegGetValueW(root, place.key.c_str(), place.name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS)
      return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LONG status = RegGetValueW(root, place.key.c_str(), place.name.c_str(), RRF_RT_REG_SZ,
                                     nullptr, value.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Cut at the first null, since the byte count can include terminators.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
  }
  return std::nullopt;
}

std::optional<std::wstring> known_folder(RuntimeRegistration::Base base) {
  // Any base other than program_files_x86 maps to the local app data folder.
  const KNOWNFOLDERID& id = base == RuntimeRegistration::Base::program_files_x86
                                ? FOLDERID_ProgramFilesX86
                                : FOLDERID_LocalAppData;
  CoTaskMemString path;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, path.put()))) return std::nullopt;
  return std::wstring(path.view());
}

bool file_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Directories do not count as files.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> product_version(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
  void* text = nullptr;
  UINT length = 0;
  // ProductVersion is read only from the 040904B0 string table; a file without that table gives
  // nullopt.
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &text,
                      &length) ||
      !text || length == 0)
    return std::nullopt;
  // length counts characters and may include the terminator, so wcsnlen trims it to the text.
  return std::wstring(static_cast<const wchar_t*>(text),
                      wcsnlen(static_cast<const wchar_t*>(text), length));
}

std::wstring app_user_model_id() {
  CoTaskMemString id;
  // Empty when the process has no explicit ID or the query fails.
  if (FAILED(GetCurrentProcessExplicitAppUserModelID(id.put()))) return {};
  return std::wstring(id.view());
}

// The callbacks point to the helpers above, while the executable path and app model ID are read
// now, once for each discovery.
DiscoverySystem this_system() {
  DiscoverySystem system;
  system.environment_variable = environment_variable;
  system.registry_string = registry_string;
  system.known_folder = known_folder;
  system.file_exists = file_exists;
  system.product_version = product_version;
  system.executable_path = executable_path();
  system.app_user_model_id = app_user_model_id();
  return system;
}

HRESULT discovery_failure(DiscoveryError error) {
  // not_supported maps to ERROR_NOT_SUPPORTED and every other error to ERROR_FILE_NOT_FOUND.
  return HRESULT_FROM_WIN32(error == DiscoveryError::not_supported ? ERROR_NOT_SUPPORTED
                                                                   : ERROR_FILE_NOT_FOUND);
}

// The channel search that the application's options ask for.
ChannelSearch requested_search(ICoreWebView2EnvironmentOptions* options) {
  ChannelSearch search;
  // Null options, or options without the Options7 interface, leave the default search; each getter
  // that fails leaves its field at the default.
  if (!options) return search;
  auto options7 = ComPtr<ICoreWebView2EnvironmentOptions>::retain(options)
                      .query<ICoreWebView2EnvironmentOptions7>();
  if (!options7) return search;
  COREWEBVIEW2_CHANNEL_SEARCH_KIND kind{};
  if (SUCCEEDED(options7->get_ChannelSearchKind(&kind)))
    search.least_stable_first = kind == COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE;
  COREWEBVIEW2_RELEASE_CHANNELS channels{};
  if (SUCCEEDED(options7->get_ReleaseChannels(&channels))) search.channels = channels;
  return search;
}

// One creation through the client library, tried a second time when the first attempt
// reports a failure (a browser process that was just closing can make the first one fail).
struct Creation {
  CreateEnvironmentInternal create = nullptr;
  // Passed as the internal export's second argument.
  int runtime_kind = 0;
  std::optional<std::wstring> user_data_folder;
  // May be null; it is filled with new options when override arguments must be added.
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  // The caller's handler, kept alive until the final attempt completes.
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler;
};

// The completion lambda holds the shared Creation, which keeps the folder, options and handler
// alive until it runs. On a failed first result it starts a second attempt with may_retry false
// and returns without notifying the caller. If that start fails at once, the caller's handler gets
// the first result; otherwise it gets the second attempt's result.
HRESULT start_creation(const std::shared_ptr<Creation>& creation, bool may_retry) {
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [creation, may_retry](HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) && may_retry && SUCCEEDED(start_creation(creation, false))) return S_OK;
        return creation->handler->Invoke(result, environment);
      });
  return creation->create(
      TRUE, creation->runtime_kind,
      creation->user_data_folder ? creation->user_data_folder->c_str() : nullptr,
      creation->options.get(), completed.get());
}

}  // namespace

std::optional<RuntimeLoader> load_microsoft_loader(const std::wstring& path) {
  // The named file only, never the DLL search order; the DLLs it needs come from the system.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return std::nullopt;
  // Records the library path; version and create are filled from the two exports below.
  RuntimeLoader loader{path};
  loader.version = reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFunction>(
      reinterpret_cast<void*>(
          GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  // A missing export unloads the module again, so a partial loader is never returned.
  if (!loader.version || !loader.create) {
    FreeLibrary(module);
    return std::nullopt;
  }
  return loader;
}

RuntimeLoader choose_loader(std::wstring_view executable_path) {
  if (auto microsoft = load_microsoft_loader(
          join_windows_path(windows_parent_folder(executable_path), L"WebView2Loader.dll")))
    return *microsoft;
  // An empty library path marks the host's own loader.
  return {{}, fallback_browser_version_string, fallback_create_environment};
}

const RuntimeLoader& active_loader() {
  // Chosen on the first call and never chosen again, even if the DLL appears later.
  static const RuntimeLoader loader = choose_loader(executable_path());
  return loader;
}

HRESULT STDMETHODCALLTYPE fallback_browser_version_string(PCWSTR browser_executable_folder,
                                                          LPWSTR* version_info) {
  // The output is nulled before discovery so it stays null on every failure path.
  if (!version_info) return E_POINTER;
  *version_info = nullptr;
  const DiscoverySystem system = this_system();
  const LoaderOverrides overrides = read_loader_overrides(system);
  // A null folder is passed as empty. Version queries search with the defaults adjusted by the
  // overrides, since they have no options.
  const auto runtime = find_runtime(browser_executable_folder ? browser_executable_folder : L"",
                                    apply_overrides({}, overrides), overrides, system);
  if (!runtime) return discovery_failure(runtime.error());
  *version_info = co_task_mem_copy(runtime->version);
  return *version_info ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE
fallback_create_environment(PCWSTR browser_executable_folder, PCWSTR user_data_folder,
                            ICoreWebView2EnvironmentOptions* options,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  const DiscoverySystem system = this_system();
  // The overrides apply both to the channel search and to the user data folder below.
  const LoaderOverrides overrides = read_loader_overrides(system);
  const auto runtime =
      find_runtime(browser_executable_folder ? browser_executable_folder : L"",
                   apply_overrides(requested_search(options), overrides), overrides, system);
  if (!runtime) return discovery_failure(runtime.error());

  // The library stays loaded for the life of the process: the environment's code lives in it.
  HMODULE module =
      LoadLibraryExW(runtime->client_library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto create = reinterpret_cast<CreateEnvironmentInternal>(reinterpret_cast<void*>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  // Both failures return the loader's last error as an HRESULT.
  if (!create) return HRESULT_FROM_WIN32(GetLastError());

  auto creation = std::make_shared<Creation>();
  creation->create = create;
  // 1 tells the client library that it runs from a fixed-version folder.
  creation->runtime_kind = runtime->fixed_version ? 1 : 0;
  // A null folder becomes nullopt before the overrides are applied; a nullopt result reaches the
  // export as a null pointer in start_creation.
  creation->user_data_folder = shell::user_data_folder(
      user_data_folder ? std::optional<std::wstring_view>(user_data_folder) : std::nullopt,
      overrides);
  // retain adds a reference, so the caller keeps its own.
  if (options) creation->options = ComPtr<ICoreWebView2EnvironmentOptions>::retain(options);
  creation->handler =
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);

  // When overrides add browser arguments, options are created if the caller passed none, and the
  // merged string replaces the requested one on the caller's object.
  if (overrides.additional_browser_arguments) {
    if (!creation->options) creation->options = EnvironmentOptions::create();
    CoTaskMemString requested;
    if (FAILED(creation->options->get_AdditionalBrowserArguments(requested.put()))) return E_FAIL;
    const std::wstring arguments = browser_arguments(requested.view(), overrides);
    if (HRESULT result = creation->options->put_AdditionalBrowserArguments(arguments.c_str());
        FAILED(result))
      return result;
  }
  // The HRESULT here only says whether the first attempt started; the outcome arrives in handler.
  return start_creation(creation, true);
}

HRESULT get_available_browser_version_string(PCWSTR browser_executable_folder,
                                             LPWSTR* version_info) {
  // Both forwarders call whichever loader active_loader chose, with identical signatures.
  return active_loader().version(browser_executable_folder, version_info);
}

HRESULT create_environment_with_options(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return active_loader().create(browser_executable_folder, user_data_folder, options, handler);
}

std::expected<std::wstring, HRESULT> installed_browser_version() {
  CoTaskMemString version;
  // A null folder asks for the installed runtime, and CoTaskMemString frees the returned string.
  if (HRESULT result = get_available_browser_version_string(nullptr, version.put()); FAILED(result))
    return std::unexpected(result);
  return std::wstring(version.view());
}

}  // namespace lumerik::shell::win32
