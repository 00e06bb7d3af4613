/*
 * Tests how the WebView2 runtime is located on Windows, against a fake machine. Environment
 * variables, registry values, known folders, file existence and file product versions are all
 * served from maps through the DiscoverySystem callbacks. A lookup first reads loader overrides
 * from the environment and from policy registry values, and lets them adjust the channel search.
 * It then checks a fixed-version folder, or the updater registrations channel by channel, for a
 * runtime whose client library exists and whose version is at least the minimum. Smaller tests pin
 * down version parsing, channel masks and order, policy value names, registration places and the
 * Windows path helpers.
 */
#include "shell/windows_rules/runtime_discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lumerik::shell {
namespace {

using Base = RuntimeRegistration::Base;

// Per-channel identifiers that the discovery appends to the updater's Clients and ClientState
// keys; the tests treat them only as text.
const std::wstring stable_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring beta_id = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring canary_id = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// A machine as the discovery sees it.
struct FakeSystem {
  std::map<std::wstring, std::wstring> environment;
  // Keyed by root, key path and value name, matching the RegistryValue triple the discovery asks
  // for.
  std::map<std::tuple<RegistryRoot, std::wstring, std::wstring>, std::wstring> registry;
  // Paths that exist; only the client library paths are ever checked here.
  std::set<std::wstring> files;
  // Product versions read from a library file; these matter only for fixed-version folders.
  std::map<std::wstring, std::wstring> product_versions;
  std::wstring program_files_x86 = L"C:\\Program Files (x86)";
  std::wstring local_app_data = L"C:\\Users\\ada\\AppData\\Local";

  void set(RegistryRoot root, std::wstring key, std::wstring name, std::wstring value) {
    registry[{root, std::move(key), std::move(name)}] = std::move(value);
  }
  // A runtime registered by the updater with its version folder, installed with its library.
  void install(RegistryRoot root, std::wstring_view software, const std::wstring& id,
               const std::wstring& folder) {
    set(root, std::wstring(software) + L"\\Microsoft\\EdgeUpdate\\ClientState\\" + id, L"EBWebView",
        folder);
    std::wstring_view installed = folder;
    // A trailing separator is removed so the library path has a single backslash. For example,
    // machine + "\\" becomes machine + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll".
    if (installed.ends_with(L'\\')) installed.remove_suffix(1);
    files.insert(std::wstring(installed) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }

  DiscoverySystem system() const {
    // The callbacks follow DiscoverySystem's field order: environment lookup, registry lookup,
    // known folder, file existence and product version. After them comes the executable's path,
    // whose folder anchors relative fixed-version folders.
    return {
        [this](std::wstring_view name) -> std::optional<std::wstring> {
          auto it = environment.find(std::wstring(name));
          // An empty variable counts as unset, which the test of overrides relies on.
          if (it == environment.end() || it->second.empty()) return std::nullopt;
          return it->second;
        },
        [this](const RegistryValue& value) -> std::optional<std::wstring> {
          auto it = registry.find({value.root, value.key, value.name});
          if (it == registry.end()) return std::nullopt;
          return it->second;
        },
        [this](Base base) -> std::optional<std::wstring> {
          // Every base other than program_files_x86, none included, maps to the local application
          // data folder.
          return base == Base::program_files_x86 ? program_files_x86 : local_app_data;
        },
        [this](const std::wstring& path) { return files.contains(path); },
        [this](const std::wstring& path) -> std::optional<std::wstring> {
          auto it = product_versions.find(path);
          if (it == product_versions.end()) return std::nullopt;
          return it->second;
        },
        L"C:\\Apps\\Lumerik\\lumerik-studio.exe",
        L"",
    };
  }

  // The overrides are read first because both the channel search and find_runtime depend on them.
  std::expected<RuntimeLocation, DiscoveryError> find(std::wstring_view folder = L"",
                                                      ChannelSearch search = {}) const {
    const DiscoverySystem s = system();
    const LoaderOverrides overrides = read_loader_overrides(s);
    return find_runtime(folder, apply_overrides(search, overrides), overrides, s);
  }
};

// Turns a result into an optional error, so EXPECT_EQ can compare it with a DiscoveryError
// directly. Success gives nullopt.
std::optional<DiscoveryError> error_of(
    const std::expected<RuntimeLocation, DiscoveryError>& found) {
  if (found) return std::nullopt;
  return found.error();
}

TEST(WebView2Discovery, BrowserVersionsParseStrictlyAndCompareNumerically) {
  const auto v = parse_browser_version(L"131.0.2903.146");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_wstring(*v), L"131.0.2903.146");
  // The comparison is by number, part by part: 146 > 99 in the last part, although "146" < "99" as
  // text.
  EXPECT_GT(*v, *parse_browser_version(L"131.0.2903.99"));
  EXPECT_LT(*v, *parse_browser_version(L"132.0.0.0"));
  EXPECT_LT(*parse_browser_version(L"86.0.615.999"), minimum_runtime_version);
  // A version needs exactly four dot-separated decimal parts, each fitting in 32 bits, with no
  // sign, empty part or trailing text.
  for (const wchar_t* bad : {L"", L"1.2.3", L"1.2.3.4.5", L"1..2.3", L"a.b.c.d", L"1.2.3.4 beta",
                             L"4294967296.0.0.0", L"-1.0.0.0", L"1.2.3.4."})
    EXPECT_FALSE(parse_browser_version(bad)) << bad;
  EXPECT_TRUE(parse_browser_version(L"4294967295.0.0.0"));

  EXPECT_TRUE(is_registered_version(L"131.0.2903.146"));
  EXPECT_FALSE(is_registered_version(L""));
  EXPECT_FALSE(is_registered_version(L"0.0.0.0"));
}

TEST(WebView2Discovery, ChannelSetsAndSearchOrder) {
  struct Case {
    const wchar_t* text;
    ReleaseChannelMask mask;
  };
  // Bits 0 to 3 stand for stable, beta, dev and canary, and spaces around entries are allowed.
  // Entries that are not 0 to 3, such as "x" or "7", select the stable bit, so "x,3" gives 0b1001.
  // Empty text also gives stable only.
  for (const Case& c :
       {Case{L"0,2", 0b0101}, Case{L"3", 0b1000}, Case{L" 1 , 2 ", 0b0110}, Case{L"7", 0b0001},
        Case{L"", 0b0001}, Case{L"x,3", 0b1001}, Case{L"0,1,2,3", 0b1111}})
    EXPECT_EQ(parse_release_channels(c.text), c.mask) << c.text;

  using enum ReleaseChannel;
  // A default search covers all four channels from most to least stable; least_stable_first
  // reverses that order.
  EXPECT_EQ(channel_search_order({}), (std::vector{stable, beta, dev, canary}));
  EXPECT_EQ(channel_search_order({all_release_channels, true}),
            (std::vector{canary, dev, beta, stable}));
  // 0b1010 holds the beta and canary bits, searched least stable first.
  EXPECT_EQ(channel_search_order({0b1010, true}), (std::vector{canary, beta}));
  EXPECT_EQ(channel_search_order({0, false}), (std::vector<ReleaseChannel>{}));
}

TEST(WebView2Discovery, PolicyValuesMachineFirstThenUserWithoutWildcardDataFolder) {
  const std::wstring key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\ReleaseChannels";
  using enum RegistryRoot;
  // Machine values come before user values. Within each root the order is the application id, then
  // the executable name, then the "*" wildcard.
  EXPECT_EQ(policy_values(L"ReleaseChannels", L"Quill.Studio", L"lumerik-studio.exe"),
            (std::vector<RegistryValue>{{local_machine, key, L"Quill.Studio"},
                                        {local_machine, key, L"lumerik-studio.exe"},
                                        {local_machine, key, L"*"},
                                        {current_user, key, L"Quill.Studio"},
                                        {current_user, key, L"lumerik-studio.exe"},
                                        {current_user, key, L"*"}}));
  const std::wstring data_key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\UserDataFolder";
  // An empty application id adds no entry, and UserDataFolder gets no "*" wildcard.
  EXPECT_EQ(policy_values(L"UserDataFolder", L"", L"lumerik-studio.exe"),
            (std::vector<RegistryValue>{{local_machine, data_key, L"lumerik-studio.exe"},
                                        {current_user, data_key, L"lumerik-studio.exe"}}));
}

TEST(WebView2Discovery, RegistrationsAreMachineWideBeforePerUser) {
  // The stable channel has three places: machine-wide under WOW6432Node, machine-wide without it,
  // and per user. Each place has a version value "pv" under Clients and a folder value "EBWebView"
  // under ClientState.
  const auto places = runtime_registrations(ReleaseChannel::stable);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].version.key,
            L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id);
  EXPECT_EQ(places[0].version.name, L"pv");
  EXPECT_EQ(places[0].version_folder.key,
            L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + stable_id);
  EXPECT_EQ(places[0].version_folder.name, L"EBWebView");
  EXPECT_EQ(places[1].version.key, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id);
  EXPECT_EQ(places[2].version.root, RegistryRoot::current_user);
  EXPECT_EQ(places[2].version.key, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id);
  EXPECT_EQ(places[2].base, Base::local_app_data);
  // Beta's first place has no base folder.
  EXPECT_EQ(runtime_registrations(ReleaseChannel::beta)[0].base, Base::none);
}

TEST(WebView2Discovery, OverridesComeFromTheEnvironmentThenPolicy) {
  FakeSystem fake;
  const std::wstring policy = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
  fake.environment[L"WEBVIEW2_USER_DATA_FOLDER"] = L"D:\\data";
  fake.set(RegistryRoot::current_user, policy + L"UserDataFolder", L"lumerik-studio.exe",
           L"E:\\ignored");
  fake.set(RegistryRoot::current_user, policy + L"ReleaseChannels", L"lumerik-studio.exe", L"1");
  fake.set(RegistryRoot::local_machine, policy + L"ReleaseChannels", L"*", L"3");
  fake.environment[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = L"";  // empty counts as unset
  fake.set(RegistryRoot::local_machine, policy + L"AdditionalBrowserArguments", L"*", L"--lang=fr");
  fake.environment[L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = L"1";

  const LoaderOverrides overrides = read_loader_overrides(fake.system());
  // The environment variable wins over the user's policy value for the data folder.
  EXPECT_EQ(overrides.user_data_folder, L"D:\\data");
  // The machine's "*" value is reached before the user's value for the executable name, because
  // every machine value is asked first.
  EXPECT_EQ(overrides.release_channels, L"3");  // the machine's policy comes first
  // The variable is empty, so it counts as unset and the machine policy supplies the arguments.
  EXPECT_EQ(overrides.additional_browser_arguments, L"--lang=fr");
  EXPECT_FALSE(overrides.browser_executable_folder);
  EXPECT_FALSE(overrides.channel_search_kind);
  EXPECT_EQ(overrides.release_channel_preference, L"1");

  // The override replaces the application's own folder. Without an override, the application's
  // value is kept as given, even when it is empty.
  EXPECT_EQ(user_data_folder(L"C:\\mine", overrides), L"D:\\data");
  EXPECT_EQ(user_data_folder(std::nullopt, overrides), L"D:\\data");
  EXPECT_EQ(user_data_folder(L"C:\\mine", {}), L"C:\\mine");
  EXPECT_EQ(user_data_folder(L"", {}), L"");
  EXPECT_EQ(user_data_folder(std::nullopt, {}), std::nullopt) << "the runtime's default";
  // Override arguments are appended after the application's, with a separating space only when
  // both are present.
  EXPECT_EQ(browser_arguments(L"--a --b", overrides), L"--a --b --lang=fr");
  EXPECT_EQ(browser_arguments(L"", overrides), L"--lang=fr");
  EXPECT_EQ(browser_arguments(L"--a", {}), L"--a");
}

TEST(WebView2Discovery, SearchKindOverridesTheOlderPreference) {
  struct Case {
    std::optional<std::wstring> kind, preference, channels;
    bool app_least_stable;
    ChannelSearch expected;
  };
  // kind "1" searches least stable first, and kind "0" takes precedence over a preference of "1".
  // A preference of "1" alone also reverses the order. The unknown kind "9" leaves the
  // application's choice in place. release_channels "3" narrows the mask to canary alone (0x8).
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false, {0xF, false}},
      {L"1", std::nullopt, std::nullopt, false, {0xF, true}},
      {L"0", L"1", std::nullopt, true, {0xF, false}},
      {std::nullopt, L"1", std::nullopt, false, {0xF, true}},
      {L"9", std::nullopt, std::nullopt, true, {0xF, true}},  // unknown: the application's
      {std::nullopt, std::nullopt, L"3", false, {0x8, false}},
  };
  for (const Case& c : cases) {
    LoaderOverrides overrides;
    overrides.channel_search_kind = c.kind;
    overrides.release_channel_preference = c.preference;
    overrides.release_channels = c.channels;
    const ChannelSearch got = apply_overrides({0xF, c.app_least_stable}, overrides);
    EXPECT_EQ(got.channels, c.expected.channels);
    EXPECT_EQ(got.least_stable_first, c.expected.least_stable_first);
  }
}

TEST(WebView2Discovery, FindsTheMachineWideRuntimeFirst) {
  FakeSystem fake;
  const std::wstring machine =
      L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146";
  const std::wstring user =
      L"C:\\Users\\ada\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\140.0.1.2";
  // The per-user runtime is newer, but the machine-wide registration is searched first.
  fake.install(RegistryRoot::current_user, L"Software", stable_id, user);
  // This folder value ends in a separator; the version and library path are still taken from the
  // folder without it.
  fake.install(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", stable_id, machine + L"\\");
  const auto found = fake.find();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->client_library, machine + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  // The version is the folder's last component.
  EXPECT_EQ(found->version, L"131.0.2903.146");
  EXPECT_FALSE(found->fixed_version);

  // Without its library the machine-wide registration is passed over.
  fake.files.erase(machine + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  ASSERT_TRUE(fake.find());
  EXPECT_EQ(fake.find()->version, L"140.0.1.2");
}

TEST(WebView2Discovery, AVersionOnlyRegistrationPointsIntoTheUsualFolder) {
  // A machine-wide "0.0.0.0" left behind, the real runtime installed for the user.
  FakeSystem fake;
  fake.set(RegistryRoot::local_machine,
           L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id, L"pv",
           L"0.0.0.0");
  fake.files.insert(
      L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\0.0.0.0\\EBWebView\\x64\\"
      L"EmbeddedBrowserWebView.dll");
  // With only "pv" set, the runtime is looked for under the local application data base, in the
  // usual Application folder named by the version.
  fake.set(RegistryRoot::current_user, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id,
           L"pv", L"139.0.3405.86");
  const std::wstring library =
      L"C:\\Users\\ada\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\139.0.3405.86\\"
      L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  // Nothing is found until the per-user library exists.
  EXPECT_EQ(error_of(fake.find()), DiscoveryError::not_found);
  fake.files.insert(library);
  ASSERT_TRUE(fake.find());
  EXPECT_EQ(fake.find()->client_library, library);
}

// A version folder value that is there but of no use does not hide the runtime that the same
// registration's version ("pv") points to in the usual folder.
TEST(WebView2Discovery, AnUnusableFolderValueFallsBackToTheRegisteredVersion) {
  const std::wstring state =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\" + stable_id;
  const std::wstring clients =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + stable_id;
  const std::wstring usual =
      L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\139.0.3405.86";
  const std::wstring library = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  struct Case {
    const char* what;
    std::wstring folder_value;
    bool folder_has_library;
  };
  // Each folder value is unusable for a different reason. It may be empty; name a folder that no
  // longer holds a library; lack a version as its last component (so a library there is still
  // ignored); name a versioned folder without a library; or consist only of separators.
  const Case cases[] = {
      {"empty", L"", false},
      {"stale: an older version that is gone",
       L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.1.0", false},
      {"no version component", L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application",
       true},
      {"no client library", L"C:\\Runtime\\140.0.1.2", false},
      {"only separators", L"\\\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem fake;
    fake.set(RegistryRoot::local_machine, state, L"EBWebView", c.folder_value);
    if (c.folder_has_library) fake.files.insert(c.folder_value + library);
    fake.set(RegistryRoot::local_machine, clients, L"pv", L"139.0.3405.86");
    // Before the library is placed in the usual folder, the fallback finds nothing either.
    EXPECT_EQ(error_of(fake.find()), DiscoveryError::not_found);  // nothing installed yet
    fake.files.insert(usual + library);
    const auto found = fake.find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->client_library, usual + library);
    EXPECT_EQ(found->version, L"139.0.3405.86");
  }
  // A usable folder value still comes first.
  FakeSystem fake;
  fake.install(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", stable_id,
               L"C:\\Runtime\\140.0.1.2");
  fake.set(RegistryRoot::local_machine, clients, L"pv", L"139.0.3405.86");
  fake.files.insert(usual + library);
  // A folder value that is usable (version 140, library present) takes precedence over the
  // registered version 139.
  EXPECT_EQ(fake.find()->version, L"140.0.1.2");
}

TEST(WebView2Discovery, PreviewChannelsFollowTheChannelSearch) {
  FakeSystem fake;
  fake.install(RegistryRoot::current_user, L"Software", beta_id,
               L"C:\\Users\\ada\\AppData\\Local\\Microsoft\\Edge Beta\\Application\\141.0.1.0");
  ASSERT_TRUE(fake.find());
  // Runtimes from preview channels report their version with the channel name appended.
  EXPECT_EQ(fake.find()->version, L"141.0.1.0 beta");
  // A mask holding only the stable bit skips the beta install.
  EXPECT_FALSE(fake.find(L"", {0b0001, false}));  // the stable runtime only

  fake.install(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", stable_id,
               L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146");
  fake.install(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", canary_id,
               L"C:\\Edge SxS\\Application\\143.0.9.0");
  // The default search goes from most to least stable, so stable wins once it is installed.
  EXPECT_EQ(fake.find()->version, L"131.0.2903.146");
  EXPECT_EQ(fake.find(L"", {all_release_channels, true})->version, L"143.0.9.0 canary");
  fake.environment[L"WEBVIEW2_CHANNEL_SEARCH_KIND"] = L"1";
  // Search kind "1" in the environment reverses the order to least stable first, which overrides
  // the default search passed by find().
  EXPECT_EQ(fake.find()->version, L"143.0.9.0 canary");
  fake.environment[L"WEBVIEW2_RELEASE_CHANNELS"] = L"1,0";
  // Restricting the channels to beta and stable, still least stable first, makes beta the first
  // match.
  EXPECT_EQ(fake.find()->version, L"141.0.1.0 beta");
}

TEST(WebView2Discovery, RuntimesOlderThanTheMinimumArePassedOver) {
  FakeSystem fake;
  fake.install(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", stable_id,
               L"C:\\old\\86.0.615.0");
  fake.install(RegistryRoot::current_user, L"Software", stable_id, L"C:\\bad\\not-a-version");
  // The first runtime is below the minimum and the second folder's name is not a version, so both
  // are passed over.
  EXPECT_FALSE(fake.find());
  // The registration without WOW6432Node is searched next and meets the minimum.
  fake.install(RegistryRoot::local_machine, L"SOFTWARE", stable_id, L"C:\\ok\\86.0.616.0");
  EXPECT_EQ(fake.find()->version, L"86.0.616.0");
}

TEST(WebView2Discovery, FixedVersionFolders) {
  FakeSystem fake;
  fake.install(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", stable_id,
               L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.146");
  const std::wstring relative =
      L"C:\\Apps\\Lumerik\\runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  fake.files.insert(relative);
  // A fixed-version folder takes its version from the library's product version, not from a folder
  // name.
  fake.product_versions[relative] = L"130.0.2849.80";

  // A relative folder lies beside the executable; a named folder never falls back.
  auto found = fake.find(L"runtime");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->fixed_version);
  EXPECT_EQ(found->client_library, relative);
  EXPECT_EQ(found->version, L"130.0.2849.80");
  EXPECT_EQ(error_of(fake.find(L"D:\\missing")), DiscoveryError::not_found);

  // The variable replaces the application's folder.
  fake.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\fixed\\";
  fake.files.insert(L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  // The application asks for "runtime", but the environment folder is searched instead. The
  // folder's trailing separator does not double the backslash in the library path.
  EXPECT_EQ(fake.find(L"runtime")->client_library,
            L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

  // A browser installation is never a runtime folder.
  fake.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] =
      L"C:/Program Files (x86)/Microsoft/EDGE/Application/131.0.2903.146";
  // A folder that the discovery takes for a browser installation gives not_supported, with forward
  // slashes and upper-case letters in the first case. A folder set in the environment also applies
  // when the application names none, so the installed stable runtime is not used.
  EXPECT_EQ(error_of(fake.find()), DiscoveryError::not_supported);
  fake.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"C:\\Edge\\Application";
  EXPECT_EQ(error_of(fake.find()), DiscoveryError::not_supported);
}

TEST(WebView2Discovery, WindowsPathPieces) {
  EXPECT_EQ(join_windows_path(L"C:\\a", L"b"), L"C:\\a\\b");
  EXPECT_EQ(join_windows_path(L"C:\\a\\", L"b"), L"C:\\a\\b");
  // An empty first part gives the second part alone, with no leading separator.
  EXPECT_EQ(join_windows_path(L"", L"b"), L"b");
  EXPECT_EQ(windows_file_name(L"C:\\a\\b.exe"), L"b.exe");
  EXPECT_EQ(windows_file_name(L"b.exe"), L"b.exe");
  // Either separator ends the parent folder.
  EXPECT_EQ(windows_parent_folder(L"C:\\a/b.exe"), L"C:\\a");
  for (const wchar_t* absolute : {L"C:\\x", L"c:/x", L"\\\\server\\share", L"\\\\?\\C:\\x", L"\\x"})
    EXPECT_TRUE(is_absolute_windows_path(absolute)) << absolute;
  // "C:x" is relative to the drive's current folder, and it is not absolute, just like dot paths
  // and empty text.
  for (const wchar_t* relative : {L"x", L"C:x", L".\\x", L"..\\x", L""})
    EXPECT_FALSE(is_absolute_windows_path(relative)) << relative;
}

}  // namespace
}  // namespace lumerik::shell
