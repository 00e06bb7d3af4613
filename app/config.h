#pragma once
// The compiled-in configuration: the application's identity, its windows, its security
// settings, where the user interface comes from, and the package information derived from it.
// Nothing at run time (file, registry, command line) changes any of it.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assets.h"
#include "app/semver.h"
#include "app/window_entry.h"

namespace lumerik::app {

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none: the host adds no policy
  bool freeze_prototype = false;
  bool asset_protocol = false;  // no scheme for reading local files into the page
  // None: every compiled-in capability applies.
  std::optional<std::vector<std::string>> capabilities;

  bool operator==(const SecurityConfig&) const = default;
};

struct Config {
  // identity
  std::string product_name;
  std::string version;
  std::string identifier;
  // app
  std::vector<WindowEntry> windows;
  bool global_api_object = false;  // no page-global API object beyond the bridge's own
  SecurityConfig security;
  // build
  // Where a development build loads its user interface from; none in a distribution build,
  // which carries its user interface (`assets`) and serves it on the host's own scheme.
  std::optional<boost::urls::url> dev_url;
  std::string frontend_dist;
  AssetTable assets;  // the embedded user interface: empty in a development build
  // plugins: configuration by plugin name
  boost::json::object plugins;

  // The configuration a plugin's set-up receives: its entry, JSON null when it has none.
  boost::json::value plugin_config(std::string_view plugin) const;
  // The address the user interface is loaded from: the development URL when there is one,
  // else the HTTP form of the host's own scheme.
  boost::urls::url app_url() const;
};

struct PackageInfo {
  std::string name;  // the product name
  SemVer version;
  std::string package_name;
};

// The window the application opens at start.
WindowEntry main_window_entry();

// The address of the host's own scheme, in the HTTP form the web view knows it by.
inline constexpr std::string_view own_scheme_url = "http://shell.localhost/";

// The configuration of a build that carries the user interface `ui`: with no files, a
// development build, which loads its user interface from the development server; with files,
// a distribution build, which loads it from its own scheme.
Config compiled_config(AssetTable ui);
// The configuration of this build.
Config compiled_config();

// The package information of a configuration; fails when its version is not a semantic version.
std::expected<PackageInfo, std::string> package_info(const Config& config);

}  // namespace lumerik::app
