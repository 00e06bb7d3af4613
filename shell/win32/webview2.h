#pragma once
// The WebView2 COM interfaces that the host uses, declared by us from their published layout:
// names, IIDs, bases and the absolute vtable slot of every method. Each interface checks its
// slots and its vtable size at compile time (see com.h), since a wrong slot would call the
// wrong method on a real runtime and nothing here can run one.
//
// Interfaces that only lie on the way to a numbered one (ICoreWebView2_2 .. _21 and the like)
// declare the methods that the host does not call as unused slots. Interfaces with a number
// suffix come from QueryInterface on the object and are missing on older runtimes.
//
// Conventions of every method: HRESULT, __stdcall; LPWSTR results are CoTaskMemAlloc'ed and
// freed by the caller; interface results come AddRef'ed; RECT and COREWEBVIEW2_COLOR are
// passed by value.

#include <eventtoken.h>
#include <objidl.h>

#include <cstdint>

#include "shell/win32/com.h"

namespace lumerik::shell::win32 {

// ---------------------------------------------------------------------------------------------
// Enums and structs. Every enum is 32 bits wide.

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Flags; zero is refused by the runtime.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : std::uint32_t {
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFF,
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME : std::int32_t {
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO = 0,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT = 1,
  COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 2,
};

// Flags.
enum COREWEBVIEW2_RELEASE_CHANNELS : std::uint32_t {
  COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0,
  COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 0x1,
  COREWEBVIEW2_RELEASE_CHANNELS_BETA = 0x2,
  COREWEBVIEW2_RELEASE_CHANNELS_DEV = 0x4,
  COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 0x8,
};

enum COREWEBVIEW2_CHANNEL_SEARCH_KIND : std::int32_t {
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
  COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
};

enum COREWEBVIEW2_SCROLLBAR_STYLE : std::int32_t {
  COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT = 0,
  COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY = 1,
};

// What a key event that the runtime offers to the host as a possible accelerator is.
enum COREWEBVIEW2_KEY_EVENT_KIND : std::int32_t {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Enums that appear only in the signatures of methods the host does not call.
enum COREWEBVIEW2_BOUNDS_MODE : std::int32_t {};
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : std::int32_t {};
enum COREWEBVIEW2_PDF_TOOLBAR_ITEMS : std::uint32_t {};

struct COREWEBVIEW2_COLOR {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) == 4);
// The bits of a key message's lParam, taken apart.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);
static_assert(sizeof(COREWEBVIEW2_KEY_EVENT_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(BOOL) == 4);

// ---------------------------------------------------------------------------------------------
// Interfaces that appear only as parameter types of methods the host does not call.

struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2WindowFeatures;

// Declared below.
struct ICoreWebView2;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2Controller;
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2Deferral;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2Environment;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2Profile;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceResponse;

LUMERIK_COM_CLASSES_BEGIN

// ---------------------------------------------------------------------------------------------
// Completion handlers (the host implements them; make_handler in com.h).

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown,
                        "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D")
  LUMERIK_COM_METHOD(3, Invoke)(HRESULT error_code, ICoreWebView2Environment* result) = 0;
  LUMERIK_COM_END(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 4)
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown,
                        "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C")
  LUMERIK_COM_METHOD(3, Invoke)(HRESULT error_code, ICoreWebView2Controller* result) = 0;
  LUMERIK_COM_END(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 4)
};

// `result` is the id of the added script.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown,
                        "B99369F3-9B11-47B5-BC6F-8E7895FCEA17")
  LUMERIK_COM_METHOD(3, Invoke)(HRESULT error_code, LPCWSTR result) = 0;
  LUMERIK_COM_END(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 4)
};

// `result` is the script's result as JSON.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown,
                        "49511172-CC67-4BCA-9923-137112F4C4CC")
  LUMERIK_COM_METHOD(3, Invoke)(HRESULT error_code, LPCWSTR result) = 0;
  LUMERIK_COM_END(ICoreWebView2ExecuteScriptCompletedHandler, 4)
};

// ---------------------------------------------------------------------------------------------
// Event handlers (the host implements them).

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, IUnknown,
                        "AB00B74C-15F1-4646-80E8-E76341D25D71")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2WebResourceRequestedEventHandler, 4)
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler, IUnknown,
                        "57213F19-00E6-49FA-8E07-898EA01ECBD2")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2WebMessageReceivedEventHandler, 4)
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, IUnknown,
                        "D4C185FE-C81C-4989-97AF-2D3FA7AB5651")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2NewWindowRequestedEventHandler, 4)
};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler, IUnknown,
                        "5C19E9E0-092F-486B-AFFA-CA8231913039")
  LUMERIK_COM_METHOD(3, Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
  LUMERIK_COM_END(ICoreWebView2WindowCloseRequestedEventHandler, 4)
};

// Serves NavigationStarting and FrameNavigationStarting.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2NavigationStartingEventHandler, IUnknown,
                        "9ADBE429-F36D-432B-9DDC-F8881FBD76E3")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2NavigationStartingEventHandler, 4)
};

struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2ContainsFullScreenElementChangedEventHandler, IUnknown,
                        "E45D98B1-AFEF-45BE-8BAF-6C7728867F73")
  LUMERIK_COM_METHOD(3, Invoke)(ICoreWebView2* sender, IUnknown* args) = 0;
  LUMERIK_COM_END(ICoreWebView2ContainsFullScreenElementChangedEventHandler, 4)
};

// Serves GotFocus and LostFocus.
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2FocusChangedEventHandler, IUnknown,
                        "05EA24BD-6452-4926-9014-4B82B498135D")
  LUMERIK_COM_METHOD(3, Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
  LUMERIK_COM_END(ICoreWebView2FocusChangedEventHandler, 4)
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2DownloadStartingEventHandler, IUnknown,
                        "EFEDC989-C396-41CA-83F7-07F845A55724")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2DownloadStartingEventHandler, 4)
};

struct ICoreWebView2MoveFocusRequestedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2MoveFocusRequestedEventHandler, IUnknown,
                        "69035451-6DC7-4CB8-9BCE-B2BD70AD289F")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2Controller* sender, ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2MoveFocusRequestedEventHandler, 4)
};

struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler, IUnknown,
                        "B29C7E28-FA79-41A8-8E44-65811C76DCB2")
  LUMERIK_COM_METHOD(3, Invoke)
  (ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
  LUMERIK_COM_END(ICoreWebView2AcceleratorKeyPressedEventHandler, 4)
};

struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2ZoomFactorChangedEventHandler, IUnknown,
                        "B52D71D6-C4DF-4543-A90C-64A3E60F38CB")
  LUMERIK_COM_METHOD(3, Invoke)(ICoreWebView2Controller* sender, IUnknown* args) = 0;
  LUMERIK_COM_END(ICoreWebView2ZoomFactorChangedEventHandler, 4)
};

// ---------------------------------------------------------------------------------------------
// Environment options (the host implements them: webview2_options.h). Options2 .. 8 each
// derive from IUnknown directly, not from one another.

struct ICoreWebView2EnvironmentOptions : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown,
                        "2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5")
  LUMERIK_COM_METHOD(3, get_AdditionalBrowserArguments)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(4, put_AdditionalBrowserArguments)(LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(5, get_Language)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(6, put_Language)(LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(7, get_TargetCompatibleBrowserVersion)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(8, put_TargetCompatibleBrowserVersion)(LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(9, get_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL* allow) = 0;
  LUMERIK_COM_METHOD(10, put_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL allow) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions, 11)
};

struct ICoreWebView2EnvironmentOptions2 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions2, IUnknown,
                        "FF85C98A-1BA7-4A6B-90C8-2B752C89E9E2")
  LUMERIK_COM_METHOD(3, get_ExclusiveUserDataFolderAccess)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(4, put_ExclusiveUserDataFolderAccess)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions2, 5)
};

struct ICoreWebView2EnvironmentOptions3 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions3, IUnknown,
                        "4A5C436E-A9E3-4A2E-89C3-910D3513F5CC")
  LUMERIK_COM_METHOD(3, get_IsCustomCrashReportingEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(4, put_IsCustomCrashReportingEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions3, 5)
};

struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions4, IUnknown,
                        "AC52D13F-0D38-475A-9DCA-876580D6793E")
  // The array is CoTaskMemAlloc'ed and holds AddRef'ed pointers.
  LUMERIK_COM_METHOD(3, GetCustomSchemeRegistrations)
  (UINT32* count, ICoreWebView2CustomSchemeRegistration*** scheme_registrations) = 0;
  LUMERIK_COM_METHOD(4, SetCustomSchemeRegistrations)
  (UINT32 count, ICoreWebView2CustomSchemeRegistration** scheme_registrations) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions4, 5)
};

struct ICoreWebView2EnvironmentOptions5 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions5, IUnknown,
                        "0AE35D64-C47F-4464-814E-259C345D1501")
  LUMERIK_COM_METHOD(3, get_EnableTrackingPrevention)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(4, put_EnableTrackingPrevention)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions5, 5)
};

struct ICoreWebView2EnvironmentOptions6 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions6, IUnknown,
                        "57D29CC3-C84F-42A0-B0E2-EFFBD5E179DE")
  LUMERIK_COM_METHOD(3, get_AreBrowserExtensionsEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(4, put_AreBrowserExtensionsEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions6, 5)
};

struct ICoreWebView2EnvironmentOptions7 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions7, IUnknown,
                        "C48D539F-E39F-441C-AE68-1F66E570BDC5")
  LUMERIK_COM_METHOD(3, get_ChannelSearchKind)(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) = 0;
  LUMERIK_COM_METHOD(4, put_ChannelSearchKind)(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;
  LUMERIK_COM_METHOD(5, get_ReleaseChannels)(COREWEBVIEW2_RELEASE_CHANNELS* value) = 0;
  LUMERIK_COM_METHOD(6, put_ReleaseChannels)(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions7, 7)
};

struct ICoreWebView2EnvironmentOptions8 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2EnvironmentOptions8, IUnknown,
                        "7C7ECF51-E918-5CAF-853C-E9A2BCC27775")
  LUMERIK_COM_METHOD(3, get_ScrollBarStyle)(COREWEBVIEW2_SCROLLBAR_STYLE* value) = 0;
  LUMERIK_COM_METHOD(4, put_ScrollBarStyle)(COREWEBVIEW2_SCROLLBAR_STYLE value) = 0;
  LUMERIK_COM_END(ICoreWebView2EnvironmentOptions8, 5)
};

struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2CustomSchemeRegistration, IUnknown,
                        "D60AC92C-37A6-4B26-A39E-95CFE59047BB")
  LUMERIK_COM_METHOD(3, get_SchemeName)(LPWSTR* scheme_name) = 0;
  LUMERIK_COM_METHOD(4, get_TreatAsSecure)(BOOL* treat_as_secure) = 0;
  LUMERIK_COM_METHOD(5, put_TreatAsSecure)(BOOL value) = 0;
  // A CoTaskMemAlloc'ed array of CoTaskMemAlloc'ed strings.
  LUMERIK_COM_METHOD(6, GetAllowedOrigins)
  (UINT32* allowed_origins_count, LPWSTR** allowed_origins) = 0;
  LUMERIK_COM_METHOD(7, SetAllowedOrigins)
  (UINT32 allowed_origins_count, LPCWSTR* allowed_origins) = 0;
  LUMERIK_COM_METHOD(8, get_HasAuthorityComponent)(BOOL* has_authority_component) = 0;
  LUMERIK_COM_METHOD(9, put_HasAuthorityComponent)(BOOL has_authority_component) = 0;
  LUMERIK_COM_END(ICoreWebView2CustomSchemeRegistration, 10)
};

// ---------------------------------------------------------------------------------------------
// Environment.

struct ICoreWebView2Environment : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment, IUnknown, "B96D755E-0319-4E92-A296-23436F46A1FC")
  LUMERIK_COM_METHOD(3, CreateCoreWebView2Controller)
  (HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // `headers` is one block of "Name: value" lines separated by line feeds.
  LUMERIK_COM_METHOD(4, CreateWebResourceResponse)
  (IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
   ICoreWebView2WebResourceResponse** response) = 0;
  LUMERIK_COM_METHOD(5, get_BrowserVersionString)(LPWSTR* version_info) = 0;
  LUMERIK_COM_METHOD(6, add_NewBrowserVersionAvailable)
  (ICoreWebView2NewBrowserVersionAvailableEventHandler* event_handler,
   EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(7, remove_NewBrowserVersionAvailable)(EventRegistrationToken token) = 0;
  LUMERIK_COM_END(ICoreWebView2Environment, 8)
};

struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment2, ICoreWebView2Environment,
                        "41F3632B-5EF4-404F-AD82-2D606C5A9A21")
  LUMERIK_COM_UNUSED(8, CreateWebResourceRequest)
  LUMERIK_COM_END(ICoreWebView2Environment2, 9)
};

struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment3, ICoreWebView2Environment2,
                        "80A22AE3-BE7C-4CE2-AFE1-5A50056CDEEB")
  LUMERIK_COM_UNUSED(9, CreateCoreWebView2CompositionController)
  LUMERIK_COM_UNUSED(10, CreateCoreWebView2PointerInfo)
  LUMERIK_COM_END(ICoreWebView2Environment3, 11)
};

struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment4, ICoreWebView2Environment3,
                        "20944379-6DCF-41D6-A0A0-ABC0FC50DE0D")
  LUMERIK_COM_UNUSED(11, GetAutomationProviderForWindow)
  LUMERIK_COM_END(ICoreWebView2Environment4, 12)
};

struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment5, ICoreWebView2Environment4,
                        "319E423D-E0D7-4B8D-9254-AE9475DE9B17")
  LUMERIK_COM_UNUSED(12, add_BrowserProcessExited)
  LUMERIK_COM_UNUSED(13, remove_BrowserProcessExited)
  LUMERIK_COM_END(ICoreWebView2Environment5, 14)
};

struct ICoreWebView2Environment6 : ICoreWebView2Environment5 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment6, ICoreWebView2Environment5,
                        "E59EE362-ACBD-4857-9A8E-D3644D9459A9")
  LUMERIK_COM_UNUSED(14, CreatePrintSettings)
  LUMERIK_COM_END(ICoreWebView2Environment6, 15)
};

struct ICoreWebView2Environment7 : ICoreWebView2Environment6 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment7, ICoreWebView2Environment6,
                        "43C22296-3BBD-43A4-9C00-5C0DF6DD29A2")
  LUMERIK_COM_UNUSED(15, get_UserDataFolder)
  LUMERIK_COM_END(ICoreWebView2Environment7, 16)
};

struct ICoreWebView2Environment8 : ICoreWebView2Environment7 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment8, ICoreWebView2Environment7,
                        "D6EB91DD-C3D2-45E5-BD29-6DC2BC4DE9CF")
  LUMERIK_COM_UNUSED(16, add_ProcessInfosChanged)
  LUMERIK_COM_UNUSED(17, remove_ProcessInfosChanged)
  LUMERIK_COM_UNUSED(18, GetProcessInfos)
  LUMERIK_COM_END(ICoreWebView2Environment8, 19)
};

struct ICoreWebView2Environment9 : ICoreWebView2Environment8 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment9, ICoreWebView2Environment8,
                        "F06F41BF-4B5A-49D8-B9F6-FA16CD29F274")
  LUMERIK_COM_UNUSED(19, CreateContextMenuItem)
  LUMERIK_COM_END(ICoreWebView2Environment9, 20)
};

struct ICoreWebView2Environment10 : ICoreWebView2Environment9 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Environment10, ICoreWebView2Environment9,
                        "EE0EB9DF-6F12-46CE-B53F-3F47B9C928E0")
  LUMERIK_COM_METHOD(20, CreateCoreWebView2ControllerOptions)
  (ICoreWebView2ControllerOptions** value) = 0;
  LUMERIK_COM_METHOD(21, CreateCoreWebView2ControllerWithOptions)
  (HWND parent_window, ICoreWebView2ControllerOptions* options,
   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  LUMERIK_COM_METHOD(22, CreateCoreWebView2CompositionControllerWithOptions)
  (HWND parent_window, ICoreWebView2ControllerOptions* options,
   ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
  LUMERIK_COM_END(ICoreWebView2Environment10, 23)
};

// ---------------------------------------------------------------------------------------------
// Controller options (the runtime implements them; from Environment10).

struct ICoreWebView2ControllerOptions : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2ControllerOptions, IUnknown,
                        "12AAE616-8CCB-44EC-BCB3-EB1831881635")
  LUMERIK_COM_METHOD(3, get_ProfileName)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(4, put_ProfileName)(LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(5, get_IsInPrivateModeEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(6, put_IsInPrivateModeEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2ControllerOptions, 7)
};

struct ICoreWebView2ControllerOptions2 : ICoreWebView2ControllerOptions {
  LUMERIK_COM_INTERFACE(ICoreWebView2ControllerOptions2, ICoreWebView2ControllerOptions,
                        "06C991D8-9E7E-11ED-A8FC-0242AC120002")
  LUMERIK_COM_METHOD(7, get_ScriptLocale)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(8, put_ScriptLocale)(LPCWSTR value) = 0;
  LUMERIK_COM_END(ICoreWebView2ControllerOptions2, 9)
};

// Missing before runtime 1.0.3405; the controller's Controller2 serves then.
struct ICoreWebView2ControllerOptions3 : ICoreWebView2ControllerOptions2 {
  LUMERIK_COM_INTERFACE(ICoreWebView2ControllerOptions3, ICoreWebView2ControllerOptions2,
                        "B32B191A-8998-57CA-B7CB-E04617E4CE4A")
  LUMERIK_COM_METHOD(9, get_DefaultBackgroundColor)(COREWEBVIEW2_COLOR* value) = 0;
  LUMERIK_COM_METHOD(10, put_DefaultBackgroundColor)(COREWEBVIEW2_COLOR value) = 0;
  LUMERIK_COM_END(ICoreWebView2ControllerOptions3, 11)
};

struct ICoreWebView2ControllerOptions4 : ICoreWebView2ControllerOptions3 {
  LUMERIK_COM_INTERFACE(ICoreWebView2ControllerOptions4, ICoreWebView2ControllerOptions3,
                        "21EB052F-AD39-555E-824A-C87B091D4D36")
  LUMERIK_COM_METHOD(11, get_AllowHostInputProcessing)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(12, put_AllowHostInputProcessing)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2ControllerOptions4, 13)
};

// ---------------------------------------------------------------------------------------------
// Controller.

struct ICoreWebView2Controller : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2Controller, IUnknown, "4D00C0D1-9434-4EB6-8078-8697A560334F")
  LUMERIK_COM_METHOD(3, get_IsVisible)(BOOL* is_visible) = 0;
  LUMERIK_COM_METHOD(4, put_IsVisible)(BOOL is_visible) = 0;
  LUMERIK_COM_METHOD(5, get_Bounds)(RECT* bounds) = 0;
  LUMERIK_COM_METHOD(6, put_Bounds)(RECT bounds) = 0;
  LUMERIK_COM_METHOD(7, get_ZoomFactor)(double* zoom_factor) = 0;
  LUMERIK_COM_METHOD(8, put_ZoomFactor)(double zoom_factor) = 0;
  LUMERIK_COM_METHOD(9, add_ZoomFactorChanged)
  (ICoreWebView2ZoomFactorChangedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(10, remove_ZoomFactorChanged)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(11, SetBoundsAndZoomFactor)(RECT bounds, double zoom_factor) = 0;
  LUMERIK_COM_METHOD(12, MoveFocus)(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  LUMERIK_COM_METHOD(13, add_MoveFocusRequested)
  (ICoreWebView2MoveFocusRequestedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(14, remove_MoveFocusRequested)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(15, add_GotFocus)
  (ICoreWebView2FocusChangedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(16, remove_GotFocus)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(17, add_LostFocus)
  (ICoreWebView2FocusChangedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(18, remove_LostFocus)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(19, add_AcceleratorKeyPressed)
  (ICoreWebView2AcceleratorKeyPressedEventHandler* event_handler,
   EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(20, remove_AcceleratorKeyPressed)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(21, get_ParentWindow)(HWND* parent_window) = 0;
  LUMERIK_COM_METHOD(22, put_ParentWindow)(HWND parent_window) = 0;
  LUMERIK_COM_METHOD(23, NotifyParentWindowPositionChanged)() = 0;
  LUMERIK_COM_METHOD(24, Close)() = 0;
  LUMERIK_COM_METHOD(25, get_CoreWebView2)(ICoreWebView2** core_web_view) = 0;
  LUMERIK_COM_END(ICoreWebView2Controller, 26)
};

// DefaultBackgroundColor takes alpha 0 or 255 only.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  LUMERIK_COM_INTERFACE(ICoreWebView2Controller2, ICoreWebView2Controller,
                        "C979903E-D4CA-4228-92EB-47EE3FA96EAB")
  LUMERIK_COM_METHOD(26, get_DefaultBackgroundColor)(COREWEBVIEW2_COLOR* value) = 0;
  LUMERIK_COM_METHOD(27, put_DefaultBackgroundColor)(COREWEBVIEW2_COLOR value) = 0;
  LUMERIK_COM_END(ICoreWebView2Controller2, 28)
};

struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Controller3, ICoreWebView2Controller2,
                        "F9614724-5D2B-41DC-AEF7-73D62B51543B")
  LUMERIK_COM_METHOD(28, get_RasterizationScale)(double* scale) = 0;
  LUMERIK_COM_METHOD(29, put_RasterizationScale)(double scale) = 0;
  LUMERIK_COM_METHOD(30, get_ShouldDetectMonitorScaleChanges)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(31, put_ShouldDetectMonitorScaleChanges)(BOOL value) = 0;
  LUMERIK_COM_METHOD(32, add_RasterizationScaleChanged)
  (ICoreWebView2RasterizationScaleChangedEventHandler* event_handler,
   EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(33, remove_RasterizationScaleChanged)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(34, get_BoundsMode)(COREWEBVIEW2_BOUNDS_MODE* bounds_mode) = 0;
  LUMERIK_COM_METHOD(35, put_BoundsMode)(COREWEBVIEW2_BOUNDS_MODE bounds_mode) = 0;
  LUMERIK_COM_END(ICoreWebView2Controller3, 36)
};

struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Controller4, ICoreWebView2Controller3,
                        "97D418D5-A426-4E49-A151-E1A10F327D9E")
  LUMERIK_COM_METHOD(36, get_AllowExternalDrop)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(37, put_AllowExternalDrop)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Controller4, 38)
};

// ---------------------------------------------------------------------------------------------
// The core web view.

struct ICoreWebView2 : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2, IUnknown, "76ECEACB-0462-4D94-AC83-423A6793775E")
  LUMERIK_COM_METHOD(3, get_Settings)(ICoreWebView2Settings** settings) = 0;
  LUMERIK_COM_METHOD(4, get_Source)(LPWSTR* uri) = 0;
  LUMERIK_COM_METHOD(5, Navigate)(LPCWSTR uri) = 0;
  LUMERIK_COM_METHOD(6, NavigateToString)(LPCWSTR html_content) = 0;
  LUMERIK_COM_METHOD(7, add_NavigationStarting)
  (ICoreWebView2NavigationStartingEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(8, remove_NavigationStarting)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(9, add_ContentLoading)
  (ICoreWebView2ContentLoadingEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(10, remove_ContentLoading)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(11, add_SourceChanged)
  (ICoreWebView2SourceChangedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(12, remove_SourceChanged)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(13, add_HistoryChanged)
  (ICoreWebView2HistoryChangedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(14, remove_HistoryChanged)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(15, add_NavigationCompleted)
  (ICoreWebView2NavigationCompletedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(16, remove_NavigationCompleted)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(17, add_FrameNavigationStarting)
  (ICoreWebView2NavigationStartingEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(18, remove_FrameNavigationStarting)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(19, add_FrameNavigationCompleted)
  (ICoreWebView2NavigationCompletedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(20, remove_FrameNavigationCompleted)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(21, add_ScriptDialogOpening)
  (ICoreWebView2ScriptDialogOpeningEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(22, remove_ScriptDialogOpening)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(23, add_PermissionRequested)
  (ICoreWebView2PermissionRequestedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(24, remove_PermissionRequested)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(25, add_ProcessFailed)
  (ICoreWebView2ProcessFailedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(26, remove_ProcessFailed)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(27, AddScriptToExecuteOnDocumentCreated)
  (LPCWSTR java_script,
   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  LUMERIK_COM_METHOD(28, RemoveScriptToExecuteOnDocumentCreated)(LPCWSTR id) = 0;
  LUMERIK_COM_METHOD(29, ExecuteScript)
  (LPCWSTR java_script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  LUMERIK_COM_METHOD(30, CapturePreview)
  (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT image_format, IStream* image_stream,
   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  LUMERIK_COM_METHOD(31, Reload)() = 0;
  LUMERIK_COM_METHOD(32, PostWebMessageAsJson)(LPCWSTR web_message_as_json) = 0;
  LUMERIK_COM_METHOD(33, PostWebMessageAsString)(LPCWSTR web_message_as_string) = 0;
  LUMERIK_COM_METHOD(34, add_WebMessageReceived)
  (ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(35, remove_WebMessageReceived)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(36, CallDevToolsProtocolMethod)
  (LPCWSTR method_name, LPCWSTR parameters_as_json,
   ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  LUMERIK_COM_METHOD(37, get_BrowserProcessId)(UINT32* value) = 0;
  LUMERIK_COM_METHOD(38, get_CanGoBack)(BOOL* can_go_back) = 0;
  LUMERIK_COM_METHOD(39, get_CanGoForward)(BOOL* can_go_forward) = 0;
  LUMERIK_COM_METHOD(40, GoBack)() = 0;
  LUMERIK_COM_METHOD(41, GoForward)() = 0;
  LUMERIK_COM_METHOD(42, GetDevToolsProtocolEventReceiver)
  (LPCWSTR event_name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  LUMERIK_COM_METHOD(43, Stop)() = 0;
  LUMERIK_COM_METHOD(44, add_NewWindowRequested)
  (ICoreWebView2NewWindowRequestedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(45, remove_NewWindowRequested)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(46, add_DocumentTitleChanged)
  (ICoreWebView2DocumentTitleChangedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(47, remove_DocumentTitleChanged)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(48, get_DocumentTitle)(LPWSTR* title) = 0;
  LUMERIK_COM_METHOD(49, AddHostObjectToScript)(LPCWSTR name, VARIANT* object) = 0;
  LUMERIK_COM_METHOD(50, RemoveHostObjectFromScript)(LPCWSTR name) = 0;
  LUMERIK_COM_METHOD(51, OpenDevToolsWindow)() = 0;
  LUMERIK_COM_METHOD(52, add_ContainsFullScreenElementChanged)
  (ICoreWebView2ContainsFullScreenElementChangedEventHandler* event_handler,
   EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(53, remove_ContainsFullScreenElementChanged)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(54, get_ContainsFullScreenElement)(BOOL* contains_full_screen_element) = 0;
  LUMERIK_COM_METHOD(55, add_WebResourceRequested)
  (ICoreWebView2WebResourceRequestedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(56, remove_WebResourceRequested)(EventRegistrationToken token) = 0;
  // Raised for the main frame and same-origin frames only: the fallback for runtimes without
  // ICoreWebView2_22.
  LUMERIK_COM_METHOD(57, AddWebResourceRequestedFilter)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context) = 0;
  LUMERIK_COM_METHOD(58, RemoveWebResourceRequestedFilter)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context) = 0;
  LUMERIK_COM_METHOD(59, add_WindowCloseRequested)
  (ICoreWebView2WindowCloseRequestedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(60, remove_WindowCloseRequested)(EventRegistrationToken token) = 0;
  LUMERIK_COM_END(ICoreWebView2, 61)
};

struct ICoreWebView2_2 : ICoreWebView2 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_2, ICoreWebView2, "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C")
  LUMERIK_COM_UNUSED(61, add_WebResourceResponseReceived)
  LUMERIK_COM_UNUSED(62, remove_WebResourceResponseReceived)
  LUMERIK_COM_UNUSED(63, NavigateWithWebResourceRequest)
  LUMERIK_COM_UNUSED(64, add_DOMContentLoaded)
  LUMERIK_COM_UNUSED(65, remove_DOMContentLoaded)
  LUMERIK_COM_UNUSED(66, get_CookieManager)
  LUMERIK_COM_UNUSED(67, get_Environment)
  LUMERIK_COM_END(ICoreWebView2_2, 68)
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_3, ICoreWebView2_2, "A0D6DF20-3B92-416D-AA0C-437A9C727857")
  LUMERIK_COM_UNUSED(68, TrySuspend)
  LUMERIK_COM_UNUSED(69, Resume)
  LUMERIK_COM_UNUSED(70, get_IsSuspended)
  LUMERIK_COM_UNUSED(71, SetVirtualHostNameToFolderMapping)
  LUMERIK_COM_UNUSED(72, ClearVirtualHostNameToFolderMapping)
  LUMERIK_COM_END(ICoreWebView2_3, 73)
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_4, ICoreWebView2_3, "20D02D59-6DF2-42DC-BD06-F98A694B1302")
  LUMERIK_COM_METHOD(73, add_FrameCreated)
  (ICoreWebView2FrameCreatedEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(74, remove_FrameCreated)(EventRegistrationToken token) = 0;
  LUMERIK_COM_METHOD(75, add_DownloadStarting)
  (ICoreWebView2DownloadStartingEventHandler* event_handler, EventRegistrationToken* token) = 0;
  LUMERIK_COM_METHOD(76, remove_DownloadStarting)(EventRegistrationToken token) = 0;
  LUMERIK_COM_END(ICoreWebView2_4, 77)
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_5, ICoreWebView2_4, "BEDB11B8-D63C-11EB-B8BC-0242AC130003")
  LUMERIK_COM_UNUSED(77, add_ClientCertificateRequested)
  LUMERIK_COM_UNUSED(78, remove_ClientCertificateRequested)
  LUMERIK_COM_END(ICoreWebView2_5, 79)
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_6, ICoreWebView2_5, "499AADAC-D92C-4589-8A75-111BFC167795")
  LUMERIK_COM_UNUSED(79, OpenTaskManagerWindow)
  LUMERIK_COM_END(ICoreWebView2_6, 80)
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_7, ICoreWebView2_6, "79C24D83-09A3-45AE-9418-487F32A58740")
  LUMERIK_COM_UNUSED(80, PrintToPdf)
  LUMERIK_COM_END(ICoreWebView2_7, 81)
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_8, ICoreWebView2_7, "E9632730-6E1E-43AB-B7B8-7B2C9E62E094")
  LUMERIK_COM_UNUSED(81, add_IsMutedChanged)
  LUMERIK_COM_UNUSED(82, remove_IsMutedChanged)
  LUMERIK_COM_UNUSED(83, get_IsMuted)
  LUMERIK_COM_UNUSED(84, put_IsMuted)
  LUMERIK_COM_UNUSED(85, add_IsDocumentPlayingAudioChanged)
  LUMERIK_COM_UNUSED(86, remove_IsDocumentPlayingAudioChanged)
  LUMERIK_COM_UNUSED(87, get_IsDocumentPlayingAudio)
  LUMERIK_COM_END(ICoreWebView2_8, 88)
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_9, ICoreWebView2_8, "4D7B2EAB-9FDC-468D-B998-A9260B5ED651")
  LUMERIK_COM_UNUSED(88, add_IsDefaultDownloadDialogOpenChanged)
  LUMERIK_COM_UNUSED(89, remove_IsDefaultDownloadDialogOpenChanged)
  LUMERIK_COM_UNUSED(90, get_IsDefaultDownloadDialogOpen)
  LUMERIK_COM_UNUSED(91, OpenDefaultDownloadDialog)
  LUMERIK_COM_UNUSED(92, CloseDefaultDownloadDialog)
  LUMERIK_COM_UNUSED(93, get_DefaultDownloadDialogCornerAlignment)
  LUMERIK_COM_UNUSED(94, put_DefaultDownloadDialogCornerAlignment)
  LUMERIK_COM_UNUSED(95, get_DefaultDownloadDialogMargin)
  LUMERIK_COM_UNUSED(96, put_DefaultDownloadDialogMargin)
  LUMERIK_COM_END(ICoreWebView2_9, 97)
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_10, ICoreWebView2_9, "B1690564-6F5A-4983-8E48-31D1143FECDB")
  LUMERIK_COM_UNUSED(97, add_BasicAuthenticationRequested)
  LUMERIK_COM_UNUSED(98, remove_BasicAuthenticationRequested)
  LUMERIK_COM_END(ICoreWebView2_10, 99)
};

struct ICoreWebView2_11 : ICoreWebView2_10 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_11, ICoreWebView2_10, "0BE78E56-C193-4051-B943-23B460C08BDB")
  LUMERIK_COM_UNUSED(99, CallDevToolsProtocolMethodForSession)
  LUMERIK_COM_UNUSED(100, add_ContextMenuRequested)
  LUMERIK_COM_UNUSED(101, remove_ContextMenuRequested)
  LUMERIK_COM_END(ICoreWebView2_11, 102)
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_12, ICoreWebView2_11, "35D69927-BCFA-4566-9349-6B3E0D154CAC")
  LUMERIK_COM_UNUSED(102, add_StatusBarTextChanged)
  LUMERIK_COM_UNUSED(103, remove_StatusBarTextChanged)
  LUMERIK_COM_UNUSED(104, get_StatusBarText)
  LUMERIK_COM_END(ICoreWebView2_12, 105)
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_13, ICoreWebView2_12, "F75F09A8-667E-4983-88D6-C8773F315E84")
  LUMERIK_COM_METHOD(105, get_Profile)(ICoreWebView2Profile** value) = 0;
  LUMERIK_COM_END(ICoreWebView2_13, 106)
};

struct ICoreWebView2_14 : ICoreWebView2_13 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_14, ICoreWebView2_13, "6DAA4F10-4A90-4753-8898-77C5DF534165")
  LUMERIK_COM_UNUSED(106, add_ServerCertificateErrorDetected)
  LUMERIK_COM_UNUSED(107, remove_ServerCertificateErrorDetected)
  LUMERIK_COM_UNUSED(108, ClearServerCertificateErrorActions)
  LUMERIK_COM_END(ICoreWebView2_14, 109)
};

struct ICoreWebView2_15 : ICoreWebView2_14 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_15, ICoreWebView2_14, "517B2D1D-7DAE-4A66-A4F4-10352FFB9518")
  LUMERIK_COM_UNUSED(109, add_FaviconChanged)
  LUMERIK_COM_UNUSED(110, remove_FaviconChanged)
  LUMERIK_COM_UNUSED(111, get_FaviconUri)
  LUMERIK_COM_UNUSED(112, GetFavicon)
  LUMERIK_COM_END(ICoreWebView2_15, 113)
};

struct ICoreWebView2_16 : ICoreWebView2_15 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_16, ICoreWebView2_15, "0EB34DC9-9F91-41E1-8639-95CD5943906B")
  LUMERIK_COM_UNUSED(113, Print)
  LUMERIK_COM_UNUSED(114, ShowPrintUI)
  LUMERIK_COM_UNUSED(115, PrintToPdfStream)
  LUMERIK_COM_END(ICoreWebView2_16, 116)
};

struct ICoreWebView2_17 : ICoreWebView2_16 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_17, ICoreWebView2_16, "702E75D4-FD44-434D-9D70-1A68A6B1192A")
  LUMERIK_COM_UNUSED(116, PostSharedBufferToScript)
  LUMERIK_COM_END(ICoreWebView2_17, 117)
};

struct ICoreWebView2_18 : ICoreWebView2_17 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_18, ICoreWebView2_17, "7A626017-28BE-49B2-B865-3BA2B3522D90")
  LUMERIK_COM_UNUSED(117, add_LaunchingExternalUriScheme)
  LUMERIK_COM_UNUSED(118, remove_LaunchingExternalUriScheme)
  LUMERIK_COM_END(ICoreWebView2_18, 119)
};

struct ICoreWebView2_19 : ICoreWebView2_18 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_19, ICoreWebView2_18, "6921F954-79B0-437F-A997-C85811897C68")
  LUMERIK_COM_UNUSED(119, get_MemoryUsageTargetLevel)
  LUMERIK_COM_UNUSED(120, put_MemoryUsageTargetLevel)
  LUMERIK_COM_END(ICoreWebView2_19, 121)
};

struct ICoreWebView2_20 : ICoreWebView2_19 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_20, ICoreWebView2_19, "B4BC1926-7305-11EE-B962-0242AC120002")
  LUMERIK_COM_UNUSED(121, get_FrameId)
  LUMERIK_COM_END(ICoreWebView2_20, 122)
};

struct ICoreWebView2_21 : ICoreWebView2_20 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_21, ICoreWebView2_20, "C4980DEA-587B-43B9-8143-3EF3BF552D95")
  LUMERIK_COM_UNUSED(122, ExecuteScriptWithResult)
  LUMERIK_COM_END(ICoreWebView2_21, 123)
};

// A uri of null matches nothing; source kinds of zero are refused. Filters go in before the
// first navigation.
struct ICoreWebView2_22 : ICoreWebView2_21 {
  LUMERIK_COM_INTERFACE(ICoreWebView2_22, ICoreWebView2_21, "DB75DFC7-A857-4632-A398-6969DDE26C0A")
  LUMERIK_COM_METHOD(123, AddWebResourceRequestedFilterWithRequestSourceKinds)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context,
   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS request_source_kinds) = 0;
  LUMERIK_COM_METHOD(124, RemoveWebResourceRequestedFilterWithRequestSourceKinds)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context,
   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS request_source_kinds) = 0;
  LUMERIK_COM_END(ICoreWebView2_22, 125)
};

// ---------------------------------------------------------------------------------------------
// Settings.

struct ICoreWebView2Settings : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings, IUnknown, "E562E4F0-D7FA-43AC-8D71-C05150499F00")
  LUMERIK_COM_METHOD(3, get_IsScriptEnabled)(BOOL* is_script_enabled) = 0;
  LUMERIK_COM_METHOD(4, put_IsScriptEnabled)(BOOL is_script_enabled) = 0;
  LUMERIK_COM_METHOD(5, get_IsWebMessageEnabled)(BOOL* is_web_message_enabled) = 0;
  LUMERIK_COM_METHOD(6, put_IsWebMessageEnabled)(BOOL is_web_message_enabled) = 0;
  LUMERIK_COM_METHOD(7, get_AreDefaultScriptDialogsEnabled)(BOOL* enabled) = 0;
  LUMERIK_COM_METHOD(8, put_AreDefaultScriptDialogsEnabled)(BOOL enabled) = 0;
  LUMERIK_COM_METHOD(9, get_IsStatusBarEnabled)(BOOL* is_status_bar_enabled) = 0;
  LUMERIK_COM_METHOD(10, put_IsStatusBarEnabled)(BOOL is_status_bar_enabled) = 0;
  LUMERIK_COM_METHOD(11, get_AreDevToolsEnabled)(BOOL* are_dev_tools_enabled) = 0;
  LUMERIK_COM_METHOD(12, put_AreDevToolsEnabled)(BOOL are_dev_tools_enabled) = 0;
  LUMERIK_COM_METHOD(13, get_AreDefaultContextMenusEnabled)(BOOL* enabled) = 0;
  LUMERIK_COM_METHOD(14, put_AreDefaultContextMenusEnabled)(BOOL enabled) = 0;
  LUMERIK_COM_METHOD(15, get_AreHostObjectsAllowed)(BOOL* allowed) = 0;
  LUMERIK_COM_METHOD(16, put_AreHostObjectsAllowed)(BOOL allowed) = 0;
  LUMERIK_COM_METHOD(17, get_IsZoomControlEnabled)(BOOL* enabled) = 0;
  LUMERIK_COM_METHOD(18, put_IsZoomControlEnabled)(BOOL enabled) = 0;
  LUMERIK_COM_METHOD(19, get_IsBuiltInErrorPageEnabled)(BOOL* enabled) = 0;
  LUMERIK_COM_METHOD(20, put_IsBuiltInErrorPageEnabled)(BOOL enabled) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings, 21)
};

struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings2, ICoreWebView2Settings,
                        "EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A")
  LUMERIK_COM_METHOD(21, get_UserAgent)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(22, put_UserAgent)(LPCWSTR value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings2, 23)
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings3, ICoreWebView2Settings2,
                        "FDB5AB74-AF33-4854-84F0-0A631DEB5EBA")
  LUMERIK_COM_METHOD(23, get_AreBrowserAcceleratorKeysEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(24, put_AreBrowserAcceleratorKeysEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings3, 25)
};

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings4, ICoreWebView2Settings3,
                        "CB56846C-4168-4D53-B04F-03B6D6796FF2")
  LUMERIK_COM_METHOD(25, get_IsPasswordAutosaveEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(26, put_IsPasswordAutosaveEnabled)(BOOL value) = 0;
  LUMERIK_COM_METHOD(27, get_IsGeneralAutofillEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(28, put_IsGeneralAutofillEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings4, 29)
};

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings5, ICoreWebView2Settings4,
                        "183E7052-1D03-43A0-AB99-98E043B66B39")
  LUMERIK_COM_METHOD(29, get_IsPinchZoomEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(30, put_IsPinchZoomEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings5, 31)
};

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings6, ICoreWebView2Settings5,
                        "11CB3ACD-9BC8-43B8-83BF-F40753714F87")
  LUMERIK_COM_METHOD(31, get_IsSwipeNavigationEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(32, put_IsSwipeNavigationEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings6, 33)
};

struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings7, ICoreWebView2Settings6,
                        "488DC902-35EF-42D2-BC7D-94B65C4BC49C")
  LUMERIK_COM_METHOD(33, get_HiddenPdfToolbarItems)(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) = 0;
  LUMERIK_COM_METHOD(34, put_HiddenPdfToolbarItems)(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings7, 35)
};

struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings8, ICoreWebView2Settings7,
                        "9E6B0E8F-86AD-4E81-8147-A9B5EDB68650")
  LUMERIK_COM_METHOD(35, get_IsReputationCheckingRequired)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(36, put_IsReputationCheckingRequired)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings8, 37)
};

struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
  LUMERIK_COM_INTERFACE(ICoreWebView2Settings9, ICoreWebView2Settings8,
                        "0528A73B-E92D-49F4-927A-E547DDDAA37D")
  LUMERIK_COM_METHOD(37, get_IsNonClientRegionSupportEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(38, put_IsNonClientRegionSupportEnabled)(BOOL value) = 0;
  LUMERIK_COM_END(ICoreWebView2Settings9, 39)
};

// ---------------------------------------------------------------------------------------------
// Profile (from ICoreWebView2_13).

struct ICoreWebView2Profile : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2Profile, IUnknown, "79110AD3-CD5D-4373-8BC3-C60658F17A5F")
  LUMERIK_COM_METHOD(3, get_ProfileName)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(4, get_IsInPrivateModeEnabled)(BOOL* value) = 0;
  LUMERIK_COM_METHOD(5, get_ProfilePath)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(6, get_DefaultDownloadFolderPath)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(7, put_DefaultDownloadFolderPath)(LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(8, get_PreferredColorScheme)(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) = 0;
  LUMERIK_COM_METHOD(9, put_PreferredColorScheme)(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) = 0;
  LUMERIK_COM_END(ICoreWebView2Profile, 10)
};

// ---------------------------------------------------------------------------------------------
// Event arguments and the objects reached through them.

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, IUnknown,
                        "453E667F-12C7-49D4-BE6D-DDBE7956F57A")
  LUMERIK_COM_METHOD(3, get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  LUMERIK_COM_METHOD(4, get_Response)(ICoreWebView2WebResourceResponse** response) = 0;
  LUMERIK_COM_METHOD(5, put_Response)(ICoreWebView2WebResourceResponse* response) = 0;
  LUMERIK_COM_METHOD(6, GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  LUMERIK_COM_METHOD(7, get_ResourceContext)(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
  LUMERIK_COM_END(ICoreWebView2WebResourceRequestedEventArgs, 8)
};

struct ICoreWebView2WebResourceRequestedEventArgs2 : ICoreWebView2WebResourceRequestedEventArgs {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs2,
                        ICoreWebView2WebResourceRequestedEventArgs,
                        "9C562C24-B219-4D7F-92F6-B187FBBADD56")
  LUMERIK_COM_METHOD(8, get_RequestedSourceKind)
  (COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* value) = 0;
  LUMERIK_COM_END(ICoreWebView2WebResourceRequestedEventArgs2, 9)
};

// get_Content gives null for a request without a body.
struct ICoreWebView2WebResourceRequest : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebResourceRequest, IUnknown,
                        "97055CD4-512C-4264-8B5F-E3F446CEA6A5")
  LUMERIK_COM_METHOD(3, get_Uri)(LPWSTR* uri) = 0;
  LUMERIK_COM_METHOD(4, put_Uri)(LPCWSTR uri) = 0;
  LUMERIK_COM_METHOD(5, get_Method)(LPWSTR* method) = 0;
  LUMERIK_COM_METHOD(6, put_Method)(LPCWSTR method) = 0;
  LUMERIK_COM_METHOD(7, get_Content)(IStream** content) = 0;
  LUMERIK_COM_METHOD(8, put_Content)(IStream* content) = 0;
  LUMERIK_COM_METHOD(9, get_Headers)(ICoreWebView2HttpRequestHeaders** headers) = 0;
  LUMERIK_COM_END(ICoreWebView2WebResourceRequest, 10)
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2HttpRequestHeaders, IUnknown,
                        "E86CAC0E-5523-465C-B536-8FB9FC8C8C60")
  LUMERIK_COM_METHOD(3, GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(4, GetHeaders)
  (LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  LUMERIK_COM_METHOD(5, Contains)(LPCWSTR name, BOOL* value) = 0;
  LUMERIK_COM_METHOD(6, SetHeader)(LPCWSTR name, LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(7, RemoveHeader)(LPCWSTR name) = 0;
  LUMERIK_COM_METHOD(8, GetIterator)(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  LUMERIK_COM_END(ICoreWebView2HttpRequestHeaders, 9)
};

struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2HttpHeadersCollectionIterator, IUnknown,
                        "0702FC30-F43B-47BB-AB52-A42CB552AD9F")
  LUMERIK_COM_METHOD(3, GetCurrentHeader)(LPWSTR* name, LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(4, get_HasCurrentHeader)(BOOL* has_current) = 0;
  LUMERIK_COM_METHOD(5, MoveNext)(BOOL* has_next) = 0;
  LUMERIK_COM_END(ICoreWebView2HttpHeadersCollectionIterator, 6)
};

struct ICoreWebView2WebResourceResponse : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebResourceResponse, IUnknown,
                        "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9")
  LUMERIK_COM_METHOD(3, get_Content)(IStream** content) = 0;
  LUMERIK_COM_METHOD(4, put_Content)(IStream* content) = 0;
  LUMERIK_COM_METHOD(5, get_Headers)(ICoreWebView2HttpResponseHeaders** headers) = 0;
  LUMERIK_COM_METHOD(6, get_StatusCode)(int* status_code) = 0;
  LUMERIK_COM_METHOD(7, put_StatusCode)(int status_code) = 0;
  LUMERIK_COM_METHOD(8, get_ReasonPhrase)(LPWSTR* reason_phrase) = 0;
  LUMERIK_COM_METHOD(9, put_ReasonPhrase)(LPCWSTR reason_phrase) = 0;
  LUMERIK_COM_END(ICoreWebView2WebResourceResponse, 10)
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2HttpResponseHeaders, IUnknown,
                        "03C5FF5A-9B45-4A88-881C-89A9F328619C")
  LUMERIK_COM_METHOD(3, AppendHeader)(LPCWSTR name, LPCWSTR value) = 0;
  LUMERIK_COM_METHOD(4, Contains)(LPCWSTR name, BOOL* value) = 0;
  LUMERIK_COM_METHOD(5, GetHeader)(LPCWSTR name, LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(6, GetHeaders)
  (LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  LUMERIK_COM_METHOD(7, GetIterator)(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  LUMERIK_COM_END(ICoreWebView2HttpResponseHeaders, 8)
};

struct ICoreWebView2Deferral : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2Deferral, IUnknown, "C10E7F7B-B585-46F0-A623-8BEFBF3E4EE0")
  LUMERIK_COM_METHOD(3, Complete)() = 0;
  LUMERIK_COM_END(ICoreWebView2Deferral, 4)
};

// TryGetWebMessageAsString answers E_INVALIDARG when the page posted something else than a
// string.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2WebMessageReceivedEventArgs, IUnknown,
                        "0F99A40C-E962-4207-9E92-E3D542EFF849")
  LUMERIK_COM_METHOD(3, get_Source)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(4, get_WebMessageAsJson)(LPWSTR* value) = 0;
  LUMERIK_COM_METHOD(5, TryGetWebMessageAsString)(LPWSTR* value) = 0;
  LUMERIK_COM_END(ICoreWebView2WebMessageReceivedEventArgs, 6)
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, IUnknown,
                        "34ACB11C-FC37-4418-9132-F9C21D1EAFB9")
  LUMERIK_COM_METHOD(3, get_Uri)(LPWSTR* uri) = 0;
  LUMERIK_COM_METHOD(4, put_NewWindow)(ICoreWebView2* new_window) = 0;
  LUMERIK_COM_METHOD(5, get_NewWindow)(ICoreWebView2** new_window) = 0;
  LUMERIK_COM_METHOD(6, put_Handled)(BOOL handled) = 0;
  LUMERIK_COM_METHOD(7, get_Handled)(BOOL* handled) = 0;
  LUMERIK_COM_METHOD(8, get_IsUserInitiated)(BOOL* is_user_initiated) = 0;
  LUMERIK_COM_METHOD(9, GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  LUMERIK_COM_METHOD(10, get_WindowFeatures)(ICoreWebView2WindowFeatures** value) = 0;
  LUMERIK_COM_END(ICoreWebView2NewWindowRequestedEventArgs, 11)
};

// Passed to the handler directly (no QueryInterface), so only the slots matter at run time.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventArgs, IUnknown,
                        "9F760F8A-FB79-42BE-9990-7B56900FA9C7")
  LUMERIK_COM_METHOD(3, get_KeyEventKind)(COREWEBVIEW2_KEY_EVENT_KIND* kind) = 0;
  LUMERIK_COM_METHOD(4, get_VirtualKey)(UINT* virtual_key) = 0;
  LUMERIK_COM_METHOD(5, get_KeyEventLParam)(INT* lparam) = 0;
  LUMERIK_COM_METHOD(6, get_PhysicalKeyStatus)(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) = 0;
  LUMERIK_COM_METHOD(7, get_Handled)(BOOL* handled) = 0;
  LUMERIK_COM_METHOD(8, put_Handled)(BOOL handled) = 0;
  LUMERIK_COM_END(ICoreWebView2AcceleratorKeyPressedEventArgs, 9)
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2NavigationStartingEventArgs, IUnknown,
                        "5B495469-E119-438A-9B18-7604F25F2E49")
  LUMERIK_COM_METHOD(3, get_Uri)(LPWSTR* uri) = 0;
  LUMERIK_COM_METHOD(4, get_IsUserInitiated)(BOOL* is_user_initiated) = 0;
  LUMERIK_COM_METHOD(5, get_IsRedirected)(BOOL* is_redirected) = 0;
  LUMERIK_COM_METHOD(6, get_RequestHeaders)(ICoreWebView2HttpRequestHeaders** request_headers) = 0;
  LUMERIK_COM_METHOD(7, get_Cancel)(BOOL* cancel) = 0;
  LUMERIK_COM_METHOD(8, put_Cancel)(BOOL cancel) = 0;
  LUMERIK_COM_METHOD(9, get_NavigationId)(UINT64* navigation_id) = 0;
  LUMERIK_COM_END(ICoreWebView2NavigationStartingEventArgs, 10)
};

struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  LUMERIK_COM_INTERFACE(ICoreWebView2DownloadStartingEventArgs, IUnknown,
                        "E99BBE21-43E9-4544-A732-282764EAFA60")
  LUMERIK_COM_METHOD(3, get_DownloadOperation)
  (ICoreWebView2DownloadOperation** download_operation) = 0;
  LUMERIK_COM_METHOD(4, get_Cancel)(BOOL* cancel) = 0;
  LUMERIK_COM_METHOD(5, put_Cancel)(BOOL cancel) = 0;
  LUMERIK_COM_METHOD(6, get_ResultFilePath)(LPWSTR* result_file_path) = 0;
  LUMERIK_COM_METHOD(7, put_ResultFilePath)(LPCWSTR result_file_path) = 0;
  LUMERIK_COM_METHOD(8, get_Handled)(BOOL* handled) = 0;
  LUMERIK_COM_METHOD(9, put_Handled)(BOOL handled) = 0;
  LUMERIK_COM_METHOD(10, GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  LUMERIK_COM_END(ICoreWebView2DownloadStartingEventArgs, 11)
};

LUMERIK_COM_CLASSES_END

// ---------------------------------------------------------------------------------------------
// The loader's exports (WebView2Loader.dll, undecorated names), as the loader of
// webview2_loader.h offers them too.

using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browser_executable_folder, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environment_created_handler);
using GetAvailableCoreWebView2BrowserVersionStringFunction =
    HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_executable_folder, LPWSTR* version_info);

}  // namespace lumerik::shell::win32
