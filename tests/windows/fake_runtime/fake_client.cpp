// A stand-in for the WebView2 runtime's client library. Its creation export records what the
// loader passed and answers the completion handler at once: with S_OK, or with E_FAIL for the
// first call (FAKE_WEBVIEW2_FAIL=first) or every call (FAKE_WEBVIEW2_FAIL=all). With
// FAKE_WEBVIEW2_FAIL=never it keeps the handler and never answers, as a runtime that is slow to
// start (or stuck) does. A test that plays a runtime of its own hands its environment over with
// fake_client_answer_with, and the handler gets that instead of none.

#include "tests/windows/fake_runtime/fake_client.h"

#include <cwchar>

#include "shell/win32/webview2.h"

namespace {

FakeClientCalls record{};
ICoreWebView2Environment* answer = nullptr;

bool never_answer() {
  wchar_t mode[16]{};
  return GetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", mode, 16) != 0 &&
         std::wcscmp(mode, L"never") == 0;
}

bool fail_this_call() {
  wchar_t mode[16]{};
  if (GetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", mode, 16) == 0) return false;
  if (std::wcscmp(mode, L"all") == 0) return true;
  return std::wcscmp(mode, L"first") == 0 && record.calls == 1;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    BOOL always_true, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  ++record.calls;
  // Microsoft's loader passes a one-byte true here: the rest of the register is not set.
  record.always_true = always_true & 0xFF;
  record.runtime_kind = runtime_kind;
  std::wcsncpy(record.user_data_folder, user_data_folder ? user_data_folder : L"(null)", 511);
  record.options = options;
  record.browser_arguments[0] = L'\0';
  if (options) {
    ICoreWebView2EnvironmentOptions* typed = nullptr;
    if (SUCCEEDED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions),
                                          reinterpret_cast<void**>(&typed)))) {
      LPWSTR arguments = nullptr;
      if (SUCCEEDED(typed->get_AdditionalBrowserArguments(&arguments)) && arguments) {
        std::wcsncpy(record.browser_arguments, arguments, 511);
        CoTaskMemFree(arguments);
      }
      typed->Release();
    }
  }
  if (never_answer()) {
    handler->AddRef();  // held as a runtime holds it until it answers
    return S_OK;
  }
  const bool fail = fail_this_call();
  handler->Invoke(fail ? E_FAIL : S_OK, fail ? nullptr : answer);
  return S_OK;
}

extern "C" __declspec(dllexport) const FakeClientCalls* __stdcall fake_client_calls() {
  return &record;
}

extern "C" __declspec(dllexport) void __stdcall fake_client_answer_with(IUnknown* environment) {
  answer = static_cast<ICoreWebView2Environment*>(environment);
}

extern "C" __declspec(dllexport) void __stdcall fake_client_reset() {
  record = {};
}
