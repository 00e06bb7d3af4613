/*
 * Implements a COM environment options object, used when the loader must supply options the caller
 * did not pass. Each property delegates to a few helpers that hold one mutex, so any thread may
 * read or write. Strings are returned as CoTaskMemAlloc copies that the caller frees. The scheme
 * registrations are held as ComPtrs and handed out as an array in which each entry has been
 * AddRef'ed.
 */
#include "shell/win32/webview2_options.h"

namespace lumerik::shell::win32 {

ComPtr<ICoreWebView2EnvironmentOptions> EnvironmentOptions::create() {
  // adopt takes over the reference from new rather than adding another.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
}

EnvironmentOptions::~EnvironmentOptions() = default;

// Copies under the lock so a concurrent put cannot change the string during the copy; a failed
// allocation returns E_OUTOFMEMORY with a null output.
HRESULT EnvironmentOptions::get_string(const std::wstring& field, LPWSTR* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  *value = co_task_mem_copy(field);
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT EnvironmentOptions::put_string(std::wstring& field, LPCWSTR value) {
  std::lock_guard lock(mutex_);
  // A null value is stored as the empty string, so a later get returns "" rather than null.
  field = value ? value : L"";
  return S_OK;
}

HRESULT EnvironmentOptions::get_bool(const bool& field, BOOL* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  *value = field ? TRUE : FALSE;
  return S_OK;
}

HRESULT EnvironmentOptions::put_bool(bool& field, BOOL value) {
  std::lock_guard lock(mutex_);
  // Any nonzero BOOL counts as true.
  field = value != FALSE;
  return S_OK;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return get_string(additional_browser_arguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  return put_string(additional_browser_arguments_, value);
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
  return get_string(language_, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
  return put_string(language_, value);
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return get_string(target_compatible_browser_version_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  return put_string(target_compatible_browser_version_, value);
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  return get_bool(allow_single_sign_on_, allow);
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  return put_bool(allow_single_sign_on_, allow);
}

HRESULT EnvironmentOptions::get_ExclusiveUserDataFolderAccess(BOOL* value) {
  return get_bool(exclusive_user_data_folder_access_, value);
}
HRESULT EnvironmentOptions::put_ExclusiveUserDataFolderAccess(BOOL value) {
  return put_bool(exclusive_user_data_folder_access_, value);
}

HRESULT EnvironmentOptions::get_IsCustomCrashReportingEnabled(BOOL* value) {
  return get_bool(custom_crash_reporting_, value);
}
HRESULT EnvironmentOptions::put_IsCustomCrashReportingEnabled(BOOL value) {
  return put_bool(custom_crash_reporting_, value);
}

// The outputs are cleared first, so an empty list reports 0 and null. The caller frees the array
// and releases every entry; for example, two registrations give count 2, and each reference count
// is raised by one.
HRESULT EnvironmentOptions::GetCustomSchemeRegistrations(
    UINT32* count, ICoreWebView2CustomSchemeRegistration*** scheme_registrations) {
  if (!count || !scheme_registrations) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = 0;
  *scheme_registrations = nullptr;
  if (scheme_registrations_.empty()) return S_OK;
  auto** array = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(
      scheme_registrations_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
  if (!array) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < scheme_registrations_.size(); ++i) {
    array[i] = scheme_registrations_[i].get();
    array[i]->AddRef();
  }
  *count = static_cast<UINT32>(scheme_registrations_.size());
  *scheme_registrations = array;
  return S_OK;
}

HRESULT EnvironmentOptions::SetCustomSchemeRegistrations(
    UINT32 count, ICoreWebView2CustomSchemeRegistration** scheme_registrations) {
  // A zero count with a null array clears the list.
  if (count != 0 && !scheme_registrations) return E_POINTER;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> registrations;
  registrations.reserve(count);
  // The new list is built outside the lock. A null entry rejects the whole call with E_INVALIDARG
  // and leaves the stored list unchanged.
  for (UINT32 i = 0; i < count; ++i) {
    if (!scheme_registrations[i]) return E_INVALIDARG;
    registrations.push_back(
        ComPtr<ICoreWebView2CustomSchemeRegistration>::retain(scheme_registrations[i]));
  }
  std::lock_guard lock(mutex_);
  // Swapped under the lock, so readers see either the old list or the new one; the assignment
  // releases the old entries.
  scheme_registrations_ = std::move(registrations);
  return S_OK;
}

HRESULT EnvironmentOptions::get_EnableTrackingPrevention(BOOL* value) {
  return get_bool(tracking_prevention_, value);
}
HRESULT EnvironmentOptions::put_EnableTrackingPrevention(BOOL value) {
  return put_bool(tracking_prevention_, value);
}

HRESULT EnvironmentOptions::get_AreBrowserExtensionsEnabled(BOOL* value) {
  return get_bool(browser_extensions_, value);
}
HRESULT EnvironmentOptions::put_AreBrowserExtensionsEnabled(BOOL value) {
  return put_bool(browser_extensions_, value);
}

// The enum properties follow the bool pattern: a null output is checked, the value is copied under
// the lock, and set does no range check.
HRESULT EnvironmentOptions::get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  *value = channel_search_kind_;
  return S_OK;
}
HRESULT EnvironmentOptions::put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) {
  std::lock_guard lock(mutex_);
  channel_search_kind_ = value;
  return S_OK;
}
HRESULT EnvironmentOptions::get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  *value = release_channels_;
  return S_OK;
}
HRESULT EnvironmentOptions::put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) {
  std::lock_guard lock(mutex_);
  release_channels_ = value;
  return S_OK;
}

HRESULT EnvironmentOptions::get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) {
  if (!value) return E_POINTER;
  std::lock_guard lock(mutex_);
  *value = scroll_bar_style_;
  return S_OK;
}
HRESULT EnvironmentOptions::put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) {
  std::lock_guard lock(mutex_);
  scroll_bar_style_ = value;
  return S_OK;
}

}  // namespace lumerik::shell::win32
