/*
 * Builds an access table from plugin and app manifests plus capabilities, then answers per request
 * whether a command may run. Resolver expands each capability's permission references (sets
 * recursively, other manifests through a prefix) into (manifest, permission) grants, and turns
 * each grant into allow and deny entries keyed by full command name, one per execution context. A
 * permission's scope becomes a numbered command scope when the permission also lists commands,
 * otherwise it joins the plugin's global scope. AccessControl keeps the finished table:
 * classify_origin marks a URL local or remote, and decide checks denials before collecting
 * matching allowances, under a mutex.
 */
#include "bridge/access/acl.h"

#include <algorithm>
#include <boost/url/scheme.hpp>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "shell/fatal.h"
#include "shell/try.h"

namespace lumerik::bridge {
namespace {

// The host's own scheme in the HTTP form that the web view serves it under.
constexpr std::string_view own_scheme_host = "shell.localhost";

// Manifests of built-in plugins are named `core:<plugin>`; others carry the plugin's name.
std::string plugin_name(std::string_view manifest) {
  // "core:" is five characters, so "core:fs" gives "fs" and "myplugin" stays as it is.
  if (manifest.starts_with("core:")) manifest.remove_prefix(5);
  return std::string(manifest);
}

// App commands keep their bare name; others become "plugin:<name>|<command>", e.g. manifest
// "core:fs" with command "read" gives "plugin:fs|read".
std::string full_command(std::string_view manifest, std::string_view command) {
  if (manifest == app_acl_key) return std::string(command);
  std::string name = "plugin:" + plugin_name(manifest);
  name += '|';
  name += command;
  return name;
}

using Grant = std::pair<const Manifest*, const Permission*>;

// Holds a reference to the manifests, and every Grant points into them, so the vector must outlive
// the Resolver and must not change while it runs.
class Resolver {
 public:
  explicit Resolver(const std::vector<Manifest>& manifests) : manifests_(manifests) {}

  // Every reference is expanded before the table is touched, so a capability whose expansion fails
  // adds nothing of its own.
  std::expected<void, std::string> add(const Capability& capability) {
    std::vector<Grant> grants;
    // Stack of qualified set names being expanded right now, used to catch a set that includes
    // itself.
    std::vector<std::string> expanding;
    for (const std::string& reference : capability.permissions) {
      if (auto expanded = expand(nullptr, reference, grants, expanding); !expanded) {
        return expanded;
      }
    }

    std::vector<ExecutionContext> contexts;
    // A local capability gets one context with an empty pattern, and each remote URL adds one
    // more. With neither, no entries are added, though global scopes still are.
    if (capability.local) contexts.push_back({true, {}});
    for (const std::string& url : capability.remote_urls) contexts.push_back({false, url});

    std::set<Grant> seen;
    for (const Grant& grant : grants) {
      // Duplicates are found by pointer pair, so the same permission reached through two sets is
      // turned into entries only once.
      if (!seen.insert(grant).second) continue;  // reached twice through different sets
      const auto& [manifest, permission] = grant;
      bool has_commands = !permission->commands_allow.empty() || !permission->commands_deny.empty();
      std::optional<std::uint64_t> scope_id;
      // A scope that comes with commands gets a fresh id, starting from 1, that every entry of
      // this permission carries; a scope without commands has no entry to attach to.
      if (permission->scope && has_commands) {
        scope_id = next_scope_id_++;
        table_.command_scopes.emplace(*scope_id, *permission->scope);
      } else if (permission->scope) {
        add_global_scope(*manifest, *permission);
      }
      for (const ExecutionContext& context : contexts) {
        AccessEntry entry{context, capability.windows, capability.webviews, scope_id};
        for (const std::string& command : permission->commands_allow) {
          add_entry(table_.allowed, full_command(manifest->name, command), entry);
        }
        for (const std::string& command : permission->commands_deny) {
          add_entry(table_.denied, full_command(manifest->name, command), entry);
        }
      }
    }
    return {};
  }

  // Rvalue-qualified because it moves the table out; call it once, after the last add.
  AccessTable finish() && {
    for (const Manifest& manifest : manifests_) {
      if (manifest.name != app_acl_key) continue;
      // True when the app manifest lists at least one permission with allowed or denied commands;
      // if several manifests carry the app key, the last one decides.
      table_.app_manifest = std::ranges::any_of(manifest.permissions, [](const auto& item) {
        return !item.second.commands_allow.empty() || !item.second.commands_deny.empty();
      });
    }
    return std::move(table_);
  }

 private:
  const Manifest* find_manifest(std::string_view name) const {
    auto found = std::ranges::find(manifests_, name, &Manifest::name);
    return found == manifests_.end() ? nullptr : &*found;
  }

  // Appends the permissions that `reference` stands for, in order. Inside a manifest a bare
  // identifier names one of its own permissions or sets; "<manifest>:<identifier>" names
  // another manifest's (manifest names contain colons, so the identifier follows the last one).
  std::expected<void, std::string> expand(const Manifest* owner, std::string_view reference,
                                          std::vector<Grant>& out,
                                          std::vector<std::string>& expanding) const {
    const Manifest* manifest = owner;
    std::string_view identifier = reference;
    // The last colon splits the reference: "core:fs:default" gives manifest "core:fs" and
    // identifier "default". A top-level call passes a null owner, so a bare reference without a
    // colon fails just below.
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest = find_manifest(reference.substr(0, colon));
      identifier = reference.substr(colon + 1);
      if (!manifest) {
        return std::unexpected("unknown manifest `" + std::string(reference.substr(0, colon)) +
                               "` in permission `" + std::string(reference) + "`");
      }
    }
    if (!manifest) return std::unexpected("unknown permission `" + std::string(reference) + "`");

    const PermissionSet* set = nullptr;
    // "default" takes the manifest's default set when it has one, otherwise it is looked up among
    // the named sets like any other identifier.
    if (identifier == "default" && manifest->default_set) {
      set = &*manifest->default_set;
    } else if (auto found = manifest->sets.find(identifier); found != manifest->sets.end()) {
      set = &found->second;
    }
    if (set) {
      std::string qualified = manifest->name + ":" + set->identifier;
      // Only the current chain counts, so a set reached twice along separate paths is fine, while
      // A including B including A fails.
      if (std::ranges::find(expanding, qualified) != expanding.end()) {
        return std::unexpected("permission set `" + qualified + "` includes itself");
      }
      expanding.push_back(qualified);
      for (const std::string& inner : set->permissions) {
        if (auto expanded = expand(manifest, inner, out, expanding); !expanded) return expanded;
      }
      expanding.pop_back();
      return {};
    }
    // Sets are looked up first, so a set shadows a permission that has the same identifier.
    if (auto found = manifest->permissions.find(identifier); found != manifest->permissions.end()) {
      out.emplace_back(manifest, &found->second);
      return {};
    }
    return std::unexpected("unknown permission `" + std::string(identifier) + "` in manifest `" +
                           manifest->name + "`");
  }

  void add_global_scope(const Manifest& manifest, const Permission& permission) {
    // Each (manifest, permission) pair contributes to a global scope only once, across all
    // capabilities.
    if (!global_done_.emplace(manifest.name, permission.identifier).second) return;
    std::string plugin =
        manifest.name == app_acl_key ? std::string(app_acl_key) : plugin_name(manifest.name);
    ScopeEntries& scope = table_.global_scopes[plugin];
    const ScopeEntries& values = *permission.scope;
    scope.allow.insert(scope.allow.end(), values.allow.begin(), values.allow.end());
    scope.deny.insert(scope.deny.end(), values.deny.begin(), values.deny.end());
  }

  static void add_entry(std::map<std::string, std::vector<AccessEntry>, std::less<>>& map,
                        std::string command, const AccessEntry& entry) {
    std::vector<AccessEntry>& entries = map[std::move(command)];
    // An entry equal to one already listed for the command is not added twice.
    if (std::ranges::find(entries, entry) == entries.end()) entries.push_back(entry);
  }

  const std::vector<Manifest>& manifests_;
  AccessTable table_;
  std::uint64_t next_scope_id_ = 1;
  std::set<std::pair<std::string, std::string>> global_done_;  // (manifest, permission)
};

// Folds only ASCII letters; strings of different length are never equal.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The port a URL reaches: its own, or its scheme's default. None for an empty or out-of-range
// port, which reaches no origin that the host serves.
std::optional<std::uint16_t> effective_port(boost::urls::url_view url) {
  if (url.has_port()) {
    const std::string_view digits = url.port();
    if (digits.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
  }
  switch (url.scheme_id()) {
    case boost::urls::scheme::http:
    case boost::urls::scheme::ws:
      return 80;
    case boost::urls::scheme::https:
    case boost::urls::scheme::wss:
      return 443;
    case boost::urls::scheme::ftp:
      return 21;
    default:
      return std::nullopt;
  }
}

// Whether `url` is of the origin of `scheme`, `host` and `port` (the scheme's default when none).
bool same_origin(boost::urls::url_view url, std::string_view scheme, std::string_view host,
                 std::optional<std::uint16_t> port) {
  return !url.has_userinfo() && url.has_authority() && iequals(url.scheme(), scheme) &&
         iequals(url.encoded_host(), host) && port && effective_port(url) == port;
}

bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
  // A local context matches only a local origin and the reverse; remote contexts match their
  // pattern against the full URL text.
  if (context.local || origin.local) return context.local && origin.local;
  return pattern_matches(context.url_pattern, origin.url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(
      patterns, [&](const std::string& pattern) { return pattern_matches(pattern, label); });
}

}  // namespace

std::expected<AccessTable, std::string> resolve_access_table(
    const std::vector<Manifest>& manifests, const std::vector<Capability>& capabilities) {
  Resolver resolver(manifests);
  for (const Capability& capability : capabilities) {
    LUMERIK_TRY(resolver.add(capability));
  }
  return std::move(resolver).finish();
}

std::expected<AccessTable, std::string> compiled_access_table() {
  return resolve_access_table(compiled_manifests(), compiled_capabilities());
}

// '?' matches one character and '*' any run, including none; there is no escape for literal '*' or
// '?'. On a mismatch after a star, matching restarts one character further into the text. Example:
// "a*c" against "abcbc" backtracks at "b" twice and ends with the final "c", so it matches.
bool pattern_matches(std::string_view pattern, std::string_view text) {
  // Iterative glob with one back-track point: the last `*` seen.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars are skipped first, so "ab*" matches "ab"; an empty pattern matches only empty
  // text.
  return p == pattern.size();
}

AccessControl::AccessControl(AccessTable table, boost::urls::url app_url, bool own_scheme_https)
    : table_(std::move(table)),
      app_manifest_(table_.app_manifest),
      app_url_(std::move(app_url)),
      own_scheme_https_(own_scheme_https) {}

RequestOrigin AccessControl::classify_origin(boost::urls::url_view url) const {
  // The host's own scheme is served on the default port of http or https, as configured.
  const std::string_view own_scheme = own_scheme_https_ ? "https" : "http";
  const bool local =
      same_origin(url, own_scheme, own_scheme_host, own_scheme_https_ ? 443 : 80) ||
      same_origin(url, app_url_.scheme(), app_url_.encoded_host(), effective_port(app_url_));
  // The URL text is kept for matching remote patterns later.
  return RequestOrigin{local, std::string(url.buffer())};
}

std::optional<ResolvedPermissions> AccessControl::decide(std::string_view command,
                                                         std::string_view window,
                                                         std::string_view webview,
                                                         const RequestOrigin& origin) const {
  std::lock_guard lock(mutex_);
  // A denial wins whatever the window or webview labels are, as long as its context matches the
  // origin.
  if (auto denied = table_.denied.find(command); denied != table_.denied.end()) {
    if (std::ranges::any_of(denied->second, [&](const AccessEntry& entry) {
          return context_matches(entry.context, origin);
        })) {
      return std::nullopt;
    }
  }
  auto allowed = table_.allowed.find(command);
  if (allowed == table_.allowed.end()) return std::nullopt;
  ResolvedPermissions kept;
  for (const AccessEntry& entry : allowed->second) {
    // An allowance needs a matching context and a matching label, either the webview's or the
    // window's.
    if (context_matches(entry.context, origin) &&
        (any_matches(entry.webviews, webview) || any_matches(entry.windows, window))) {
      kept.push_back(entry);
    }
  }
  // Every matching entry is returned, so the caller sees each scope id that applies.
  if (kept.empty()) return std::nullopt;
  return kept;
}

AccessDecision AccessControl::decide_request(std::string_view command, std::string_view window,
                                             std::string_view webview,
                                             boost::urls::url_view url) const {
  RequestOrigin origin = classify_origin(url);
  // The decision keeps a pointer to this AccessControl, which has to outlive it.
  return AccessDecision{decide(command, window, webview, origin), origin.local, this};
}

namespace detail {
void missing_command_scope(std::uint64_t id) {
  // The id is added to the message before the fatal shell call.
  shell::fatal("missing command scope for key " + std::to_string(id));
}
}  // namespace detail

}  // namespace lumerik::bridge
