#pragma once
// What the stand-in for the WebView2 runtime's client library (EmbeddedBrowserWebView.dll)
// saw of its last environment creations, for the loader's tests.

#include <windows.h>

struct FakeClientCalls {
  int calls;
  BOOL always_true;
  int runtime_kind;
  wchar_t user_data_folder[512];
  IUnknown* options;
  wchar_t browser_arguments[512];
};

// Exported by the stand-in: its record, and a way to clear it.
using FakeClientCallsFunction = const FakeClientCalls*(__stdcall*)();
using FakeClientResetFunction = void(__stdcall*)();
// Hands the stand-in the environment that it answers with from now on (null: none).
using FakeClientAnswerWithFunction = void(__stdcall*)(IUnknown*);
