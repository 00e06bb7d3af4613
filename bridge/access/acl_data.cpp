/*
 * Builds the compiled-in permission catalogue and the application's one capability. Each
 * ManifestSource pairs a manifest name with its command list and its default-set references.
 * compiled_manifests turns every command into an allow- and a deny- permission through hyphenated,
 * copies the default references into a set named default, and then adds the opener's URL scope
 * permission. The core manifest has no commands: its default set only points at the default sets
 * of the other core manifests, so a capability naming core:default reaches all of them once
 * resolve_access_table expands and checks the references.
 */
#include "bridge/access/acl_data.h"

#include <algorithm>
#include <boost/json/object.hpp>
#include <span>

namespace lumerik::bridge {
namespace {

using Names = std::span<const std::string_view>;

// One plugin manifest as written: its commands (every command gets an allow- and a deny-
// permission) and the references of its default set, in order.
struct ManifestSource {
  // Matched against the manifest part of a reference; names such as core:path contain a colon
  // themselves, so core:path:default names the default set of core:path.
  std::string_view name;
  // Plugin-local command names, written with underscores; empty for core, which then gets no
  // permissions of its own.
  Names commands;
  // Each reference must name a permission of this manifest or a set of another manifest, or
  // resolution of the table fails.
  Names default_set;
};

// Every command here gets an allow- and a deny- permission in the catalogue, whether or not the
// default set below grants it.
constexpr std::string_view app_commands[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "exit",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "shell_version",
    "version",
};
// Grants only these eight commands by default; app_hide, exit, set_app_theme and the rest stay
// ungranted unless a capability names their allow- permission. allow-shell-version comes from
// shell_version by the underscore-to-hyphen rule.
constexpr std::string_view app_default[] = {
    "allow-version",         "allow-name",
    "allow-shell-version",   "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows",
};

constexpr std::string_view event_commands[] = {"emit", "emit_to", "listen", "unlisten"};
// Like the image, menu, path, resources and tray defaults, this list grants every command of its
// manifest; the app, webview and window defaults grant only part of theirs.
constexpr std::string_view event_default[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};

constexpr std::string_view image_commands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view image_default[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};

constexpr std::string_view menu_commands[] = {
    "append",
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
    "text",
};
// The order here, not the command list's, is the order of the set's references.
constexpr std::string_view menu_default[] = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

constexpr std::string_view path_commands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::string_view path_default[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

constexpr std::string_view resources_commands[] = {"close"};
constexpr std::string_view resources_default[] = {"allow-close"};

constexpr std::string_view tray_commands[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view tray_default[] = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

constexpr std::string_view webview_commands[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Only four of the webview commands: creating, closing, showing and every set_webview_ command
// need an explicit grant.
constexpr std::string_view webview_default[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size",
                                                "allow-internal-toggle-devtools"};

constexpr std::string_view window_commands[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_fullscreen_on_monitor",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// No set_ command, nor show, hide, close or create, is in the window default; granting one takes a
// capability that names its allow- permission.
constexpr std::string_view window_default[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

// References only, in the <manifest>:<set> form; each named manifest must appear in
// manifest_sources with a default set, or resolving core:default fails.
constexpr std::string_view core_default[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// open_path gets allow- and deny- permissions like the others but is left out of the opener
// default.
constexpr std::string_view opener_commands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// allow-default-urls is not generated from a command: compiled_manifests adds it by hand after the
// loop, so it exists when this set is resolved.
constexpr std::string_view opener_default[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};

// The URLs that the opener may open without a more specific grant.
constexpr std::string_view opener_default_urls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// The output order of compiled_manifests. Each entry's spans refer to the static arrays above,
// which outlive every use.
const ManifestSource manifest_sources[] = {
    {"core", {}, core_default},
    {"core:app", app_commands, app_default},
    {"core:event", event_commands, event_default},
    {"core:image", image_commands, image_default},
    {"core:menu", menu_commands, menu_default},
    {"core:path", path_commands, path_default},
    {"core:resources", resources_commands, resources_default},
    {"core:tray", tray_commands, tray_default},
    {"core:webview", webview_commands, webview_default},
    {"core:window", window_commands, window_default},
    {"opener", opener_commands, opener_default},
};

// The prefix followed by the command with each underscore turned into a hyphen and every other
// character copied as it is: ("allow-", "remove_at") gives "allow-remove-at".
std::string hyphenated(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

// Owned copies of the views, since Manifest and PermissionSet hold std::string.
std::vector<std::string> strings(Names names) {
  return {names.begin(), names.end()};
}

}  // namespace

// Must produce the spelling the default lists use: allow_identifier("emit_to") is "allow-emit-to".
std::string allow_identifier(std::string_view command) {
  return hyphenated("allow-", command);
}
// No default list names a deny- identifier, so these permissions only take part where a capability
// references one.
std::string deny_identifier(std::string_view command) {
  return hyphenated("deny-", command);
}

// Builds a fresh vector on each call. Every manifest's default set is named default and no other
// sets are created. The opener entry is found with find_if and dereferenced without a comparison
// against end, so manifest_sources must keep a manifest named opener.
std::vector<Manifest> compiled_manifests() {
  std::vector<Manifest> manifests;
  for (const ManifestSource& source : manifest_sources) {
    Manifest manifest;
    manifest.name = source.name;
    manifest.default_set = PermissionSet{"default", strings(source.default_set)};
    for (std::string_view command : source.commands) {
      std::string allow = allow_identifier(command);
      std::string deny = deny_identifier(command);
      // emplace keeps the first entry for a key, so a command listed twice yields one pair; the
      // allow-permission lists the command in commands_allow, the deny-permission in
      // commands_deny, and neither has a scope.
      manifest.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}, {}});
      manifest.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}, {}});
    }
    manifests.push_back(std::move(manifest));
  }

  // The opener's scope-only permission: no command, only the URLs it may open.
  Manifest& opener = *std::find_if(manifests.begin(), manifests.end(),
                                   [](const Manifest& m) { return m.name == "opener"; });
  // One allowed scope value per pattern, each a JSON object {"url": pattern}; the deny list stays
  // empty. Turning these into records is left to the scope type that decodes them.
  ScopeEntries urls;
  for (std::string_view url : opener_default_urls) {
    urls.allow.push_back(boost::json::object{{"url", url}});
  }
  // Both command lists are empty: this permission grants and denies nothing itself and carries
  // only the scope. Emplaced last, it would be dropped if an opener command named default_urls had
  // already produced the same identifier.
  opener.permissions.emplace("allow-default-urls",
                             Permission{"allow-default-urls", {}, {}, std::move(urls)});
  return manifests;
}

// One local capability for windows labelled main, with no remote URL patterns and no web view
// patterns. core:default pulls in the core manifest's default set and through it every core
// default; opener:default adds the opener default, URL scope included.
std::vector<Capability> compiled_capabilities() {
  Capability main;
  main.identifier = "default";
  main.description = "Capability for the main window";
  main.local = true;
  main.windows = {"main"};
  main.permissions = {"core:default", "opener:default"};
  return {std::move(main)};
}

}  // namespace lumerik::bridge
