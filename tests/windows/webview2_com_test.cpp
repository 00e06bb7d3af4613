// Microsoft's WebView2 header as mingw-w64 uses it, and the COM objects that the host implements
// from it, called the way the runtime calls them: through the interface pointers that
// QueryInterface hands out. No runtime is needed, so Wine shows all of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "shell/win32/webview2.h"
#include "shell/win32/webview2_options.h"
#include "shell/win32/webview_host.h"

namespace lumerik::shell::win32 {
namespace {

// Microsoft's header names each interface's IID twice: as the MIDL_INTERFACE text that only
// the Microsoft compiler reads, from which the build declares it to mingw-w64's __uuidof
// (webview2_uuids.h), and as the IID_ constant it defines. Every pair agrees, so a QueryInterface
// of ours asks for the very IID that the runtime answers.
TEST(WebView2Header, EveryInterfaceIidAgreesWithTheHeadersOwnConstant) {
  struct Pair {
    const char* name;
    const GUID& declared;
    const GUID& constant;
  };
  const Pair pairs[] = {
#define LUMERIK_PAIR(name) {#name, __uuidof(name), IID_##name},
      LUMERIK_WEBVIEW2_INTERFACES(LUMERIK_PAIR)
#undef LUMERIK_PAIR
  };
  for (const Pair& pair : pairs) EXPECT_TRUE(pair.declared == pair.constant) << pair.name;
  // A QueryInterface through ComPtr asks with that IID.
  EXPECT_TRUE(__uuidof(ICoreWebView2Controller4) == IID_ICoreWebView2Controller4);
}

// The options object, reached as the runtime reaches it: QueryInterface for each options
// interface, then calls through the pointer it returned.
TEST(EnvironmentOptions, AnswersEveryOptionsInterfaceThroughItsOwnPointer) {
  auto options = EnvironmentOptions::create();
  const GUID* iids[] = {
      &IID_ICoreWebView2EnvironmentOptions,  &IID_ICoreWebView2EnvironmentOptions2,
      &IID_ICoreWebView2EnvironmentOptions3, &IID_ICoreWebView2EnvironmentOptions4,
      &IID_ICoreWebView2EnvironmentOptions5, &IID_ICoreWebView2EnvironmentOptions6,
      &IID_ICoreWebView2EnvironmentOptions7, &IID_ICoreWebView2EnvironmentOptions8,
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
  EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2Environment, &nothing), E_NOINTERFACE);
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
  ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                    reinterpret_cast<void**>(&as_runtime)),
            S_OK);
  EXPECT_EQ(as_runtime->Invoke(E_INVALIDARG, L"{\"a\":1}"), E_ABORT);
  EXPECT_EQ(seen_error, E_INVALIDARG);
  EXPECT_EQ(seen, L"{\"a\":1}");
  void* other = nullptr;
  EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2FocusChangedEventHandler, &other),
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
