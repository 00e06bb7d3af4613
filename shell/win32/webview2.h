#pragma once
// The WebView2 interfaces, from Microsoft's own header (WebView2.h of the Microsoft.Web.WebView2
// package, cmake/webview2_sdk.cmake), made usable with mingw-w64: the header's interfaces have
// their IIDs declared to __uuidof (webview2_uuids.h, made from the header at configure time),
// so ComPtr::query and ComObject (com.h) find them as they find the system's.
//
// Conventions of every method: HRESULT, __stdcall; LPWSTR results are CoTaskMemAlloc'ed and
// freed by the caller; interface results come AddRef'ed. Interfaces with a number suffix come
// from QueryInterface on the object and are missing on older runtimes.

#include <windows.h>
// Microsoft's header, from the package's include folder.
#include <WebView2.h>
// Made by cmake/webview2_sdk.cmake.
#include <webview2_uuids.h>

#include "shell/win32/com.h"

// remove_* methods take the token by value: mingw-w64's eventtoken.h (through
// cmake/webview2_compat/EventToken.h) must lay it out as Windows does.
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);

namespace lumerik::shell::win32 {

// The loader's exports (WebView2Loader.dll, undecorated names), as the header declares them;
// the loader of webview2_loader.h offers them too.
using CreateCoreWebView2EnvironmentWithOptionsFunction =
    decltype(&::CreateCoreWebView2EnvironmentWithOptions);
using GetAvailableCoreWebView2BrowserVersionStringFunction =
    decltype(&::GetAvailableCoreWebView2BrowserVersionString);

}  // namespace lumerik::shell::win32
