// Our WebView2 declarations as the compiler laid them out, and the COM objects that the host
// implements, called the way the runtime calls them: through the interface pointers that
// QueryInterface hands out. No runtime is needed, so Wine shows all of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "shell/win32/webview2.h"
#include "shell/win32/webview2_options.h"
#include "shell/win32/webview_host.h"
#include "tests/windows/vtable_slot.h"

namespace lumerik::shell::win32 {
namespace {

using lumerik::testing::slot_of;

TEST(WebView2Declarations, MethodsSitInTheirPublishedSlots) {
  // Every method the host calls, and the last method of each interface it reaches.
  EXPECT_EQ(slot_of(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3u);
  EXPECT_EQ(slot_of(&ICoreWebView2Environment::CreateWebResourceResponse), 4u);
  EXPECT_EQ(slot_of(&ICoreWebView2Environment10::CreateCoreWebView2ControllerOptions), 20u);
  EXPECT_EQ(slot_of(&ICoreWebView2Environment10::CreateCoreWebView2ControllerWithOptions), 21u);
  EXPECT_EQ(
      slot_of(&ICoreWebView2Environment10::CreateCoreWebView2CompositionControllerWithOptions),
      22u);
  EXPECT_EQ(slot_of(&ICoreWebView2ControllerOptions::put_IsInPrivateModeEnabled), 6u);
  EXPECT_EQ(slot_of(&ICoreWebView2ControllerOptions3::put_DefaultBackgroundColor), 10u);
  EXPECT_EQ(slot_of(&ICoreWebView2ControllerOptions4::put_AllowHostInputProcessing), 12u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::put_IsVisible), 4u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::put_Bounds), 6u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::MoveFocus), 12u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::add_GotFocus), 15u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::add_LostFocus), 17u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::add_AcceleratorKeyPressed), 19u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller::get_CoreWebView2), 25u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27u);
  EXPECT_EQ(slot_of(&ICoreWebView2Controller4::put_AllowExternalDrop), 37u);
  EXPECT_EQ(slot_of(&ICoreWebView2::get_Settings), 3u);
  EXPECT_EQ(slot_of(&ICoreWebView2::Navigate), 5u);
  EXPECT_EQ(slot_of(&ICoreWebView2::add_NavigationStarting), 7u);
  EXPECT_EQ(slot_of(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27u);
  EXPECT_EQ(slot_of(&ICoreWebView2::ExecuteScript), 29u);
  EXPECT_EQ(slot_of(&ICoreWebView2::add_WebMessageReceived), 34u);
  EXPECT_EQ(slot_of(&ICoreWebView2::add_NewWindowRequested), 44u);
  EXPECT_EQ(slot_of(&ICoreWebView2::add_ContainsFullScreenElementChanged), 52u);
  EXPECT_EQ(slot_of(&ICoreWebView2::add_WebResourceRequested), 55u);
  EXPECT_EQ(slot_of(&ICoreWebView2::AddWebResourceRequestedFilter), 57u);
  EXPECT_EQ(slot_of(&ICoreWebView2::remove_WindowCloseRequested), 60u);
  EXPECT_EQ(slot_of(&ICoreWebView2_4::add_DownloadStarting), 75u);
  EXPECT_EQ(slot_of(&ICoreWebView2_13::get_Profile), 105u);
  EXPECT_EQ(slot_of(&ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds), 123u);
  EXPECT_EQ(slot_of(&ICoreWebView2_22::RemoveWebResourceRequestedFilterWithRequestSourceKinds),
            124u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings::put_IsZoomControlEnabled), 18u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings2::put_UserAgent), 22u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings4::put_IsGeneralAutofillEnabled), 28u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings5::put_IsPinchZoomEnabled), 30u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings6::put_IsSwipeNavigationEnabled), 32u);
  EXPECT_EQ(slot_of(&ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled), 38u);
  EXPECT_EQ(slot_of(&ICoreWebView2Profile::put_PreferredColorScheme), 9u);
  EXPECT_EQ(slot_of(&ICoreWebView2WebResourceRequestedEventArgs::GetDeferral), 6u);
  EXPECT_EQ(slot_of(&ICoreWebView2WebResourceRequestedEventArgs2::get_RequestedSourceKind), 8u);
  EXPECT_EQ(slot_of(&ICoreWebView2WebResourceRequest::get_Headers), 9u);
  EXPECT_EQ(slot_of(&ICoreWebView2HttpHeadersCollectionIterator::MoveNext), 5u);
  EXPECT_EQ(slot_of(&ICoreWebView2HttpResponseHeaders::GetIterator), 7u);
  EXPECT_EQ(slot_of(&ICoreWebView2Deferral::Complete), 3u);
  EXPECT_EQ(slot_of(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5u);
  EXPECT_EQ(slot_of(&ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6u);
  EXPECT_EQ(slot_of(&ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8u);
  EXPECT_EQ(slot_of(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind), 3u);
  EXPECT_EQ(slot_of(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventLParam), 5u);
  EXPECT_EQ(slot_of(&ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled), 8u);
  EXPECT_EQ(slot_of(&ICoreWebView2DownloadStartingEventArgs::GetDeferral), 10u);
  EXPECT_EQ(slot_of(&ICoreWebView2FocusChangedEventHandler::Invoke), 3u);
  EXPECT_EQ(slot_of(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount),
            10u);
  EXPECT_EQ(slot_of(&ICoreWebView2EnvironmentOptions7::put_ReleaseChannels), 6u);
  EXPECT_EQ(slot_of(&ICoreWebView2CustomSchemeRegistration::put_HasAuthorityComponent), 9u);
}

TEST(WebView2Declarations, IidsReadFromTheirText) {
  const GUID& iid = ICoreWebView2Controller4::iid;  // 97D418D5-A426-4E49-A151-E1A10F327D9E
  EXPECT_EQ(iid.Data1, 0x97D418D5u);
  EXPECT_EQ(iid.Data2, 0xA426u);
  EXPECT_EQ(iid.Data3, 0x4E49u);
  const unsigned char tail[8] = {0xA1, 0x51, 0xE1, 0xA1, 0x0F, 0x32, 0x7D, 0x9E};
  EXPECT_EQ(std::memcmp(iid.Data4, tail, 8), 0);
}

// The options object, reached as the runtime reaches it: QueryInterface for each options
// interface, then calls through the pointer it returned.
TEST(EnvironmentOptions, AnswersEveryOptionsInterfaceThroughItsOwnPointer) {
  auto options = EnvironmentOptions::create();
  const GUID* iids[] = {
      &ICoreWebView2EnvironmentOptions::iid,  &ICoreWebView2EnvironmentOptions2::iid,
      &ICoreWebView2EnvironmentOptions3::iid, &ICoreWebView2EnvironmentOptions4::iid,
      &ICoreWebView2EnvironmentOptions5::iid, &ICoreWebView2EnvironmentOptions6::iid,
      &ICoreWebView2EnvironmentOptions7::iid, &ICoreWebView2EnvironmentOptions8::iid,
  };
  void* pointers[8]{};
  IUnknown* identity = nullptr;
  ASSERT_EQ(options->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(options->QueryInterface(*iids[i], &pointers[i]), S_OK) << i;
    ASSERT_NE(pointers[i], nullptr);
    for (int j = 0; j < i; ++j) EXPECT_NE(pointers[i], pointers[j]) << i << " " << j;
    // Each of them leads back to the same identity.
    IUnknown* again = nullptr;
    static_cast<IUnknown*>(pointers[i])
        ->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again));
    EXPECT_EQ(again, identity) << i;
    again->Release();
  }
  identity->Release();

  BOOL value = FALSE;
  EXPECT_EQ(static_cast<ICoreWebView2EnvironmentOptions5*>(pointers[4])
                ->get_EnableTrackingPrevention(&value),
            S_OK);
  EXPECT_EQ(value, TRUE);
  auto* options2 = static_cast<ICoreWebView2EnvironmentOptions2*>(pointers[1]);
  EXPECT_EQ(options2->put_ExclusiveUserDataFolderAccess(TRUE), S_OK);
  EXPECT_EQ(options2->get_ExclusiveUserDataFolderAccess(&value), S_OK);
  EXPECT_EQ(value, TRUE);
  COREWEBVIEW2_RELEASE_CHANNELS channels{};
  EXPECT_EQ(
      static_cast<ICoreWebView2EnvironmentOptions7*>(pointers[6])->get_ReleaseChannels(&channels),
      S_OK);
  EXPECT_EQ(static_cast<std::uint32_t>(channels), 0xFu);
  COREWEBVIEW2_CHANNEL_SEARCH_KIND kind = COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE;
  static_cast<ICoreWebView2EnvironmentOptions7*>(pointers[6])->get_ChannelSearchKind(&kind);
  EXPECT_EQ(kind, COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE);
  BOOL extensions = TRUE;
  static_cast<ICoreWebView2EnvironmentOptions6*>(pointers[5])
      ->get_AreBrowserExtensionsEnabled(&extensions);
  EXPECT_EQ(extensions, FALSE);

  // Strings come back as copies that the caller frees.
  options->put_TargetCompatibleBrowserVersion(L"145.0.3800.47");
  LPWSTR version = nullptr;
  ASSERT_EQ(static_cast<ICoreWebView2EnvironmentOptions*>(pointers[0])
                ->get_TargetCompatibleBrowserVersion(&version),
            S_OK);
  EXPECT_STREQ(version, L"145.0.3800.47");
  CoTaskMemFree(version);
  LPWSTR language = nullptr;
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_STREQ(language, L"");
  CoTaskMemFree(language);

  void* nothing = reinterpret_cast<void*>(1);
  EXPECT_EQ(options->QueryInterface(ICoreWebView2Environment::iid, &nothing), E_NOINTERFACE);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);

  for (void* pointer : pointers) static_cast<IUnknown*>(pointer)->Release();
  EXPECT_EQ(options->AddRef(), 2u);
  EXPECT_EQ(options->Release(), 1u);
}

LUMERIK_COM_CLASSES_BEGIN
// A scheme registration that only counts its references.
class CountedRegistration final : public ICoreWebView2CustomSchemeRegistration {
 public:
  ULONG references = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32*, LPWSTR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};
LUMERIK_COM_CLASSES_END

TEST(EnvironmentOptions, SchemeRegistrationsAreHeldAndHandedOutWithReferences) {
  auto options = EnvironmentOptions::create();
  auto options4 = options.query<ICoreWebView2EnvironmentOptions4>();
  ASSERT_TRUE(options4);
  UINT32 count = 7;
  ICoreWebView2CustomSchemeRegistration** array = nullptr;
  ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &array), S_OK);
  EXPECT_EQ(count, 0u);  // none by default

  CountedRegistration a, b;
  ICoreWebView2CustomSchemeRegistration* given[] = {&a, &b};
  ASSERT_EQ(options4->SetCustomSchemeRegistrations(2, given), S_OK);
  EXPECT_EQ(a.references, 2u);
  ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &array), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(array[0], &a);
  EXPECT_EQ(array[1], &b);
  EXPECT_EQ(b.references, 3u);
  for (UINT32 i = 0; i < count; ++i) array[i]->Release();
  CoTaskMemFree(array);

  ASSERT_EQ(options4->SetCustomSchemeRegistrations(0, nullptr), S_OK);
  EXPECT_EQ(a.references, 1u);
  EXPECT_EQ(b.references, 1u);
}

TEST(ComHandler, InvokesTheCallableAndEndsWithItsLastReference) {
  auto alive = std::make_shared<int>(0);
  std::wstring seen;
  HRESULT seen_error = S_OK;
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      [&, alive](HRESULT error, LPCWSTR result) {
        seen_error = error;
        seen = result;
        return E_ABORT;
      });
  EXPECT_EQ(alive.use_count(), 2);

  // Called as the runtime calls it: through the pointer that QueryInterface gave.
  ICoreWebView2ExecuteScriptCompletedHandler* as_runtime = nullptr;
  ASSERT_EQ(handler->QueryInterface(ICoreWebView2ExecuteScriptCompletedHandler::iid,
                                    reinterpret_cast<void**>(&as_runtime)),
            S_OK);
  EXPECT_EQ(as_runtime->Invoke(E_INVALIDARG, L"{\"a\":1}"), E_ABORT);
  EXPECT_EQ(seen_error, E_INVALIDARG);
  EXPECT_EQ(seen, L"{\"a\":1}");
  void* other = nullptr;
  EXPECT_EQ(handler->QueryInterface(ICoreWebView2FocusChangedEventHandler::iid, &other),
            E_NOINTERFACE);

  as_runtime->Release();
  EXPECT_EQ(alive.use_count(), 2);
  handler.reset();
  EXPECT_EQ(alive.use_count(), 1) << "the handler outlived its last reference";

  // A callable that returns nothing answers S_OK.
  auto quiet = make_handler<ICoreWebView2FocusChangedEventHandler>(
      [](ICoreWebView2Controller*, IUnknown*) {});
  EXPECT_EQ(quiet->Invoke(nullptr, nullptr), S_OK);
}

LUMERIK_COM_CLASSES_BEGIN
// The arguments of one navigation, as the runtime hands them to the handler.
class NavigationArgs final
    : public ComObject<NavigationArgs, ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  BOOL cancel = FALSE;
  int cancel_calls = 0;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_mem_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    ++cancel_calls;
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }

 private:
  friend ComObject;
  ~NavigationArgs() = default;
  std::wstring uri_;
};
LUMERIK_COM_CLASSES_END

TEST(NavigationStarting, TheHookSeesTheUrlAndARefusalCancels) {
  struct Case {
    const char* name;
    bool has_hook;
    bool allow;
    BOOL cancelled;
  };
  for (const Case& c : {Case{"no hook", false, false, FALSE}, Case{"allowed", true, true, FALSE},
                        Case{"refused", true, false, TRUE}}) {
    SCOPED_TRACE(c.name);
    auto args =
        ComPtr<NavigationArgs>::adopt(new NavigationArgs(L"http://127.0.0.1:1420/caf\u00e9"));
    std::string seen;
    NavigationHook hook;
    if (c.has_hook)
      hook = [&](const std::string& url) {
        seen = url;
        return c.allow;
      };
    EXPECT_EQ(check_navigation(args.get(), hook), S_OK);
    EXPECT_EQ(args->cancel, c.cancelled);
    EXPECT_EQ(args->cancel_calls, c.cancelled ? 1 : 0) << "an allowed navigation was touched";
    EXPECT_EQ(seen, c.has_hook ? "http://127.0.0.1:1420/caf\xC3\xA9" : "");
  }
}

}  // namespace
}  // namespace lumerik::shell::win32
