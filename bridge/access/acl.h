#pragma once
// Access control: which commands a page may call, from which window, web view and origin, and
// the scope values that limit what some commands do.

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "bridge/access/acl_data.h"
#include "shell/try.h"

namespace lumerik::bridge {

struct RequestOrigin {
  bool local = false;
  std::string url;  // the request's URL; remote contexts match their patterns against it

  bool operator==(const RequestOrigin&) const = default;
};

struct ExecutionContext {
  bool local = true;
  std::string url_pattern;  // remote contexts only

  bool operator==(const ExecutionContext&) const = default;
};

struct AccessEntry {
  ExecutionContext context;
  std::vector<std::string> windows;   // label patterns
  std::vector<std::string> webviews;  // label patterns
  std::optional<std::uint64_t> scope_id;

  bool operator==(const AccessEntry&) const = default;
};

using ResolvedPermissions = std::vector<AccessEntry>;

// The access table as the host consults it; built once at start-up and never changed.
struct AccessTable {
  // Keyed by full command name: "plugin:<plugin>|<command>", or the bare name of an
  // application command.
  std::map<std::string, std::vector<AccessEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<AccessEntry>, std::less<>> denied;
  std::map<std::uint64_t, ScopeEntries> command_scopes;
  // Keyed by plugin name; app_acl_key for the application's own commands.
  std::map<std::string, ScopeEntries, std::less<>> global_scopes;
  // True when the application declares command permissions of its own.
  bool app_manifest = false;
};

// Resolves the table from manifests and capabilities: every capability's references are
// expanded (sets recursively, across manifests), and each command a permission allows or denies
// gets one entry per execution context of the capability. Fails on a reference that names no
// manifest, permission or set, and on a set that contains itself.
std::expected<AccessTable, std::string> resolve_access_table(
    const std::vector<Manifest>& manifests, const std::vector<Capability>& capabilities);

// The table of this build, from compiled_manifests() and compiled_capabilities().
std::expected<AccessTable, std::string> compiled_access_table();

// What the router needs to know about one request.
class AccessControl;

struct AccessDecision {
  std::optional<ResolvedPermissions> permissions;  // none: nothing grants the command
  bool local_origin = false;
  // The access control that decided: a command reads its scopes there. Null when the decider
  // is not an access control (tests).
  const AccessControl* control = nullptr;
};

// A scope type decodes one scope value (a JSON value of the data) into its own record.
template <class T>
concept ScopeType = requires(const boost::json::value& value) {
  { T::decode(value) } -> std::same_as<std::expected<T, std::string>>;
};

// Decoded scope values: shared, never changed after decoding, so a command may keep them after
// the access table's lock has been released.
template <class T>
struct ScopeLists {
  std::vector<std::shared_ptr<const T>> allowed;
  std::vector<std::shared_ptr<const T>> denied;
};

template <class T>
using ScopeResult = std::expected<std::shared_ptr<const ScopeLists<T>>, std::string>;

class AccessControl {
 public:
  // `app_url` is the address the user interface is served from: pages of its scheme, host and
  // port are local. `own_scheme_https` says how the web views serve the host's own scheme:
  // https://shell.localhost instead of http://shell.localhost.
  explicit AccessControl(AccessTable table,
                         boost::urls::url app_url = boost::urls::url(compiled_app_url),
                         bool own_scheme_https = false);

  AccessControl(const AccessControl&) = delete;
  AccessControl& operator=(const AccessControl&) = delete;

  // Local when the URL names exactly an origin the host serves its pages from: the host's own
  // `shell` scheme in the form the web views serve it (http://shell.localhost, or its https form),
  // or the application URL's scheme, host and port. Ports are compared with the scheme's default
  // filled in; scheme and host without regard to ASCII case, host names as written (a trailing
  // dot, another spelling of an address or another port is another origin). A URL carrying user
  // information is never local. Everything else is remote: the engine sends every *.localhost
  // name to the loopback address, so any other port there is whatever program listens on it.
  RequestOrigin classify_origin(boost::urls::url_view url) const;

  // The entries that grant `command` to this window, web view and origin, in table order; none
  // when the command is denied for the origin or nothing grants it.
  std::optional<ResolvedPermissions> decide(std::string_view command, std::string_view window,
                                            std::string_view webview,
                                            const RequestOrigin& origin) const;

  // Origin classification and decision in one call, as the router asks for it.
  AccessDecision decide_request(std::string_view command, std::string_view window,
                                std::string_view webview, boost::urls::url_view url) const;

  bool app_manifest() const { return app_manifest_; }
  const boost::urls::url& app_url() const { return app_url_; }

  // The global scope of `plugin` (app_acl_key for the application), decoded into T. A plugin
  // without a global scope gets two empty lists. Decoded once per plugin and type.
  template <ScopeType T>
  ScopeResult<T> global_scope(std::string_view plugin) const;

  // The command scopes of the resolved entries, decoded into T and collected over the entries
  // in order. Entries without a scope id add nothing.
  template <ScopeType T>
  ScopeResult<T> command_scope(const ResolvedPermissions& permissions) const;

 private:
  template <class T>
  static std::expected<void, std::string> decode_into(const ScopeEntries& entries,
                                                      ScopeLists<T>& out);

  const AccessTable table_;
  const bool app_manifest_;
  const boost::urls::url app_url_;
  const bool own_scheme_https_;

  mutable std::mutex mutex_;
  mutable std::map<std::pair<std::type_index, std::string>, std::shared_ptr<const void>>
      global_cache_;
  mutable std::map<std::pair<std::uint64_t, std::type_index>, std::shared_ptr<const void>>
      command_cache_;
};

// Whole-text match of a label or URL pattern: `*` stands for any run of characters, `?` for
// one; every other character matches itself only.
bool pattern_matches(std::string_view pattern, std::string_view text);

namespace detail {
// The table promised a command scope it does not have: a broken invariant.
[[noreturn]] void missing_command_scope(std::uint64_t id);
}  // namespace detail

template <class T>
std::expected<void, std::string> AccessControl::decode_into(const ScopeEntries& entries,
                                                            ScopeLists<T>& out) {
  for (auto [source, target] :
       {std::pair{&entries.allow, &out.allowed}, std::pair{&entries.deny, &out.denied}}) {
    for (const boost::json::value& value : *source) {
      std::expected<T, std::string> decoded = T::decode(value);
      if (!decoded) return std::unexpected("error deserializing scope: " + decoded.error());
      target->push_back(std::make_shared<const T>(std::move(*decoded)));
    }
  }
  return {};
}

template <ScopeType T>
ScopeResult<T> AccessControl::global_scope(std::string_view plugin) const {
  std::lock_guard lock(mutex_);
  // Cached per plugin as well as per type: two plugins that share a scope type must not see
  // each other's values.
  auto key = std::pair{std::type_index(typeid(T)), std::string(plugin)};
  if (auto cached = global_cache_.find(key); cached != global_cache_.end()) {
    return std::static_pointer_cast<const ScopeLists<T>>(cached->second);
  }
  auto lists = std::make_shared<ScopeLists<T>>();
  if (auto entries = table_.global_scopes.find(plugin); entries != table_.global_scopes.end()) {
    LUMERIK_TRY(decode_into(entries->second, *lists));
  }
  std::shared_ptr<const ScopeLists<T>> shared = std::move(lists);
  global_cache_.emplace(std::move(key), shared);
  return shared;
}

template <ScopeType T>
ScopeResult<T> AccessControl::command_scope(const ResolvedPermissions& permissions) const {
  std::lock_guard lock(mutex_);
  auto collected = std::make_shared<ScopeLists<T>>();
  for (const AccessEntry& entry : permissions) {
    if (!entry.scope_id) continue;
    auto key = std::pair{*entry.scope_id, std::type_index(typeid(T))};
    std::shared_ptr<const ScopeLists<T>> lists;
    if (auto cached = command_cache_.find(key); cached != command_cache_.end()) {
      lists = std::static_pointer_cast<const ScopeLists<T>>(cached->second);
    } else {
      auto scope = table_.command_scopes.find(*entry.scope_id);
      if (scope == table_.command_scopes.end()) detail::missing_command_scope(*entry.scope_id);
      auto decoded = std::make_shared<ScopeLists<T>>();
      LUMERIK_TRY(decode_into(scope->second, *decoded));
      lists = std::move(decoded);
      command_cache_.emplace(key, lists);
    }
    collected->allowed.insert(collected->allowed.end(), lists->allowed.begin(),
                              lists->allowed.end());
    collected->denied.insert(collected->denied.end(), lists->denied.begin(), lists->denied.end());
  }
  return collected;
}

}  // namespace lumerik::bridge
