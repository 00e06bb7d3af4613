/*
 * Holds the settings that the host fills in before environment creation and that the runtime reads
 * back, one member per property, each starting at the default given beside it. Every property has
 * a getter and a setter. The string and flag pairs can share four private helpers that are handed
 * the member itself. mutex_ is there because the runtime may read the values from another thread.
 * Objects are made and ended only through create and ComObject.
 */
#pragma once
// The environment options object that the host hands to environment creation. The runtime
// asks it through all eight options interfaces (which do not derive from one another), so the
// one object answers each of them with its own interface pointer.

#include <mutex>
#include <string>
#include <vector>

#include "shell/win32/webview2.h"

namespace lumerik::shell::win32 {

LUMERIK_COM_CLASSES_BEGIN

class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions,
                       ICoreWebView2EnvironmentOptions2, ICoreWebView2EnvironmentOptions3,
                       ICoreWebView2EnvironmentOptions4, ICoreWebView2EnvironmentOptions5,
                       ICoreWebView2EnvironmentOptions6, ICoreWebView2EnvironmentOptions7,
                       ICoreWebView2EnvironmentOptions8> {
 public:
  // A new object with the runtime's defaults (tracking prevention on, every release channel,
  // the most stable one first), owned by the returned pointer.
  static ComPtr<ICoreWebView2EnvironmentOptions> create();

  // ICoreWebView2EnvironmentOptions
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;
  // ICoreWebView2EnvironmentOptions2
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override;
  // ICoreWebView2EnvironmentOptions3
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override;
  // ICoreWebView2EnvironmentOptions4
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** scheme_registrations) override;
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** scheme_registrations) override;
  // ICoreWebView2EnvironmentOptions5
  HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override;
  // ICoreWebView2EnvironmentOptions6
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override;
  // ICoreWebView2EnvironmentOptions7
  HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override;
  // The search kind and the channel mask stay in the runtime's own enum types, so no bool or
  // string helper fits them and they have accessors of their own.
  HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override;
  HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override;
  HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override;
  // ICoreWebView2EnvironmentOptions8
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override;
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override;

 private:
  // The constructor and destructor are private, and ComObject is a friend. Only ComObject and the
  // static create can build or delete an object, so its lifetime follows the COM reference count.
  friend ComObject;
  EnvironmentOptions() = default;
  ~EnvironmentOptions();

  // Each helper takes the member to read or write by reference, so one body can serve all three
  // strings or all five flags. BOOL and LPCWSTR are the interfaces' types, while bool and
  // std::wstring are the stored ones.
  HRESULT get_string(const std::wstring& field, LPWSTR* value);
  HRESULT put_string(std::wstring& field, LPCWSTR value);
  HRESULT get_bool(const bool& field, BOOL* value);
  HRESULT put_bool(bool& field, BOOL value);

  std::mutex mutex_;  // the runtime may read the options on a thread of its own
  std::wstring additional_browser_arguments_;
  std::wstring language_;
  std::wstring target_compatible_browser_version_;
  bool allow_single_sign_on_ = false;
  bool exclusive_user_data_folder_access_ = false;
  bool custom_crash_reporting_ = false;
  // These are owning pointers, so each registration stored here keeps a reference until the vector
  // drops it.
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> scheme_registrations_;
  // This is the only flag that starts true; the other four start false.
  bool tracking_prevention_ = true;
  bool browser_extensions_ = false;
  COREWEBVIEW2_CHANNEL_SEARCH_KIND channel_search_kind_ =
      COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
  // OR-ing the enumerators yields an int. The cast turns the mask, holding all four channels, back
  // into the flag type that the accessors exchange.
  COREWEBVIEW2_RELEASE_CHANNELS release_channels_ = static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(
      COREWEBVIEW2_RELEASE_CHANNELS_STABLE | COREWEBVIEW2_RELEASE_CHANNELS_BETA |
      COREWEBVIEW2_RELEASE_CHANNELS_DEV | COREWEBVIEW2_RELEASE_CHANNELS_CANARY);
  COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style_ = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
};

LUMERIK_COM_CLASSES_END

}  // namespace lumerik::shell::win32
