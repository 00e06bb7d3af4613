#pragma once
// Wine is not Windows. Tests check what Windows guarantees and say where Wine differs; this
// tells them which of the two they run on.

#include <windows.h>

namespace lumerik::testing {

inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace lumerik::testing
