/*
 * Decides which WebView2 runtime to load without touching the system itself: every registry read,
 * environment lookup, file check and known folder goes through the DiscoverySystem callbacks. The
 * caller first calls read_loader_overrides, and its result then feeds apply_overrides (the channel
 * set and order), user_data_folder, browser_arguments and find_runtime. find_runtime either
 * resolves a named fixed-version folder or walks channel_search_order. For each channel it tries
 * the registrations from runtime_registrations, checking a version folder named by the updater
 * before the one rebuilt from the registered version. Versions are parsed and compared as four
 * 32-bit numbers, and paths are built with the Windows path helpers at the end.
 */
#include "shell/windows_rules/runtime_discovery.h"

#include <algorithm>
#include <limits>

namespace lumerik::shell {
namespace {

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// Folds only A to Z; every other character, including non-ASCII letters, is returned as is, which
// is enough for the ASCII folder names matched here.
wchar_t ascii_lower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c;
}

// Strips only spaces and tabs at both ends, so " 1 , 3" splits into entries "1" and "3"; any other
// whitespace stays and makes an entry unknown.
std::wstring_view trim(std::wstring_view text) {
  auto space = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Lets a registry value such as "...\131.0.2903.146\" still yield its version folder name; without
// it windows_file_name would return an empty name.
std::wstring_view without_trailing_separators(std::wstring_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

// "\Edge\Application\" anywhere in the path, either slash, any case.
bool inside_browser_installation(std::wstring_view path) {
  // Builds a lowered copy with every slash turned into a backslash and one backslash appended, so
  // "C:/X/Edge/Application" becomes "c:\x\edge\application\" and still matches even without a
  // trailing separator.
  std::wstring normal;
  normal.reserve(path.size() + 1);
  for (wchar_t c : path) normal.push_back(is_separator(c) ? L'\\' : ascii_lower(c));
  normal.push_back(L'\\');
  return normal.find(L"\\edge\\application\\") != std::wstring::npos;
}

constexpr std::wstring_view updater_key = L"Microsoft\\EdgeUpdate";

// For folder "C:\R" and "x64" this gives "C:\R\EBWebView\x64\EmbeddedBrowserWebView.dll";
// join_windows_path adds a backslash only where the folder lacks one.
std::wstring client_library_in(std::wstring_view version_folder, std::wstring_view architecture) {
  return join_windows_path(
      join_windows_path(join_windows_path(version_folder, L"EBWebView"), architecture),
      L"EmbeddedBrowserWebView.dll");
}

}  // namespace

// Reads four numbers, each one or more decimal digits, with a dot required before the second,
// third and fourth; "1.2.3" fails for want of a fourth part, "1..2.3" for a part without digits,
// and no sign or space is accepted.
std::optional<BrowserVersion> parse_browser_version(std::wstring_view text) {
  BrowserVersion version;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != L'.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9') {
      value = value * 10 + static_cast<std::uint64_t>(text[digits] - L'0');
      // Checked after every digit, so the 64-bit accumulator stays below ten times the 32-bit
      // maximum plus ten and cannot wrap; "4294967296" is rejected at its last digit.
      if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    version.parts[i] = static_cast<std::uint32_t>(value);
    text.remove_prefix(digits);
  }
  // Anything after the fourth number, such as ".5" in "1.2.3.4.5" or a trailing space, makes the
  // whole text invalid.
  if (!text.empty()) return std::nullopt;
  return version;
}

// Prints each part in decimal without padding, so parts 131, 0, 2903, 146 give "131.0.2903.146",
// which parse_browser_version reads back to the same value.
std::wstring to_wstring(const BrowserVersion& version) {
  std::wstring text;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    if (i > 0) text += L'.';
    text += std::to_wstring(version.parts[i]);
  }
  return text;
}

bool is_registered_version(std::wstring_view pv) {
  return !pv.empty() && pv != L"0.0.0.0";
}

std::wstring_view channel_product_id(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::stable:
      return L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case ReleaseChannel::beta:
      return L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case ReleaseChannel::dev:
      return L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case ReleaseChannel::canary:
      return L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
  }
  return {};
}

std::wstring_view channel_suffix(ReleaseChannel channel) {
  switch (channel) {
    case ReleaseChannel::stable:
      return L"";
    case ReleaseChannel::beta:
      return L" beta";
    case ReleaseChannel::dev:
      return L" dev";
    case ReleaseChannel::canary:
      return L" canary";
  }
  return {};
}

// Splits on every comma, so "1,3" gives 2 | 8 = 10, which is beta and canary. An empty text, an
// empty entry as in "1,", or an entry such as "4" or "12" each add bit 1 (stable), so the result
// is never zero.
ReleaseChannelMask parse_release_channels(std::wstring_view text) {
  ReleaseChannelMask mask = 0;
  for (;;) {
    const std::size_t comma = text.find(L',');
    const std::wstring_view entry = trim(text.substr(0, comma));
    // Entry digit n sets bit n, matching the mask layout stable 1, beta 2, dev 4, canary 8 and the
    // enum order that channel_search_order relies on.
    if (entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3')
      mask |= 1u << (entry[0] - L'0');
    else
      mask |= 1u;  // an unknown entry stands for the stable runtime
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return mask;
}

// Visits the channels in enum order and keeps those whose bit (1 shifted by the enum value) is in
// the mask. Mask 10 gives beta then canary, or canary then beta when least stable first. A mask
// with none of the four bits gives an empty order.
std::vector<ReleaseChannel> channel_search_order(const ChannelSearch& search) {
  std::vector<ReleaseChannel> order;
  for (auto channel :
       {ReleaseChannel::stable, ReleaseChannel::beta, ReleaseChannel::dev, ReleaseChannel::canary})
    if (search.channels & (1u << static_cast<unsigned>(channel))) order.push_back(channel);
  if (search.least_stable_first) std::reverse(order.begin(), order.end());
  return order;
}

// With a user model id and an executable name, any setting but UserDataFolder yields six values:
// for machine and then user, the id, the file name and "*". An empty id or name is skipped, so
// UserDataFolder with neither yields no values.
std::vector<RegistryValue> policy_values(std::wstring_view setting,
                                         std::wstring_view app_user_model_id,
                                         std::wstring_view executable_file_name) {
  const std::wstring key =
      L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + std::wstring(setting);
  std::vector<std::wstring> names;
  if (!app_user_model_id.empty()) names.emplace_back(app_user_model_id);
  if (!executable_file_name.empty()) names.emplace_back(executable_file_name);
  // A wildcard data folder would put every application's data in one place.
  if (setting != L"UserDataFolder") names.emplace_back(L"*");

  std::vector<RegistryValue> values;
  for (auto root : {RegistryRoot::local_machine, RegistryRoot::current_user})
    for (const auto& name : names) values.push_back({root, key, name});
  return values;
}

// Three places per channel, in search order; each reads the version folder from value EBWebView of
// ClientState\<id> and the version from value pv of Clients\<id>, under the updater key of that
// registry view.
std::vector<RuntimeRegistration> runtime_registrations(ReleaseChannel channel) {
  const std::wstring id(channel_product_id(channel));
  auto registration = [&](RegistryRoot root, std::wstring_view software,
                          RuntimeRegistration::Base base) {
    const std::wstring updater = std::wstring(software) + L"\\" + std::wstring(updater_key);
    // Only stable keeps its known folder, so preview channels are found only through the version
    // folder that the updater writes.
    return RuntimeRegistration{
        channel,
        {root, updater + L"\\ClientState\\" + id, L"EBWebView"},
        {root, updater + L"\\Clients\\" + id, L"pv"},
        channel == ReleaseChannel::stable ? base : RuntimeRegistration::Base::none,
    };
  };
  using Base = RuntimeRegistration::Base;
  return {
      registration(RegistryRoot::local_machine, L"SOFTWARE\\WOW6432Node", Base::program_files_x86),
      registration(RegistryRoot::local_machine, L"SOFTWARE", Base::program_files_x86),
      registration(RegistryRoot::current_user, L"Software", Base::local_app_data),
  };
}

// policy_values takes the executable's file name, not its full path, as a value name.
LoaderOverrides read_loader_overrides(const DiscoverySystem& system) {
  const std::wstring executable_name(windows_file_name(system.executable_path));
  auto read = [&](std::wstring_view variable,
                  std::wstring_view policy) -> std::optional<std::wstring> {
    // The environment wins over policy; an empty variable or an empty registry string counts as
    // unset, and the next place is tried.
    if (auto value = system.environment_variable(variable); value && !value->empty()) return value;
    // The older preference variable is given an empty policy name, so it is read from the
    // environment only.
    if (policy.empty()) return std::nullopt;
    for (const auto& place : policy_values(policy, system.app_user_model_id, executable_name))
      if (auto value = system.registry_string(place); value && !value->empty()) return value;
    return std::nullopt;
  };
  return {
      read(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder"),
      read(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder"),
      read(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments"),
      read(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels"),
      read(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind"),
      read(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L""),
  };
}

ChannelSearch apply_overrides(ChannelSearch search, const LoaderOverrides& overrides) {
  if (overrides.release_channels)
    search.channels = parse_release_channels(*overrides.release_channels);
  // Once WEBVIEW2_CHANNEL_SEARCH_KIND is set, the older preference is not consulted, even if the
  // kind is neither "0" nor "1"; such a value leaves least_stable_first as the caller gave it.
  const auto& order = overrides.channel_search_kind ? overrides.channel_search_kind
                                                    : overrides.release_channel_preference;
  if (order) {
    const std::wstring_view value = trim(*order);
    if (value == L"1") search.least_stable_first = true;
    if (value == L"0") search.least_stable_first = false;
  }
  return search;
}

std::optional<std::wstring> user_data_folder(std::optional<std::wstring_view> requested,
                                             const LoaderOverrides& overrides) {
  // The override replaces the application's folder entirely; an empty requested view still counts
  // as named and comes back as an empty string.
  if (overrides.user_data_folder) return *overrides.user_data_folder;
  if (requested) return std::wstring(*requested);
  return std::nullopt;
}

std::wstring browser_arguments(std::wstring_view requested, const LoaderOverrides& overrides) {
  std::wstring arguments(requested);
  // Joined by a single space only when both sides are non-empty: "--a" and "--b" give "--a --b",
  // while "" and "--b" give "--b".
  if (overrides.additional_browser_arguments) {
    if (!arguments.empty()) arguments += L' ';
    arguments += *overrides.additional_browser_arguments;
  }
  return arguments;
}

std::expected<RuntimeLocation, DiscoveryError> find_runtime(
    std::wstring_view browser_executable_folder, const ChannelSearch& search,
    const LoaderOverrides& overrides, const DiscoverySystem& system) {
  // The override's folder replaces the caller's; when the result is non-empty, installed runtimes
  // are not searched at all.
  std::wstring fixed_folder = overrides.browser_executable_folder
                                  ? *overrides.browser_executable_folder
                                  : std::wstring(browser_executable_folder);
  if (!fixed_folder.empty()) {
    // The browser-installation check runs on the folder as written, before a relative folder is
    // resolved.
    if (inside_browser_installation(fixed_folder))
      return std::unexpected(DiscoveryError::not_supported);
    // For executable "C:\App\app.exe" and folder "rt", the folder becomes "C:\App\rt".
    if (!is_absolute_windows_path(fixed_folder))
      fixed_folder = join_windows_path(windows_parent_folder(system.executable_path), fixed_folder);
    RuntimeLocation location{client_library_in(fixed_folder, system.architecture), true, {}};
    // A missing client library here ends with not_found; the search does not fall back to
    // installed runtimes.
    if (!system.file_exists(location.client_library))
      return std::unexpected(DiscoveryError::not_found);
    // When no product version can be read, the location is still returned, with an empty version.
    location.version = system.product_version(location.client_library).value_or(L"");
    return location;
  }

  // The runtime in `folder`, when the folder is named after a version that the host can use
  // and holds the client library.
  auto runtime_in = [&](std::wstring_view folder,
                        ReleaseChannel channel) -> std::optional<RuntimeLocation> {
    const std::wstring_view folder_path = without_trailing_separators(folder);
    if (folder_path.empty()) return std::nullopt;
    const auto version = parse_browser_version(windows_file_name(folder_path));
    if (!version || *version < minimum_runtime_version) return std::nullopt;
    // The version string is rebuilt from the parsed numbers plus the channel suffix, such as
    // "131.0.2903.146 beta", rather than copied from the folder name.
    RuntimeLocation location{client_library_in(folder_path, system.architecture), false,
                             to_wstring(*version) + std::wstring(channel_suffix(channel))};
    if (!system.file_exists(location.client_library)) return std::nullopt;
    return location;
  };
  for (ReleaseChannel channel : channel_search_order(search)) {
    for (const RuntimeRegistration& place : runtime_registrations(channel)) {
      // The updater names the version folder itself. When that value is missing or of no use
      // (empty, left behind by an older version, not named after a version, without the
      // client library), the registered version is looked for in the runtime's usual folder.
      if (const auto folder = system.registry_string(place.version_folder))
        if (auto location = runtime_in(*folder, channel)) return *location;
      // Preview channels have no known folder, so their search ends with the version folder the
      // updater registered.
      if (place.base == RuntimeRegistration::Base::none) continue;
      const auto pv = system.registry_string(place.version);
      const auto base = system.known_folder(place.base);
      if (!pv || !is_registered_version(*pv) || !base) continue;
      const std::wstring folder =
          join_windows_path(join_windows_path(*base, L"Microsoft\\EdgeWebView\\Application"), *pv);
      if (auto location = runtime_in(folder, channel)) return *location;
    }
  }
  return std::unexpected(DiscoveryError::not_found);
}

// An empty base gives the name alone; the name is appended unchanged, so any leading separator in
// it is kept.
std::wstring join_windows_path(std::wstring_view base, std::wstring_view name) {
  std::wstring path(base);
  if (!path.empty() && !is_separator(path.back())) path += L'\\';
  path += name;
  return path;
}

// Either slash counts: "C:\a/b.dll" gives "b.dll", and a path ending in a separator gives an empty
// name.
std::wstring_view windows_file_name(std::wstring_view path) {
  const std::size_t at = path.find_last_of(L"\\/");
  return at == std::wstring_view::npos ? path : path.substr(at + 1);
}

// Without any separator the parent is empty; "C:\App\app.exe" gives "C:\App", and "C:\app.exe"
// gives "C:" with no backslash.
std::wstring_view windows_parent_folder(std::wstring_view path) {
  const std::size_t at = path.find_last_of(L"\\/");
  return at == std::wstring_view::npos ? std::wstring_view() : path.substr(0, at);
}

// Drive-relative forms such as "C:x" count as relative, as do plain names.
bool is_absolute_windows_path(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && is_separator(path[2])) return true;  // C:\x
  return !path.empty() && is_separator(path[0]);  // \\server\share, \\?\ and \x
}

}  // namespace lumerik::shell
