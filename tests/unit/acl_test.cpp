/*
 * Checks the access-control layer from its compiled data through to individual decisions.
 * Manifests of permissions and a capability are resolved into an AccessTable. That table maps
 * "plugin:<plugin>|<command>" keys to allowed and denied entries and holds global and per-command
 * scopes. An AccessControl built on a table sorts request origins into local or remote and decides
 * a command for a window and web-view label. It also decodes the table's JSON scope values into
 * caller-chosen types, caching each result. The tests cover the shipped data, resolution of set
 * references, origin parsing through the scheme-request channel, glob patterns, scope decoding and
 * concurrent use.
 */
#include "bridge/access/acl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <set>
#include <thread>

#include "bridge/channel/scheme_request.h"

namespace lumerik::bridge {
namespace {

// Only called on literal URLs that parse.
boost::urls::url url(std::string_view text) {
  return boost::urls::url(text);
}

// If the compiled data fails to resolve, the error is recorded as a test failure and an empty
// table is returned. The test then fails on its later checks instead of dereferencing the error.
AccessTable compiled_table() {
  auto table = compiled_access_table();
  EXPECT_TRUE(table) << table.error();
  return table ? std::move(*table) : AccessTable{};
}

// Every command that the application grants to its pages, by plugin.
const std::map<std::string, std::vector<std::string>> granted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "shell_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// Totals per manifest add up: 0 + 32 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 158 + 7 = 337. Every
// command has one allow and one deny permission, so core:window's 158 means 79 commands. The
// opener's 7 is 3 commands × 2 plus allow-default-urls.
TEST(AccessData, CatalogueHasAnAllowAndADenyPermissionPerCommand) {
  std::vector<Manifest> manifests = compiled_manifests();
  std::size_t total = 0;
  std::map<std::string, std::size_t> per_manifest;
  for (const Manifest& manifest : manifests) {
    total += manifest.permissions.size();
    per_manifest[manifest.name] = manifest.permissions.size();
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // allow-default-urls carries only a URL scope and no command, so it is checked separately at
      // the end.
      if (id == "allow-default-urls") continue;
      // Exactly one command each way, with the identifier made from its name.
      const auto& commands =
          id.starts_with("allow-") ? permission.commands_allow : permission.commands_deny;
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_EQ(permission.commands_allow.size() + permission.commands_deny.size(), 1u) << id;
      // Identifiers are the command name with underscores turned into hyphens and "allow-" or
      // "deny-" in front, as the two examples below show.
      EXPECT_EQ(id, id.starts_with("allow-") ? allow_identifier(commands[0])
                                             : deny_identifier(commands[0]));
      EXPECT_FALSE(permission.scope) << id;
    }
  }
  EXPECT_EQ(total, 337u);
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},          {"core:app", 32},     {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 158}, {"opener", 7}};
  EXPECT_EQ(per_manifest, expected);
  EXPECT_EQ(allow_identifier("set_title"), "allow-set-title");
  EXPECT_EQ(deny_identifier("set_as_help_menu_for_nsapp"), "deny-set-as-help-menu-for-nsapp");

  // Relies on the opener manifest coming last in compiled order.
  const Manifest& opener = manifests.back();
  ASSERT_EQ(opener.name, "opener");
  const Permission& urls = opener.permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty());
  EXPECT_TRUE(urls.commands_deny.empty());
  ASSERT_TRUE(urls.scope);
  EXPECT_EQ(urls.scope->allow, (std::vector<boost::json::value>{
                                   boost::json::parse(R"({"url":"mailto:*"})"),
                                   boost::json::parse(R"({"url":"tel:*"})"),
                                   boost::json::parse(R"({"url":"http://*"})"),
                                   boost::json::parse(R"({"url":"https://*"})"),
                               }));
  EXPECT_TRUE(urls.scope->deny.empty());
}

TEST(AccessData, TheOneCapabilityCoversTheMainWindowLocally) {
  std::vector<Capability> capabilities = compiled_capabilities();
  ASSERT_EQ(capabilities.size(), 1u);
  const Capability& capability = capabilities[0];
  EXPECT_TRUE(capability.local);
  EXPECT_TRUE(capability.remote_urls.empty());
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.webviews.empty());
  // core:default and opener:default are permission sets, which resolution expands into the
  // individual permissions checked in the AccessTable tests.
  EXPECT_EQ(capability.permissions, (std::vector<std::string>{"core:default", "opener:default"}));
}

TEST(AccessTable, ResolvesToExactlyTheGrantedCommands) {
  AccessTable table = compiled_table();
  std::set<std::string> expected;
  for (const auto& [plugin, commands] : granted) {
    for (const std::string& command : commands) expected.insert("plugin:" + plugin + "|" + command);
  }
  // 94 is the sum of the grants per plugin: 8 + 4 + 5 + 22 + 2 + 8 + 1 + 12 + 4 + 28.
  ASSERT_EQ(expected.size(), 94u);

  std::set<std::string> actual;
  // An entry holds the origin context (local flag and remote URL pattern), window patterns,
  // web-view patterns and an optional scope id. The one local capability for "main" without scopes
  // yields exactly one such entry per command.
  const AccessEntry only{{true, {}}, {"main"}, {}, std::nullopt};
  for (const auto& [command, entries] : table.allowed) {
    actual.insert(command);
    EXPECT_EQ(entries, std::vector<AccessEntry>{only}) << command;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  // Nothing is denied and no granted command has a scope, so both maps stay empty. The compiled
  // data also has no application manifest with command permissions.
  EXPECT_FALSE(table.app_manifest);

  ASSERT_EQ(table.global_scopes.size(), 1u);
  // The opener's only global scope comes from allow-default-urls, in the order the manifest lists
  // the URLs.
  const ScopeEntries& opener = table.global_scopes.at("opener");
  ASSERT_EQ(opener.allow.size(), 4u);
  EXPECT_EQ(boost::json::serialize(boost::json::array(opener.allow.begin(), opener.allow.end())),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener.deny.empty());
}

TEST(AccessTable, ResolutionFollowsReferencesAndReportsBrokenOnes) {
  // Every test manifest has the same four permissions. allow-a and deny-a act on command a, scoped
  // grants b with a scope, and global has a scope but no command. Only the name and the default
  // set differ between manifests.
  auto manifest = [](std::string name, std::vector<std::string> defaults) {
    Manifest m;
    m.name = std::move(name);
    m.default_set = PermissionSet{"default", std::move(defaults)};
    m.permissions.emplace("allow-a", Permission{"allow-a", {"a"}, {}, {}});
    m.permissions.emplace("deny-a", Permission{"deny-a", {}, {"a"}, {}});
    ScopeEntries scope{{boost::json::value(1)}, {boost::json::value(2)}};
    m.permissions.emplace("scoped", Permission{"scoped", {"b"}, {}, scope});
    m.permissions.emplace("global", Permission{"global", {}, {}, scope});
    return m;
  };
  Capability capability;
  capability.local = true;
  capability.remote_urls = {"https://example.com/*"};
  capability.windows = {"w*"};
  capability.permissions = {"core:default"};

  // Sets reach across manifests; a permission reached twice counts once; a scoped permission
  // with commands gets a command scope, one without commands feeds the plugin's global scope.
  std::vector<Manifest> manifests = {
      manifest("core", {"core:x:default", "other:default"}),
      manifest("core:x", {"allow-a", "scoped", "global", "allow-a"}),
      manifest("other", {"deny-a", "core:x:default"}),
      manifest(std::string(app_acl_key), {}),
  };
  // Tracing the resolution: core:default reaches core:x:default and other:default, and
  // other:default reaches core:x:default again. The manifest "core:x" contributes under plugin x
  // and "other" under plugin other, so only x|a and x|b end up allowed.
  auto table = resolve_access_table(manifests, {capability});
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->allowed.size(), 2u);
  const auto& a = table->allowed.at("plugin:x|a");
  ASSERT_EQ(a.size(), 2u);
  // The capability is local and has one remote URL, so each permission yields two entries: the
  // local one first, then one for the remote pattern.
  EXPECT_EQ(a[0], (AccessEntry{{true, {}}, {"w*"}, {}, std::nullopt}));
  EXPECT_EQ(a[1], (AccessEntry{{false, "https://example.com/*"}, {"w*"}, {}, std::nullopt}));
  const auto& b = table->allowed.at("plugin:x|b");
  ASSERT_EQ(b.size(), 2u);
  // Both entries for b carry a scope id. That id's command scope holds the single allowed value of
  // the scoped permission.
  ASSERT_TRUE(b[0].scope_id);
  EXPECT_EQ(table->command_scopes.at(*b[0].scope_id).allow.size(), 1u);
  EXPECT_EQ(table->denied.at("plugin:other|a").size(), 2u);
  // global is reached twice, through core:x:default and through other:default, yet its values 1
  // and 2 appear once each.
  EXPECT_EQ(table->global_scopes.at("x").allow, std::vector<boost::json::value>{1});
  EXPECT_EQ(table->global_scopes.at("x").deny, std::vector<boost::json::value>{2});
  EXPECT_TRUE(table->app_manifest);  // the application's manifest has command permissions

  struct Broken {
    std::vector<std::string> defaults;
    std::string error;
  };
  // Each case replaces core's default set. A reference to a missing manifest, a missing permission
  // or core:default itself stops resolution with the error text shown.
  for (const Broken& broken : std::vector<Broken>{
           {{"nosuch:default"}, "unknown manifest `nosuch` in permission `nosuch:default`"},
           {{"allow-zzz"}, "unknown permission `allow-zzz` in manifest `core`"},
           {{"core:default"}, "permission set `core:default` includes itself"},
       }) {
    // The inner braces build a one-element manifest list holding only core.
    auto result = resolve_access_table({manifest("core", broken.defaults)}, {capability});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), broken.error);
  }
}

// What a request's origin comes to on the scheme route: the Origin header is parsed as the
// channel parses it, then judged.
enum class Judged { local, remote, refused };

// The method, URI and other headers are fixed, so only the Origin decides whether parsing fails. A
// failed parse must give exactly the invalid-URL error and counts as refused. Otherwise the
// classified origin must keep the header text unchanged, and its local flag decides the result.
Judged judge_origin(const AccessControl& control, std::string_view origin) {
  shell::SchemeRequest request{.method = "POST",
                               .uri = "ipc://localhost/x",
                               .headers = {{"Shell-Invoke-Key", "k"},
                                           {"Origin", std::string(origin)},
                                           {"Shell-Callback", "1"},
                                           {"Shell-Error", "2"}},
                               .body = {}};
  auto parsed = parse_scheme_request(request);
  if (!parsed) {
    EXPECT_EQ(parsed.error(), "Origin header is not a valid URL") << origin;
    return Judged::refused;
  }
  RequestOrigin judged = control.classify_origin(parsed->url);
  EXPECT_EQ(judged.url, origin);
  return judged.local ? Judged::local : Judged::remote;
}

TEST(Origin, LocalIsExactlyTheOriginsTheHostServes) {
  // The application URL of a development build, and the host's own scheme in its http form.
  AccessControl control(AccessTable{});
  using enum Judged;
  struct Case {
    std::string_view origin;
    Judged judged;
  };
  for (const Case& c : std::vector<Case>{
           // The application URL: its scheme, host and port; path, query and fragment aside.
           {"http://localhost:1420", local},
           {"http://localhost:1420/", local},
           {"http://localhost:1420/some/page?x=1#y", local},
           {"HTTP://LOCALHOST:1420", local},
           {"http://localhost:01420", local},
           {"http://localhost:1421", remote},
           {"http://localhost:14200", remote},
           {"http://localhost:66956", remote},  // 1420 + 65536
           {"http://localhost", remote},
           {"http://localhost:80", remote},
           {"http://localhost:", remote},
           {"https://localhost:1420", remote},
           {"ws://localhost:1420", remote},
           {"http://localhost.:1420", remote},
           {"http://user@localhost:1420", remote},
           {"http://user:pw@localhost:1420/", remote},
           {"http://127.0.0.1:1420", remote},
           {"http://127.1:1420", remote},
           {"http://2130706433:1420", remote},
           {"http://[::1]:1420", remote},
           {"http://[::ffff:127.0.0.1]:1420", remote},
           {"http://0.0.0.0:1420", remote},
           {"http://app.localhost:1420", remote},
           {"http://localhost%3A1420", remote},
           // The host's own scheme, served as http://shell.localhost: no port or port 80 only.
           {"http://shell.localhost", local},
           {"http://shell.localhost/index.html", local},
           {"http://shell.localhost:80", local},
           {"http://Shell.LocalHost/", local},
           {"http://shell.localhost:1421", remote},
           {"http://shell.localhost:1420", remote},
           {"http://shell.localhost:443", remote},
           {"http://shell.localhost:8080/", remote},
           {"http://shell.localhost:", remote},
           {"https://shell.localhost", remote},  // not the form this host serves
           {"https://shell.localhost:443/", remote},
           {"http://shell.localhost.", remote},
           {"http://shell.localhost.:80/", remote},
           {"http://x@shell.localhost/", remote},
           {"http://shell.localhost@evil.example/", remote},
           {"http://evil.example/#@shell.localhost", remote},
           {"http://shell%2Elocalhost/", remote},
           {"http://a.shell.localhost/", remote},
           {"http://shell.localhost.example.com/", remote},
           {"http://ipc.localhost/", remote},
           {"ws://shell.localhost/", remote},
           {"ftp://shell.localhost/", remote},
           {"shell://localhost/", remote},
           {"http://127.0.0.1/", remote},
           {"http://[::1]/", remote},
           // Anything else.
           {"https://example.com/", remote},
           {"about:blank", remote},
           {"data:text/html,x", remote},
           {"blob:http://localhost:1420/0a1b", remote},
           {"file:///index.html", remote},
           {"http:shell.localhost", remote},
           // Sandboxed frames and other opaque origins send "null", which is no URL at all.
           {"null", refused},
           {"", refused},
       }) {
    // On failure, the origin text is printed with the message.
    EXPECT_EQ(judge_origin(control, c.origin), c.judged) << c.origin;
  }
}

TEST(Origin, TheApplicationUrlAndTheSchemeFormAreParameters) {
  struct Case {
    std::string_view app_url;
    bool https;
    std::string_view origin;
    Judged judged;
  };
  using enum Judged;
  for (const Case& c : std::vector<Case>{
           {"http://localhost:5173/", false, "http://localhost:5173", local},
           {"http://localhost:5173/", false, "http://localhost:1420", remote},
           // Without a port the scheme's default port is the application's, written out or not.
           {"https://app.test/", false, "https://app.test:443", local},
           {"https://app.test/", false, "https://app.test", local},
           {"https://app.test/", false, "https://app.test:8443", remote},
           {"https://app.test/", false, "http://app.test", remote},
           {"http://[::1]:1420/", false, "http://[::1]:1420", local},
           {"http://[::1]:1420/", false, "http://localhost:1420", remote},
           // A build that serves its own scheme in the https form: that form only.
           {"http://localhost:1420/", true, "https://shell.localhost", local},
           {"http://localhost:1420/", true, "https://shell.localhost:443", local},
           {"http://localhost:1420/", true, "https://shell.localhost:80", remote},
           {"http://localhost:1420/", true, "http://shell.localhost", remote},
           // A build carrying its user interface: the application URL is the own scheme's.
           {"http://shell.localhost/", false, "http://shell.localhost", local},
           {"http://shell.localhost/", false, "http://shell.localhost:1420", remote},
       }) {
    // A fresh control is built for each case from an empty table and the case's parameters.
    AccessControl control(AccessTable{}, url(c.app_url), c.https);
    EXPECT_EQ(judge_origin(control, c.origin), c.judged)
        << c.app_url << (c.https ? " https " : " http ") << c.origin;
  }
  EXPECT_EQ(AccessControl(AccessTable{}).app_url().buffer(), "http://localhost:1420/");
}

TEST(Decide, GrantsListedCommandsToTheMainWindowOnLocalPages) {
  AccessControl control(compiled_table());
  const AccessEntry only{{true, {}}, {"main"}, {}, std::nullopt};
  for (const auto& [plugin, commands] : granted) {
    for (const std::string& command : commands) {
      std::string full = "plugin:" + plugin + "|" + command;
      // decide_request classifies the page URL and looks up the command for the window and
      // web-view labels. It returns the matching entries, if any, and whether the origin was
      // local.
      AccessDecision decision =
          control.decide_request(full, "main", "main", url("http://localhost:1420/"));
      ASSERT_TRUE(decision.permissions) << full;
      EXPECT_EQ(*decision.permissions, ResolvedPermissions{only});
      EXPECT_TRUE(decision.local_origin);
    }
  }
  // The window label alone decides, whatever the web view is called.
  EXPECT_TRUE(control.decide("plugin:window|title", "main", "other", {true, ""}));
  EXPECT_TRUE(control.decide("plugin:tray|new", "main", "main", {true, ""}));
  EXPECT_TRUE(control.decide("plugin:window|internal_toggle_maximize", "main", "main", {true, ""}));
  // The compiled table has no application manifest, as the AccessTable test above found.
  EXPECT_FALSE(control.app_manifest());
}

TEST(Decide, RefusesWhatIsNotGranted) {
  AccessControl control(compiled_table());
  struct Case {
    std::string_view command, window, url;
  };
  // Command keys must match whole and by case: a trailing space or "Window" finds no grant.
  // Commands outside the granted list, including ones without a plugin prefix, are refused too.
  for (const Case& c : std::vector<Case>{
           {"plugin:opener|open_path", "main", "http://localhost:1420/"},
           {"plugin:window|set_title", "main", "http://localhost:1420/"},
           {"plugin:window|create", "main", "http://localhost:1420/"},
           {"plugin:window|start_dragging", "main", "http://localhost:1420/"},
           {"plugin:webview|create_webview_window", "main", "http://localhost:1420/"},
           {"plugin:app|app_hide", "main", "http://localhost:1420/"},
           {"plugin:__SHELL_CHANNEL__|fetch", "main", "http://localhost:1420/"},
           {"save_file_text", "main", "http://localhost:1420/"},
           {"plugin:window|title ", "main", "http://localhost:1420/"},
           {"plugin:Window|title", "main", "http://localhost:1420/"},
           // A remote page, even inside the main window.
           {"plugin:window|title", "main", "https://example.com/"},
           {"plugin:opener|open_url", "main", "http://localhost:8080/"},
           // Another window, even on a local page: labels match whole and by case.
           {"plugin:window|title", "other", "http://localhost:1420/"},
           {"plugin:window|title", "Main", "http://localhost:1420/"},
           {"plugin:window|title", "main2", "http://localhost:1420/"},
           {"plugin:window|title", "", "http://localhost:1420/"},
       }) {
    AccessDecision decision = control.decide_request(c.command, c.window, "main", url(c.url));
    EXPECT_FALSE(decision.permissions) << c.command << " " << c.window << " " << c.url;
  }
  // The origin is classified even when no permission matches, so a remote page is reported as not
  // local.
  EXPECT_FALSE(
      control.decide_request("save_file_text", "main", "main", url("https://x.org/")).local_origin);
}

TEST(Decide, DenialsAndRemoteContexts) {
  // A command both allowed and denied is refused for the contexts the denial covers, whatever
  // the labels; a remote context matches only URLs of its pattern.
  AccessTable table;
  AccessEntry local{{true, {}}, {"main"}, {}, std::nullopt};
  // The remote entry matches a window labelled "other" or a web view matching "view*". Its URL
  // must match the pattern.
  AccessEntry remote{{false, "https://*.example.com/*"}, {"other"}, {"view*"}, std::nullopt};
  table.allowed["plugin:p|a"] = {local, remote};
  table.allowed["plugin:p|b"] = {local, remote};
  // The denial covers only remote origins under bad.example.com. Its window pattern "x" matches
  // none of the labels used below.
  table.denied["plugin:p|b"] = {AccessEntry{{false, "https://bad.example.com/*"}, {"x"}, {}, {}}};
  AccessControl control(std::move(table));

  auto decided = control.decide("plugin:p|a", "main", "w", {true, ""});
  ASSERT_TRUE(decided);
  EXPECT_EQ(*decided, ResolvedPermissions{local});

  RequestOrigin good{false, "https://www.example.com/page"};
  // The window "nomatch" matches nothing, but the web view "view-1" matches "view*" and the URL
  // matches the remote pattern.
  decided = control.decide("plugin:p|a", "nomatch", "view-1", good);
  ASSERT_TRUE(decided);
  EXPECT_EQ(*decided, ResolvedPermissions{remote});
  // The origin is remote, so the local entry does not apply. The remote entry needs window "other"
  // or a "view*" web view, and neither "main" nor "w" qualifies.
  EXPECT_FALSE(control.decide("plugin:p|a", "main", "w", good));  // remote entry's labels only
  EXPECT_FALSE(control.decide("plugin:p|a", "other", "w", {false, "https://example.org/"}));

  // The origin is local, so the remote-only denial does not touch it.
  EXPECT_TRUE(control.decide("plugin:p|b", "main", "w", {true, ""}));
  EXPECT_TRUE(control.decide("plugin:p|b", "other", "w", good));
  // bad.example.com matches both patterns, and the denial wins even though the labels differ from
  // its "x".
  EXPECT_FALSE(control.decide("plugin:p|b", "other", "w", {false, "https://bad.example.com/x"}));
}

TEST(Pattern, GlobMatchesTheWholeText) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  // The cases show the rules: "*" matches any run of characters, including none, and "?" exactly
  // one character. Brackets are literal, case counts, and the pattern must cover the whole text.
  for (const Case& c : std::vector<Case>{
           {"main", "main", true},
           {"main", "mai", false},
           {"main", "mainx", false},
           {"main", "MAIN", false},
           {"", "", true},
           {"", "a", false},
           {"*", "", true},
           {"*", "anything", true},
           {"m*n", "main", true},
           {"m*n", "mainx", false},
           {"a*b*c", "aXbYbZc", true},
           {"a*b*c", "aXbYbZ", false},
           {"ma?n", "main", true},
           {"ma?n", "man", false},
           {"https://*", "https://x.org/", true},
           {"[a]", "[a]", true},
           {"[a]", "a", false},
       }) {
    EXPECT_EQ(pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

// A scope type of the opener's shape: { "url": string }.
struct UrlScope {
  std::string url;
  // Accepts only an object with a string "url". Any other value gives the error that scope lookups
  // prefix with "error deserializing scope: ".
  static std::expected<UrlScope, std::string> decode(const boost::json::value& value) {
    const auto* object = value.if_object();
    const auto* url = object ? object->if_contains("url") : nullptr;
    if (!url || !url->is_string()) return std::unexpected("missing field `url`");
    return UrlScope{std::string(url->get_string())};
  }
};

// Decodes anything; counts how often it ran.
struct Counted {
  // Shared across all instances. Tests reset it to 0 before counting.
  static inline int decodes = 0;
  static std::expected<Counted, std::string> decode(const boost::json::value&) {
    ++decodes;
    return Counted{};
  }
};

TEST(Scopes, OpenerGlobalScopeHasTheFourDefaultUrls) {
  AccessControl control(compiled_table());
  // The result points to an object whose allowed and denied lists hold decoded values by pointer.
  auto scope = control.global_scope<UrlScope>("opener");
  ASSERT_TRUE(scope) << scope.error();
  std::vector<std::string> urls;
  for (const auto& value : (*scope)->allowed) urls.push_back(value->url);
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE((*scope)->denied.empty());

  // Decoded once: the same shared lists come back.
  auto again = control.global_scope<UrlScope>("opener");
  ASSERT_TRUE(again);
  // A second lookup for the same plugin and type returns the same object, so the values were
  // decoded only once.
  EXPECT_EQ(again->get(), scope->get());

  // The same type for another plugin or the application does not see the opener's values.
  for (std::string_view plugin : {app_acl_key, std::string_view("window")}) {
    auto empty = control.global_scope<UrlScope>(plugin);
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)->allowed.empty()) << plugin;
    EXPECT_TRUE((*empty)->denied.empty()) << plugin;
  }

  // Nothing in the resolved permissions carries a scope id.
  auto decided = control.decide("plugin:opener|open_url", "main", "main", {true, ""});
  ASSERT_TRUE(decided);
  // The resolved entries carry no scope id, so the command scope collects nothing and is empty
  // rather than failed.
  auto command = control.command_scope<UrlScope>(*decided);
  ASSERT_TRUE(command);
  EXPECT_TRUE((*command)->allowed.empty());
  EXPECT_TRUE((*command)->denied.empty());
}

TEST(Scopes, DecodeFailureIsReportedAndNotCached) {
  AccessTable table;
  // The allowed list holds the number 5, which UrlScope cannot decode, so the whole global scope
  // fails.
  table.global_scopes["p"] = {{boost::json::parse(R"({"url":"a"})"), boost::json::value(5)}, {}};
  table.command_scopes[7] = {{boost::json::parse(R"({"url":"x"})")}, {boost::json::value(1)}};
  table.command_scopes[8] = {{boost::json::parse(R"({"url":"y"})")}, {}};
  AccessControl control(std::move(table));

  // Repeating the lookup gives the same error, so the failure was not stored as a result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto scope = control.global_scope<UrlScope>("p");
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error(), "error deserializing scope: missing field `url`");
  }

  // The ids 8 and 7 exist in the table, and the entry without an id contributes nothing. Scope 7's
  // denied value 1 is the one UrlScope rejects.
  ResolvedPermissions permissions{
      AccessEntry{{true, {}}, {"main"}, {}, 8},
      AccessEntry{{true, {}}, {"main"}, {}, std::nullopt},
      AccessEntry{{true, {}}, {"main"}, {}, 7},
  };
  auto failed = control.command_scope<UrlScope>(permissions);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "error deserializing scope: missing field `url`");

  // Collected over the entries in order, each scope decoded once per type.
  Counted::decodes = 0;
  auto counted = control.command_scope<Counted>(permissions);
  ASSERT_TRUE(counted);
  // Scope 8 gives "y" and scope 7 gives "x" for allowed, and scope 7 gives 1 for denied: 2 + 1 = 3
  // decodes.
  EXPECT_EQ((*counted)->allowed.size(), 2u);
  EXPECT_EQ((*counted)->denied.size(), 1u);
  EXPECT_EQ(Counted::decodes, 3);
  // The second call reuses the cached values, so the count stays at 3.
  ASSERT_TRUE(control.command_scope<Counted>(permissions));
  EXPECT_EQ(Counted::decodes, 3);
}

TEST(ScopesDeathTest, MissingCommandScopeIsFatal) {
  AccessControl control(AccessTable{});
  ResolvedPermissions permissions{AccessEntry{{true, {}}, {"main"}, {}, 42}};
  // The id 42 is absent from the empty table's command scopes, which ends the process. The pattern
  // anchors the whole message, including its newline.
  EXPECT_DEATH((void)control.command_scope<UrlScope>(permissions),
               "^missing command scope for key 42\n$");
}

TEST(Decide, SafeFromManyThreads) {
  AccessControl control(compiled_table());
  std::vector<std::thread> threads;
  std::atomic<int> granted_count = 0;
  for (int t = 0; t < 4; ++t) {
    // Each of the 4 threads decides 200 times and looks up the opener scope alongside, so
    // decisions and scope caching run concurrently. A grant every time gives 4 × 200 = 800.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (control.decide("plugin:window|title", "main", "main", {true, ""})) ++granted_count;
        ASSERT_TRUE(control.global_scope<UrlScope>("opener"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(granted_count, 800);
}

}  // namespace
}  // namespace lumerik::bridge
