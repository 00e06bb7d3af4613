// The WebView2 loader under Wine, which has no WebView2: runtimes are registered in a registry
// of the test's own (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER redirected for this process
// only) and installed as copies of a stand-in client library, whose creation export records
// what the loader passed. What Wine cannot show is a real runtime behind that export.

#include "shell/win32/webview2_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/document_mark.h"
#include "shell/win32/event_loop.h"
#include "shell/win32/system.h"
#include "shell/win32/webview2_options.h"
#include "shell/win32/webview_host.h"
#include "tests/windows/fake_runtime/fake_client.h"
#include "tests/windows/fake_runtime/played_runtime.h"

namespace lumerik::shell::win32 {
namespace {

namespace fs = std::filesystem;

const std::wstring stable_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::wstring this_executable() {
  wchar_t path[MAX_PATH]{};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

void set_string(HKEY root, const std::wstring& key, const std::wstring& name,
                const std::wstring& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

class WebView2Loader : public ::testing::Test {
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

    folder_ = fs::temp_directory_path() / (L"lumerik-loader-" + id);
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
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\LumerikLoaderTest");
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

  // Creates an environment and returns the results that reached the handler.
  std::vector<HRESULT> create(PCWSTR browser_folder, PCWSTR user_data_folder,
                              ICoreWebView2EnvironmentOptions* options, HRESULT* started) {
    reset_calls();
    std::vector<HRESULT> results;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [&](HRESULT result, ICoreWebView2Environment*) { results.push_back(result); });
    *started =
        create_environment_with_options(browser_folder, user_data_folder, options, handler.get());
    return results;
  }

  std::wstring private_root_;
  std::vector<HKEY> overridden_;
  fs::path folder_, version_folder_, library_;
};

TEST_F(WebView2Loader, WithoutARuntimeNothingIsFound) {
  const auto version = installed_browser_version();
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error(), not_found);
  HRESULT started = S_OK;
  EXPECT_TRUE(create(nullptr, nullptr, nullptr, &started).empty());
  EXPECT_EQ(started, not_found);
}

TEST_F(WebView2Loader, InstalledRuntimeIsFoundAndCreatesThroughItsClientLibrary) {
  register_machine_runtime();
  EXPECT_EQ(installed_browser_version(), L"131.0.2903.146");

  auto options = EnvironmentOptions::create();
  options->put_AdditionalBrowserArguments(L"--disable-features=msWebOOUI");
  HRESULT started = E_FAIL;
  const auto results = create(nullptr, L"C:\\data\\lumerik", options.get(), &started);
  EXPECT_EQ(started, S_OK);
  EXPECT_EQ(results, std::vector<HRESULT>{S_OK});
  const FakeClientCalls& seen = calls();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.always_true, TRUE);
  EXPECT_EQ(seen.runtime_kind, 0);
  EXPECT_STREQ(seen.user_data_folder, L"C:\\data\\lumerik");
  EXPECT_EQ(seen.options, options.get());
  EXPECT_STREQ(seen.browser_arguments, L"--disable-features=msWebOOUI");
}

TEST_F(WebView2Loader, OverrideVariablesReplaceTheDataFolderAndAddArguments) {
  register_machine_runtime();
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\override");
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--lang=fr");
  auto options = EnvironmentOptions::create();
  options->put_AdditionalBrowserArguments(L"--a");
  HRESULT started = E_FAIL;
  create(nullptr, L"C:\\data", options.get(), &started);
  ASSERT_EQ(started, S_OK);
  EXPECT_STREQ(calls().user_data_folder, L"D:\\override");
  EXPECT_STREQ(calls().browser_arguments, L"--a --lang=fr");

  // Without a data folder the runtime's data goes beside the executable.
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
  create(nullptr, nullptr, nullptr, &started);
  ASSERT_EQ(started, S_OK);
  EXPECT_EQ(std::wstring(calls().user_data_folder), this_executable() + L".WebView2");
  EXPECT_NE(calls().options, nullptr) << "null options are replaced by default ones";
}

TEST_F(WebView2Loader, FixedVersionFolderFromTheVariableOrFromPolicy) {
  // No installed runtime at all: the named folder is used as it is.
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", version_folder_.c_str());
  EXPECT_EQ(installed_browser_version(), L"130.0.2849.80");  // the library's ProductVersion
  HRESULT started = E_FAIL;
  EXPECT_EQ(create(nullptr, L"C:\\data", nullptr, &started), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(calls().runtime_kind, 1);

  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  ASSERT_FALSE(installed_browser_version());
  set_string(HKEY_CURRENT_USER,
             L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder",
             fs::path(this_executable()).filename().wstring(), version_folder_.wstring());
  EXPECT_EQ(installed_browser_version(), L"130.0.2849.80");

  // A folder inside a browser installation is refused.
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                          L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\131.0.2903.146");
  const auto refused = installed_browser_version();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST_F(WebView2Loader, AFailedFirstAttemptIsTriedOnceMore) {
  register_machine_runtime();
  HRESULT started = E_FAIL;
  SetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", L"first");
  EXPECT_EQ(create(nullptr, L"C:\\data", nullptr, &started), std::vector<HRESULT>{S_OK});
  EXPECT_EQ(calls().calls, 2);

  SetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", L"all");
  EXPECT_EQ(create(nullptr, L"C:\\data", nullptr, &started), std::vector<HRESULT>{E_FAIL});
  EXPECT_EQ(calls().calls, 2);
}

TEST_F(WebView2Loader, WebViewCreationStartsTheEnvironmentWithItsDataFolderAndArguments) {
  // The stand-in answers without an environment, so creation stops right after this step; what
  // it was handed is what a real runtime would get.
  register_machine_runtime();
  Win32EventLoop loop;  // checks for the runtime now
  ASSERT_TRUE(loop.webview2_runtime_found());
  const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const fs::path data = folder_ / L"data" / L"nested";
  WebViewSettings settings;
  settings.label = "main";
  settings.url = "http://localhost:1420/";
  settings.data_directory = data.string();

  WebViewHost host;
  host.parent = parent;
  host.window_label = "main";

  reset_calls();
  auto made = create_webview(loop, host, settings);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "failed to create webview: WebView2 error: 0x80004003");
  const FakeClientCalls& seen = calls();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.runtime_kind, 0);
  EXPECT_EQ(fs::path(seen.user_data_folder), data);
  EXPECT_TRUE(fs::is_directory(data)) << "the data folder is created with its parents";
  EXPECT_STREQ(seen.browser_arguments,
               L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
               L"--autoplay-policy=no-user-gesture-required");
  // The container window goes with the failed web view.
  EXPECT_EQ(FindWindowExW(parent, nullptr, L"HOST_WEBVIEW", nullptr), nullptr);

  // A failing creation gives the runtime's result (after the loader's one retry).
  SetEnvironmentVariableW(L"FAKE_WEBVIEW2_FAIL", L"all");
  made = create_webview(loop, host, settings);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "failed to create webview: WebView2 error: 0x80004005");
  DestroyWindow(parent);
}

TEST_F(WebView2Loader, ADataFolderThatCannotBeMadeFailsWithTheSystemsErrorBeforeTheRuntimeStarts) {
  register_machine_runtime();
  Win32EventLoop loop;
  ASSERT_TRUE(loop.webview2_runtime_found());
  const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  // A file where the folder, or one of the folders above it, has to be.
  const fs::path blocker = folder_ / L"blocker";
  fs::create_directories(folder_);
  HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  WebViewHost host;
  host.parent = parent;
  host.window_label = "main";
  for (const fs::path& data : {blocker, blocker / L"nested"}) {
    WebViewSettings settings;
    settings.label = "main";
    settings.url = "http://localhost:1420/";
    settings.data_directory = data.string();
    reset_calls();
    auto made = create_webview(loop, host, settings);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), system_error_text(ERROR_ALREADY_EXISTS)) << data;
    if (GetModuleHandleW(library_.c_str())) {  // loaded by an earlier test of this process
      EXPECT_EQ(calls().calls, 0) << "the runtime is not started without its data folder";
    }
  }
  DestroyWindow(parent);
}

TEST_F(WebView2Loader, EachNewTopLevelDocumentAnnouncesItselfAndNoScriptOfAnOldOneRunsInIt) {
  register_machine_runtime();
  Win32EventLoop loop;
  ASSERT_TRUE(loop.webview2_runtime_found());
  // The loader finds this very library again, which then answers with the played runtime.
  const HMODULE client = LoadLibraryW(library_.c_str());
  ASSERT_NE(client, nullptr);
  const auto answer_with = reinterpret_cast<FakeClientAnswerWithFunction>(
      reinterpret_cast<void*>(GetProcAddress(client, "fake_client_answer_with")));
  lumerik::testing::PlayedRuntime runtime;
  answer_with(reinterpret_cast<IUnknown*>(runtime.environment()));
  const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);

  std::vector<std::string> seen;  // new documents and posted messages, in order
  bool allow_navigation = true;
  WebViewSettings settings;
  settings.label = "main";
  settings.url = "http://localhost:1420/";
  settings.data_directory = (folder_ / L"data").string();
  settings.drag_drop = false;
  settings.init_scripts = {{"page()", false}};
  settings.handlers.posted_message = [&](const std::string&, std::string text) {
    seen.push_back(std::move(text));
  };
  settings.handlers.new_document = [&] { seen.emplace_back("new document"); };
  settings.handlers.navigation = [&](const std::string&) { return allow_navigation; };
  WebViewHost host;
  host.parent = parent;
  host.window_label = "main";
  auto made = create_webview(loop, host, settings);
  answer_with(nullptr);
  ASSERT_TRUE(made) << made.error();
  const WebViewPtr webview = *made;
  auto pump = [] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  };

  // The document mark comes before every other script, with a key of this web view.
  ASSERT_EQ(runtime.creation_scripts.size(), 2u);
  EXPECT_EQ(runtime.creation_scripts[1], L"page()");
  const std::string mark_script = to_utf8(runtime.creation_scripts[0]);
  const std::size_t at = mark_script.find("postMessage('");
  ASSERT_NE(at, std::string::npos) << mark_script;
  const std::string key = mark_script.substr(at + 13, 32);
  EXPECT_EQ(mark_script, document_mark_script(key));
  const std::string first(32, 'a'), second(32, 'b');

  // Navigations that start, proceed or not, are no new document; nor is a message that only
  // looks like an announcement.
  runtime.start_navigation(L"http://localhost:1420/next");
  allow_navigation = false;
  runtime.start_navigation(L"http://localhost:1420/refused");
  EXPECT_TRUE(runtime.navigation_cancelled);
  const std::string forged = std::string(32, '0') + first;
  runtime.post(to_wide(forged));
  runtime.post(L"{\"cmd\":\"before\"}");
  EXPECT_EQ(webview->document(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{forged, R"({"cmd":"before"})"}));

  // Before any announcement, a script bound to the document runs only where no mark is.
  const WebViewPtr unmarked = current_document(webview);
  unmarked->evaluate_script("early()");
  pump();
  EXPECT_EQ(runtime.executed_scripts,
            std::vector<std::wstring>{to_wide(script_for_document(std::nullopt, "early()"))});

  // The announcement: the hook runs at once, before the next message of the new document, and
  // the announcement itself goes no further.
  seen.clear();
  runtime.post(to_wide(key + first));
  runtime.post(L"{\"cmd\":\"after\"}");
  EXPECT_EQ(seen, (std::vector<std::string>{"new document", R"({"cmd":"after"})"}));
  EXPECT_EQ(webview->document(), 1u);

  // A script of the old document is dropped; one of the new document runs where its mark is;
  // one for whichever document is current runs as it is.
  runtime.executed_scripts.clear();
  const WebViewPtr marked = current_document(webview);
  unmarked->evaluate_script("old()");
  marked->evaluate_script("reply()");
  webview->evaluate_script("any()");
  pump();
  EXPECT_EQ(runtime.executed_scripts,
            (std::vector<std::wstring>{to_wide(script_for_document(first, "reply()")), L"any()"}));

  // A script queued for a document that is gone by the time it would run never runs.
  runtime.executed_scripts.clear();
  marked->evaluate_script("late()");
  runtime.post(to_wide(key + second));
  pump();
  EXPECT_EQ(runtime.executed_scripts, std::vector<std::wstring>{});
  EXPECT_EQ(webview->document(), 2u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "new document"), 2);

  DestroyWindow(parent);
  pump();
}

TEST(WebViewHost, BrowserArgumentsCarryTheProxyOrTheConfiguredOnes) {
  WebViewSettings settings;
  const std::wstring defaults =
      L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      L"--autoplay-policy=no-user-gesture-required";
  settings.proxy_url = "socks5://127.0.0.1:9050/";
  EXPECT_EQ(browser_arguments(settings), defaults + L" --proxy-server=socks5://127.0.0.1:9050");
  settings.proxy_url = "http://proxy.example:8080";
  EXPECT_EQ(browser_arguments(settings), defaults + L" --proxy-server=http://proxy.example:8080");
  settings.proxy_url = "ftp://proxy.example:21";
  EXPECT_EQ(browser_arguments(settings), defaults);
  settings.additional_browser_args = "--lang=fr";
  EXPECT_EQ(browser_arguments(settings), L"--lang=fr");
}

}  // namespace
}  // namespace lumerik::shell::win32
