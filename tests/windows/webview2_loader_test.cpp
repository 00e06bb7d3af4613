// The WebView2 loader under Wine, which has no WebView2: runtimes are registered in a registry
// of the test's own (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER redirected for this process
// only) and installed as copies of a stand-in client library, whose creation export records
// what the loader passed. What Wine cannot show is a real runtime behind that export.

#include "shell/win32/webview2_loader.h"

#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "shell/document_mark.h"
#include "shell/win32/event_loop.h"
#include "shell/win32/system.h"
#include "shell/win32/webview2_options.h"
#include "shell/win32/webview_host.h"
#include "tests/windows/fake_runtime/fake_client.h"
#include "tests/windows/fake_runtime/installed_runtime.h"
#include "tests/windows/fake_runtime/played_runtime.h"

namespace lumerik::shell::win32 {
namespace {

namespace fs = std::filesystem;

using lumerik::testing::set_string;
using lumerik::testing::stable_id;
using lumerik::testing::this_executable;

const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

class WebView2Loader : public lumerik::testing::InstalledRuntime {
 protected:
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

  // Without a data folder the runtime takes its default; null options get the arguments of the
  // override in options of their own.
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
  create(nullptr, nullptr, nullptr, &started);
  ASSERT_EQ(started, S_OK);
  EXPECT_STREQ(calls().user_data_folder, L"(null)");
  EXPECT_NE(calls().options, nullptr);
  EXPECT_STREQ(calls().browser_arguments, L"--lang=fr");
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
  const std::string before_key = "apply(post, webview, ['";
  const std::size_t at = mark_script.find(before_key);
  ASSERT_NE(at, std::string::npos) << mark_script;
  const std::string key = mark_script.substr(at + before_key.size(), 32);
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

  // A call of a new document that overtakes its announcement begins that document, whose
  // scripts then run where its mark is; the announcement that follows begins nothing. A late
  // call of the replaced document finds it gone.
  const std::string third(32, 'c');
  seen.clear();
  runtime.executed_scripts.clear();
  EXPECT_EQ(webview->document_marked(third), DocumentId{3});
  EXPECT_EQ(seen, std::vector<std::string>{"new document"});
  current_document(webview)->evaluate_script("first_reply()");
  pump();
  EXPECT_EQ(runtime.executed_scripts,
            std::vector<std::wstring>{to_wide(script_for_document(third, "first_reply()"))});
  runtime.post(to_wide(key + third));
  EXPECT_EQ(webview->document_marked(third), DocumentId{3});
  EXPECT_EQ(webview->document_marked(second), std::nullopt);
  EXPECT_EQ(seen, std::vector<std::string>{"new document"});
  // The second document, back from the back/forward cache, is current again.
  runtime.post(to_wide(key + second + "r"));
  EXPECT_EQ(webview->document(), DocumentId{4});
  EXPECT_EQ(webview->document_marked(second), DocumentId{4});
  EXPECT_EQ(webview->document_marked(third), std::nullopt);

  DestroyWindow(parent);
  pump();
}

TEST_F(WebView2Loader, MicrosoftsLoaderBesideTheProgramIsChosenWhenItLoads) {
  const fs::path tests = fs::path(this_executable()).parent_path();
  struct Case {
    const wchar_t* name;
    std::optional<fs::path> beside;  // what lies beside the program as WebView2Loader.dll
    bool microsoft;
  };
  const Case cases[] = {
      {L"alone", std::nullopt, false},
      {L"with-loader", tests / L"webview2-sdk" / L"WebView2Loader.dll", true},
      {L"with-another-dll", tests / L"EmbeddedBrowserWebView.dll", false},  // no loader exports
      {L"with-a-text", tests.parent_path() / L"CMakeCache.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.name));
    const fs::path folder = folder_ / L"choice" / c.name;
    fs::create_directories(folder);
    if (c.beside)
      fs::copy_file(*c.beside, folder / L"WebView2Loader.dll",
                    fs::copy_options::overwrite_existing);
    const RuntimeLoader chosen = choose_loader((folder / L"lumerik-studio.exe").wstring());
    if (c.microsoft) {
      EXPECT_EQ(fs::path(chosen.library), folder / L"WebView2Loader.dll");
      EXPECT_NE(chosen.version, &fallback_browser_version_string);
      EXPECT_NE(chosen.create, &fallback_create_environment);
    } else {
      EXPECT_EQ(chosen.library, L"");
      EXPECT_EQ(chosen.version, &fallback_browser_version_string);
      EXPECT_EQ(chosen.create, &fallback_create_environment);
    }
  }
  // The test program has no loader beside it, so its own loader is in use here.
  EXPECT_EQ(active_loader().library, L"");
}

// Microsoft's loader (the SDK's WebView2Loader.dll, which the build copies into a folder of the
// tests' own) and the host's own, over the same runtime layouts. Under Wine every process runs
// elevated, and there Microsoft's loader reads neither the environment's overrides nor the
// per-user policies (a user could otherwise point an elevated program at a library of their
// choosing); the host's loader reads both. Rows where the two differ say what each does.
struct LoaderOutcome {
  HRESULT version_result = E_FAIL;
  std::wstring version;
  HRESULT create_result = E_FAIL;
  std::wstring client;  // the runtime folder (relative to the row's) whose library was called
  int always_true = 0;
  int runtime_kind = -1;
  std::wstring user_data_folder;
  bool options_as_given = false;
  std::wstring browser_arguments;
  friend bool operator==(const LoaderOutcome&, const LoaderOutcome&) = default;
};

void PrintTo(const LoaderOutcome& o, std::ostream* out) {
  *out << "{version " << std::hex << o.version_result << " \"" << to_utf8(o.version)
       << "\", create " << o.create_result << std::dec << ", client \"" << to_utf8(o.client)
       << "\", flag " << o.always_true << ", kind " << o.runtime_kind << ", data \""
       << to_utf8(o.user_data_folder) << "\", options "
       << (o.options_as_given ? "as given" : "other") << ", arguments \""
       << to_utf8(o.browser_arguments) << "\"}";
}

struct LayoutValue {
  HKEY root;
  std::wstring key, name, value;  // "%F%" in the value stands for the row's folder
};

struct LayoutRow {
  const char* name;
  std::vector<std::wstring> runtimes = {};  // folders, under the row's, with a client library
  std::vector<LayoutValue> values = {};
  std::vector<std::pair<std::wstring, std::wstring>> environment = {};  // "%F%" as above
  const wchar_t* browser_folder = nullptr;                              // "%F%" as above
  bool null_arguments = false;  // no options and no user data folder
  struct Found {
    std::wstring version;  // empty: none found, with `error`
    std::wstring client;   // the runtime folder whose library is called
    HRESULT error = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  };
  Found found = {};                      // by Microsoft's loader, and by the host's unless...
  std::optional<Found> host_finds = {};  // ...it differs
};

const std::wstring machine_state =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + stable_id;
const std::wstring user_state = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + stable_id;
const std::wstring beta_id = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring policies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// A per-user runtime's version folder where the updater puts it.
std::wstring usual_folder(const wchar_t* version) {
  CoTaskMemString local;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, local.put());
  return std::wstring(local.view()) + L"\\Microsoft\\EdgeWebView\\Application\\" + version;
}

std::wstring replace_folder(std::wstring text, const fs::path& folder) {
  for (std::size_t at; (at = text.find(L"%F%")) != std::wstring::npos;)
    text.replace(at, 3, folder.wstring());
  return text;
}

class LoaderTable : public WebView2Loader, public ::testing::WithParamInterface<LayoutRow> {
 protected:
  static const RuntimeLoader& microsoft() {
    static const auto loader = load_microsoft_loader(
        (fs::path(this_executable()).parent_path() / L"webview2-sdk" / L"WebView2Loader.dll")
            .wstring());
    return *loader;
  }

  static HMODULE client_of(const fs::path& runtime) {
    return GetModuleHandleW(
        (runtime / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll").c_str());
  }

  LoaderOutcome run(const RuntimeLoader& loader, const LayoutRow& row, const fs::path& folder) {
    for (const auto& runtime : row.runtimes)
      if (HMODULE client = client_of(folder / runtime))
        reinterpret_cast<FakeClientResetFunction>(
            reinterpret_cast<void*>(GetProcAddress(client, "fake_client_reset")))();
    LoaderOutcome outcome;
    CoTaskMemString version;
    const std::wstring browser_folder =
        row.browser_folder ? replace_folder(row.browser_folder, folder) : L"";
    outcome.version_result =
        loader.version(row.browser_folder ? browser_folder.c_str() : nullptr, version.put());
    outcome.version = std::wstring(version.view());
    auto options = EnvironmentOptions::create();
    options->put_AdditionalBrowserArguments(L"--app");
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [](HRESULT, ICoreWebView2Environment*) {});
    outcome.create_result =
        loader.create(row.browser_folder ? browser_folder.c_str() : nullptr,
                      row.null_arguments ? nullptr : L"C:\\data",
                      row.null_arguments ? nullptr : options.get(), handler.get());
    for (const auto& runtime : row.runtimes) {
      HMODULE client = client_of(folder / runtime);
      if (!client) continue;
      const FakeClientCalls* record = reinterpret_cast<FakeClientCallsFunction>(
          reinterpret_cast<void*>(GetProcAddress(client, "fake_client_calls")))();
      if (record->calls == 0) continue;
      EXPECT_TRUE(outcome.client.empty()) << "two client libraries were called";
      outcome.client = runtime;
      outcome.always_true = record->always_true;
      outcome.runtime_kind = record->runtime_kind;
      outcome.user_data_folder = record->user_data_folder;
      outcome.options_as_given = record->options == (row.null_arguments ? nullptr : options.get());
      outcome.browser_arguments = record->browser_arguments;
    }
    return outcome;
  }
};

TEST_P(LoaderTable, MicrosoftsLoaderAndTheHostsOwnFindTheSameRuntime) {
  const LayoutRow& row = GetParam();
  const fs::path folder = folder_ / L"table" / row.name;
  // As on 64-bit Windows, the machine's registry has a 32-bit view (without it Wine reads the
  // 64-bit keys for it).
  HKEY view = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &view, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(view);
  for (const auto& runtime : row.runtimes) {
    const fs::path library = folder / runtime / L"EBWebView" / L"x64";
    fs::create_directories(library);
    fs::copy_file(fs::path(this_executable()).parent_path() / L"EmbeddedBrowserWebView.dll",
                  library / L"EmbeddedBrowserWebView.dll", fs::copy_options::overwrite_existing);
  }
  for (const auto& value : row.values)
    set_string(value.root, value.key, value.name, replace_folder(value.value, folder));
  for (const auto& [name, value] : row.environment)
    SetEnvironmentVariableW(name.c_str(), replace_folder(value, folder).c_str());

  const LoaderOutcome official = run(microsoft(), row, folder);
  const LoaderOutcome own =
      run({{}, fallback_browser_version_string, fallback_create_environment}, row, folder);
  for (const auto& [name, value] : row.environment) SetEnvironmentVariableW(name.c_str(), nullptr);

  auto expect = [&](const LoaderOutcome& outcome, const LayoutRow::Found& found,
                    const char* which) {
    SCOPED_TRACE(which);
    if (found.version.empty()) {
      EXPECT_EQ(outcome.version_result, found.error);
      EXPECT_EQ(outcome.create_result, found.error);
      EXPECT_EQ(outcome.client, L"");
      return;
    }
    EXPECT_EQ(outcome.version_result, S_OK);
    EXPECT_EQ(outcome.version, found.version);
    EXPECT_EQ(outcome.create_result, S_OK);
    EXPECT_EQ(outcome.client, found.client);
    EXPECT_EQ(outcome.always_true, 1);
  };
  expect(official, row.found, "Microsoft's loader");
  expect(own, row.host_finds.value_or(row.found), "the host's loader");
  if (!row.host_finds) {
    EXPECT_EQ(own, official);
  }
}

const std::vector<LayoutRow> layouts = {
    {.name = "NothingInstalled"},
    {.name = "PerMachine",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"}},
     .found = {L"131.0.2903.146", L"131.0.2903.146"}},
    {.name = "PerUser",
     .runtimes = {L"132.0.1.1"},
     .values = {{HKEY_CURRENT_USER, user_state, L"EBWebView", L"%F%\\132.0.1.1"}},
     .found = {L"132.0.1.1", L"132.0.1.1"}},
    {.name = "MachineBeforeUser",
     .runtimes = {L"131.0.2903.146", L"132.0.1.1"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"},
                {HKEY_CURRENT_USER, user_state, L"EBWebView", L"%F%\\132.0.1.1"}},
     .found = {L"131.0.2903.146", L"131.0.2903.146"}},
    {.name = "StaleMachineEntryThenUser",
     .runtimes = {L"132.0.1.1"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"},
                {HKEY_CURRENT_USER, user_state, L"EBWebView", L"%F%\\132.0.1.1"}},
     .found = {L"132.0.1.1", L"132.0.1.1"}},
    {.name = "StaleEntryOnly",
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"}}},
    {.name = "EmptyEntry",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L""}}},
    {.name = "OlderThanTheMinimum",
     .runtimes = {L"80.0.1.1"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\80.0.1.1"}}},
    {.name = "FolderNotNamedAfterAVersion",
     .runtimes = {L"current"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\current"}}},
    {.name = "ZeroRegisteredVersionBesideTheEntry",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"},
                {HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id, L"pv",
                 L"0.0.0.0"}},
     .found = {L"131.0.2903.146", L"131.0.2903.146"}},
    {.name = "BetaChannelOnly",
     .runtimes = {L"133.0.1.2"},
     .values = {{HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + beta_id,
                 L"EBWebView", L"%F%\\133.0.1.2"}},
     .found = {L"133.0.1.2 beta", L"133.0.1.2"}},
    {.name = "StableBeforeBeta",
     .runtimes = {L"131.0.2903.146", L"133.0.1.2"},
     .values = {{HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + beta_id,
                 L"EBWebView", L"%F%\\133.0.1.2"},
                {HKEY_CURRENT_USER, user_state, L"EBWebView", L"%F%\\131.0.2903.146"}},
     .found = {L"131.0.2903.146", L"131.0.2903.146"}},
    {.name = "PolicyLeastStableFirst",
     .runtimes = {L"131.0.2903.146", L"133.0.1.2"},
     .values = {{HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + beta_id,
                 L"EBWebView", L"%F%\\133.0.1.2"},
                {HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"},
                {HKEY_LOCAL_MACHINE, policies + L"ChannelSearchKind", L"*", L"1"}},
     .found = {L"133.0.1.2 beta", L"133.0.1.2"}},
    {.name = "PolicyBetaChannelOnly",
     .runtimes = {L"131.0.2903.146", L"133.0.1.2"},
     .values = {{HKEY_LOCAL_MACHINE,
                 L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + beta_id,
                 L"EBWebView", L"%F%\\133.0.1.2"},
                {HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"},
                {HKEY_LOCAL_MACHINE, policies + L"ReleaseChannels", L"*", L"1"}},
     .found = {L"133.0.1.2 beta", L"133.0.1.2"}},
    {.name = "FixedVersionFolder",
     .runtimes = {L"fixed"},
     .browser_folder = L"%F%\\fixed",
     .found = {L"130.0.2849.80", L"fixed"}},
    {.name = "FixedVersionFolderMissing", .browser_folder = L"%F%\\fixed"},
    {.name = "PolicyFolderForEveryProgram",
     .runtimes = {L"fixed"},
     .values = {{HKEY_LOCAL_MACHINE, policies + L"BrowserExecutableFolder", L"*", L"%F%\\fixed"}},
     .found = {L"130.0.2849.80", L"fixed"}},
    {.name = "PolicyDataFolder",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"},
                {HKEY_LOCAL_MACHINE, policies + L"UserDataFolder", L"windows_tests.exe",
                 L"D:\\policy"}},
     .found = {L"131.0.2903.146", L"131.0.2903.146"}},
    {.name = "NoOptionsNoDataFolder",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146"}},
     .null_arguments = true,
     .found = {L"131.0.2903.146", L"131.0.2903.146"}},
    // Microsoft's loader reads the updater's client state only; the host's also looks for the
    // registered version in the runtime's usual folder.
    {.name = "RegisteredVersionOnly",
     .runtimes = {usual_folder(L"131.0.2903.147")},
     .values = {{HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id,
                 L"pv", L"131.0.2903.147"}},
     .host_finds = LayoutRow::Found{L"131.0.2903.147", usual_folder(L"131.0.2903.147")}},
    // Microsoft's loader takes the version from the entry's last part, which a closing separator
    // leaves empty; the host's drops the separator first.
    {.name = "EntryEndsInASeparator",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, machine_state, L"EBWebView", L"%F%\\131.0.2903.146\\"}},
     .host_finds = LayoutRow::Found{L"131.0.2903.146", L"131.0.2903.146"}},
    // Microsoft's loader reads the machine's registrations in the 32-bit view only; the host's
    // reads the 64-bit keys too (where the updater of 32-bit Windows writes).
    {.name = "SixtyFourBitRegistryView",
     .runtimes = {L"131.0.2903.146"},
     .values = {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + stable_id,
                 L"EBWebView", L"%F%\\131.0.2903.146"}},
     .host_finds = LayoutRow::Found{L"131.0.2903.146", L"131.0.2903.146"}},
    // Overrides that a user can set, which Microsoft's loader leaves alone in an elevated process
    // (see above) and the host's reads.
    {.name = "FolderVariableWhileElevated",
     .runtimes = {L"fixed"},
     .environment = {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"%F%\\fixed"}},
     .host_finds = LayoutRow::Found{L"130.0.2849.80", L"fixed"}},
    {.name = "PerUserPolicyWhileElevated",
     .runtimes = {L"fixed"},
     .values = {{HKEY_CURRENT_USER, policies + L"BrowserExecutableFolder", L"*", L"%F%\\fixed"}},
     .host_finds = LayoutRow::Found{L"130.0.2849.80", L"fixed"}},
    // The host refuses a folder inside a browser installation itself, with the error that
    // Microsoft documents for it; Microsoft's loader leaves that to the runtime's library.
    {.name = "FolderInsideABrowserInstallation",
     .runtimes = {L"Microsoft\\Edge\\Application\\131.0.2903.146"},
     .browser_folder = L"%F%\\Microsoft\\Edge\\Application\\131.0.2903.146",
     .found = {L"130.0.2849.80", L"Microsoft\\Edge\\Application\\131.0.2903.146"},
     .host_finds = LayoutRow::Found{{}, {}, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LoaderTable, ::testing::ValuesIn(layouts),
                         [](const auto& row) { return std::string(row.param.name); });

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
