#pragma once
// Finding the WebView2 runtime when no WebView2Loader.dll ships beside the executable: the
// override variables and policies, the registry places where an installed runtime registers
// itself and the order in which they are searched, version comparison, and the paths of the
// runtime's client library. The system is reached only through the callbacks of
// DiscoverySystem, so the rules are tested on every platform; the Windows loader supplies the
// registry, the environment and the file system.
//
// Strings are wide strings, as Windows hands them over; all names compared here are ASCII.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::shell {

// A runtime version, four numbers as in "131.0.2903.146".
struct BrowserVersion {
  std::array<std::uint32_t, 4> parts{};
  friend auto operator<=>(const BrowserVersion&, const BrowserVersion&) = default;
};

// Exactly four dot-separated decimal numbers, each within 32 bits.
std::optional<BrowserVersion> parse_browser_version(std::wstring_view text);
std::wstring to_wstring(const BrowserVersion& version);

// Older runtimes lack what the host relies on and are passed over.
inline constexpr BrowserVersion minimum_runtime_version{{86, 0, 616, 0}};

// Whether a registered version ("pv") names an installed runtime: set, not empty and not
// 0.0.0.0 (which an uninstalled machine-wide runtime can leave behind).
bool is_registered_version(std::wstring_view pv);

// The release channels, most stable first. `stable` is the WebView2 Runtime itself; the others
// are the preview channels of the browser, which a developer may choose to run pages on. The
// stable browser is never used.
enum class ReleaseChannel { stable, beta, dev, canary };

// The channel's product id in the updater's registry keys, with braces.
std::wstring_view channel_product_id(ReleaseChannel channel);
// What follows the version in a version string: "", " beta", " dev" or " canary".
std::wstring_view channel_suffix(ReleaseChannel channel);

// A set of channels as COREWEBVIEW2_RELEASE_CHANNELS writes it: stable 1, beta 2, dev 4,
// canary 8.
using ReleaseChannelMask = std::uint32_t;
inline constexpr ReleaseChannelMask all_release_channels = 0xF;

// The WEBVIEW2_RELEASE_CHANNELS form: comma-separated channel numbers, 0 stable, 1 beta, 2 dev,
// 3 canary; an entry that is not one of them counts as stable.
ReleaseChannelMask parse_release_channels(std::wstring_view text);

struct ChannelSearch {
  ReleaseChannelMask channels = all_release_channels;
  bool least_stable_first = false;
};

// The channels to search, in order.
std::vector<ReleaseChannel> channel_search_order(const ChannelSearch& search);

enum class RegistryRoot { local_machine, current_user };

struct RegistryValue {
  RegistryRoot root = RegistryRoot::local_machine;
  std::wstring key;
  std::wstring name;
  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// The policy values for one loader setting (BrowserExecutableFolder, ReleaseChannels,
// ChannelSearchKind, AdditionalBrowserArguments, UserDataFolder), in the order in which they
// are read: machine before user, and under each the value named after the application's
// user model id, then after the executable's file name, then "*" (never for UserDataFolder).
std::vector<RegistryValue> policy_values(std::wstring_view setting,
                                         std::wstring_view app_user_model_id,
                                         std::wstring_view executable_file_name);

// Where an installed runtime of one channel registers itself, in search order: machine-wide
// (the 32-bit registry view of 64-bit Windows, then that of 32-bit Windows), then per user.
struct RuntimeRegistration {
  ReleaseChannel channel = ReleaseChannel::stable;
  RegistryValue version_folder;  // the updater's client state: the full version folder
  RegistryValue version;         // the updater's client entry: the version ("pv")
  // Of the known folders, the one whose Microsoft\EdgeWebView\Application\<version> holds the
  // runtime when only the version is registered; none for the preview channels.
  enum class Base { none, program_files_x86, local_app_data } base = Base::none;
};
std::vector<RuntimeRegistration> runtime_registrations(ReleaseChannel channel);

// The settings that the environment (first) or policy (second) give the loader; each replaces
// the application's own value, except the browser arguments, which are appended to them.
struct LoaderOverrides {
  std::optional<std::wstring> browser_executable_folder;
  std::optional<std::wstring> user_data_folder;
  std::optional<std::wstring> additional_browser_arguments;
  std::optional<std::wstring> release_channels;
  std::optional<std::wstring> channel_search_kind;
  std::optional<std::wstring> release_channel_preference;  // older variable, no policy
};

// What the discovery needs of the system.
struct DiscoverySystem {
  // An environment variable; none when unset or empty.
  std::function<std::optional<std::wstring>(std::wstring_view name)> environment_variable;
  // A REG_SZ value; none when the key or value is missing or of another type.
  std::function<std::optional<std::wstring>(const RegistryValue& value)> registry_string;
  // %ProgramFiles(x86)% or %LOCALAPPDATA%.
  std::function<std::optional<std::wstring>(RuntimeRegistration::Base folder)> known_folder;
  std::function<bool(const std::wstring& path)> file_exists;
  // The ProductVersion of a file's version resource.
  std::function<std::optional<std::wstring>(const std::wstring& path)> product_version;
  std::wstring executable_path;    // full path of the running executable
  std::wstring app_user_model_id;  // empty when the process has none
  std::wstring architecture = L"x64";
};

LoaderOverrides read_loader_overrides(const DiscoverySystem& system);

// The channel search after the overrides: WEBVIEW2_CHANNEL_SEARCH_KIND ("1" least stable
// first, "0" most stable first) before the older WEBVIEW2_RELEASE_CHANNEL_PREFERENCE (same
// values), and WEBVIEW2_RELEASE_CHANNELS for the set.
ChannelSearch apply_overrides(ChannelSearch search, const LoaderOverrides& overrides);

// The user data folder handed to the runtime: the override, else the application's; none when
// neither names one, and the runtime takes its default (as it does behind Microsoft's loader).
std::optional<std::wstring> user_data_folder(std::optional<std::wstring_view> requested,
                                             const LoaderOverrides& overrides);

// The application's browser arguments followed by those of the override.
std::wstring browser_arguments(std::wstring_view requested, const LoaderOverrides& overrides);

enum class DiscoveryError {
  not_found,      // no usable runtime
  not_supported,  // a browser folder inside a browser installation (\Edge\Application\)
};

struct RuntimeLocation {
  std::wstring client_library;  // <version folder>\EBWebView\<arch>\EmbeddedBrowserWebView.dll
  bool fixed_version = false;   // a folder that the application or an override named
  std::wstring version;         // as GetAvailableCoreWebView2BrowserVersionString reports it
};

// The runtime to use: the fixed-version folder when one is named (the override replaces the
// application's), relative folders taken from the executable's folder; otherwise the first
// installed runtime of the channel search whose client library exists and whose version is at
// least minimum_runtime_version.
std::expected<RuntimeLocation, DiscoveryError> find_runtime(
    std::wstring_view browser_executable_folder, const ChannelSearch& search,
    const LoaderOverrides& overrides, const DiscoverySystem& system);

// Path helpers for Windows paths, where both slashes separate.
std::wstring join_windows_path(std::wstring_view base, std::wstring_view name);
std::wstring_view windows_file_name(std::wstring_view path);  // after the last separator
std::wstring_view windows_parent_folder(std::wstring_view path);
bool is_absolute_windows_path(std::wstring_view path);

}  // namespace lumerik::shell
