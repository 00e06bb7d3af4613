#pragma once
// The compiled-in access data: the permission manifest of every plugin and the application's
// capabilities. The access table that the host consults is resolved from these at start-up
// (bridge/access/acl.h, resolve_access_table).

#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::bridge {

// The manifest that stands for the application's own commands; also the global-scope key of
// the application.
inline constexpr std::string_view app_acl_key = "__app-acl__";

// The address that the user interface is served from in this build; pages from its origin
// count as local.
inline constexpr std::string_view compiled_app_url = "http://localhost:1420/";

// Allowed and denied scope values, as written in the data.
struct ScopeEntries {
  std::vector<boost::json::value> allow;
  std::vector<boost::json::value> deny;

  bool operator==(const ScopeEntries&) const = default;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;  // plugin-local command names
  std::vector<std::string> commands_deny;
  std::optional<ScopeEntries> scope;
};

// A named list of references. A reference is the identifier of a permission or set of the same
// manifest, or "<manifest>:<set>" for a set of another manifest (`core:path:default`).
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string name;  // `core:window`, `opener`, ...
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
};

struct Capability {
  std::string identifier;
  std::string description;
  bool local = true;                     // applies to local origins
  std::vector<std::string> remote_urls;  // URL patterns of remote origins it applies to
  std::vector<std::string> windows;      // window label patterns
  std::vector<std::string> webviews;     // web view label patterns
  std::vector<std::string> permissions;  // "<manifest>:<permission or set>"
};

// Every plugin manifest of this build, its catalogue generated from the command lists.
std::vector<Manifest> compiled_manifests();
// The application's one capability.
std::vector<Capability> compiled_capabilities();

// The catalogue's identifier of a command: `allow-` or `deny-` and the command with every
// underscore written as a hyphen.
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

}  // namespace lumerik::bridge
