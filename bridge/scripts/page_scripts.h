#pragma once
// The page scripts as the host hands them to a web view: rendered from the embedded templates
// of bridge/scripts, in the order in which every new document runs them.
//
// Templates carry placeholders. `__TEMPLATE_x__` stands for a value, inserted as a JSON.parse
// call on its quoted JSON text; `__RAW_x__` stands for script text, inserted as it is.

#include <boost/json/value.hpp>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview.h"

namespace lumerik::bridge {

using shell::InitScript;

// JSON.parse('...') on the JSON text of the value, with a backslash put before every
// backslash and every single quote of that text.
std::string template_value(const boost::json::value& value);

struct Replacement {
  std::string_view placeholder;
  std::string_view text;
};
// Replaces every occurrence of each placeholder in one pass over `source`; inserted text is
// not searched again.
std::string render_template(std::string_view source, std::initializer_list<Replacement> values);

// The transport. It carries the invoke key, so it is rendered once per process and the same
// text serves every web view. Never log it.
std::string render_invoke_script(std::string_view invoke_key);

// What every web view runs at the start of each document before the init scripts below: the
// page's `window.ipc`, sending posted messages through the web view's message channel.
std::string webview_ipc_script();

// The bodies of the plugins' init scripts, as the plugin records hold them; the list below
// wraps each in an immediately invoked function.
std::string opener_init_script();  // the link-click script
// `separator` and `delimiter` are the platform's path separator and list delimiter: "\" and
// ";" on Windows, "/" and ":" elsewhere.
std::string path_init_script(std::string_view separator, std::string_view delimiter);
std::string event_init_script();   // __SHELL_EVENT_PLUGIN_INTERNALS__
std::string window_init_script();  // the drag-region script

struct InitScriptOptions {
  std::string_view window_label;
  std::string_view webview_label;
  bool https_scheme = false;                    // the HTTPS form of the custom schemes
  bool freeze_prototype = false;                // freeze Object.prototype before anything else runs
  std::string_view invoke_script;               // from render_invoke_script
  std::span<const InitScript> plugin_scripts;   // in plugin store order
  std::span<const InitScript> webview_scripts;  // the web view's own configured scripts
};

// The ordered list for one web view: bootstrap, invoke script, metadata and the init wrapper
// (all main-frame-only), the plugins' scripts each wrapped as a function body with its own
// flag, then the web view's own scripts unchanged.
std::vector<InitScript> render_init_scripts(const InitScriptOptions& options);

}  // namespace lumerik::bridge
