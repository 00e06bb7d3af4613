#pragma once
// A WebView2 runtime installed for one test under Wine, which has none: HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER are redirected to keys of the test's own for this process only, and a runtime
// folder of the test's own holds a copy of the stand-in client library (fake_client.cpp), whose
// creation export records what the loader passed.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/webview2.h"
#include "tests/windows/fake_runtime/fake_client.h"

namespace lumerik::testing {

namespace fs = std::filesystem;

inline const std::wstring stable_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline std::wstring this_executable() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

inline void set_string(HKEY root, const std::wstring& key, const std::wstring& name,
                       const std::wstring& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

class InstalledRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    private_root_ = L"Software\\LumerikLoaderTest\\" + id;
    for (auto [predefined, name] :
         {std::pair{HKEY_LOCAL_MACHINE, L"\\machine"}, std::pair{HKEY_CURRENT_USER, L"\\user"}}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (private_root_ + name).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      overridden_.push_back(key);
    }
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, overridden_[0]), ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, overridden_[1]), ERROR_SUCCESS);

    folder_ = fs::temp_directory_path() / (L"lumerik-runtime-" + id);
    version_folder_ = folder_ / L"Application" / L"131.0.2903.146";
    fs::create_directories(version_folder_ / L"EBWebView" / L"x64");
    library_ = version_folder_ / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    // A copy that this process loaded already (tests run in one process) stays as it is.
    std::error_code error;
    fs::copy_file(fs::path(this_executable()).parent_path() / L"EmbeddedBrowserWebView.dll",
                  library_, fs::copy_options::overwrite_existing, error);
    ASSERT_TRUE(fs::exists(library_));
  }

  void TearDown() override {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    for (HKEY key : overridden_) RegCloseKey(key);
    // This process's own keys only: other test processes may be using theirs.
    RegDeleteTreeW(HKEY_CURRENT_USER, private_root_.c_str());
    for (const wchar_t* name : {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
                                L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"FAKE_WEBVIEW2_FAIL"})
      SetEnvironmentVariableW(name, nullptr);
    // The library stays loaded (the loader never unloads it), so the folder stays too; the
    // temporary folder of the Wine prefix is the test's own.
  }

  void register_machine_runtime() {
    set_string(HKEY_LOCAL_MACHINE,
               L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + stable_id,
               L"EBWebView", version_folder_.wstring());
  }

  const FakeClientCalls& calls() {
    HMODULE module = GetModuleHandleW(library_.c_str());
    EXPECT_NE(module, nullptr) << "the loader did not load the client library";
    static const FakeClientCalls none{};
    if (!module) return none;
    auto function = reinterpret_cast<FakeClientCallsFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "fake_client_calls")));
    return *function();
  }

  void reset_calls() {
    if (HMODULE module = GetModuleHandleW(library_.c_str()))
      reinterpret_cast<FakeClientResetFunction>(
          reinterpret_cast<void*>(GetProcAddress(module, "fake_client_reset")))();
  }

  std::wstring private_root_;
  std::vector<HKEY> overridden_;
  fs::path folder_, version_folder_, library_;
};

}  // namespace lumerik::testing
