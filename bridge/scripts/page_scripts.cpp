/*
 * Renders the page scripts from the embedded template sources and assembles the ordered
 * init-script list for one web view. Values enter a template through template_value, which turns a
 * JSON value into a JSON.parse call on a single-quoted literal. Script text enters as it is, and
 * render_template does the substitution in one left-to-right scan. render_init_scripts nests
 * renders: the pattern and core scripts are rendered first, then inserted raw into the init
 * wrapper.
 */
#include "bridge/scripts/page_scripts.h"

#include <boost/json/serialize.hpp>

#include "bridge/scripts/script_sources.h"
#include "json/json_write.h"

namespace lumerik::bridge {

namespace {

// Serializing as a JSON string escapes quotes and control characters; template_value then escapes
// for the single-quoted literal. Example: a"b becomes JSON.parse('"a\\"b"').
std::string string_value(std::string_view text) {
  return template_value(boost::json::string(text.data(), text.size()));
}

}  // namespace

std::string template_value(const boost::json::value& value) {
  const std::string json = boost::json::serialize(value);
  std::string out = "JSON.parse('";
  out.reserve(json.size() + 16);
  for (char c : json) {
    // A backslash from JSON's own escaping is doubled, so the script literal hands JSON.parse the
    // original escape; a single quote is escaped so it cannot close the literal.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

std::string render_template(std::string_view source, std::initializer_list<Replacement> values) {
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (pos < source.size()) {
    // Every placeholder begins with "__", so the text up to the next such mark is copied in one
    // piece.
    const std::size_t mark = source.find("__", pos);
    if (mark == std::string_view::npos) break;
    out.append(source, pos, mark - pos);
    pos = mark;
    const Replacement* hit = nullptr;
    // The first placeholder in list order that matches wins.
    for (const auto& value : values) {
      if (source.substr(pos).starts_with(value.placeholder)) {
        hit = &value;
        break;
      }
    }
    if (hit) {
      out += hit->text;
      pos += hit->placeholder.size();
    } else {
      // No placeholder matches here: one character is copied and the search resumes at the next
      // one. So "___x__" still finds a placeholder "__x__" starting at the second underscore.
      out += source[pos++];
    }
  }
  // Copies what follows the last "__", or the whole source when it holds none; an empty source
  // gives an empty result.
  out.append(source.substr(std::min(pos, source.size())));
  return out;
}

std::string render_invoke_script(std::string_view invoke_key) {
  return render_template(script_sources::invoke,
                         {{"__RAW_process_ipc_message_fn__", script_sources::process_ipc_message},
                          {"__TEMPLATE_invoke_key__", string_value(invoke_key)}});
}

std::string webview_ipc_script() {
  return std::string(script_sources::webview_ipc);
}

std::string opener_init_script() {
  return std::string(script_sources::link_click);
}

std::string path_init_script(std::string_view separator, std::string_view delimiter) {
  return render_template(script_sources::path_plugin,
                         {{"__TEMPLATE_sep__", string_value(separator)},
                          {"__TEMPLATE_delimiter__", string_value(delimiter)}});
}

std::string event_init_script() {
  return render_template(script_sources::event_plugin, {{"__RAW_unregister_listener_function__",
                                                         script_sources::unregister_listener}});
}

std::string window_init_script() {
  return std::string(script_sources::drag_region);
}

std::vector<InitScript> render_init_scripts(const InitScriptOptions& options) {
  std::vector<InitScript> scripts;
  scripts.reserve(4 + options.plugin_scripts.size() + options.webview_scripts.size());

  // The first four scripts are all main-frame-only.
  scripts.push_back({std::string(script_sources::bootstrap), true});
  scripts.push_back({std::string(options.invoke_script), true});

  // Labels go in as JSON string literals, not as template values.
  const std::string window_label = json_string(options.window_label);
  const std::string webview_label = json_string(options.webview_label);
  scripts.push_back(
      {render_template(script_sources::metadata, {{"__RAW_window_label__", window_label},
                                                  {"__RAW_webview_label__", webview_label}}),
       true});

  // The pattern object {"pattern":"brownfield"} goes in as a template value.
  boost::json::object pattern;
  pattern["pattern"] = "brownfield";
  const std::string pattern_script =
      render_template(script_sources::pattern, {{"__TEMPLATE_pattern__", template_value(pattern)}});
  const std::string core_script = render_template(
      script_sources::core,
      {{"__TEMPLATE_protocol_scheme__", string_value(options.https_scheme ? "https" : "http")}});
  // With freeze_prototype off, the placeholder is replaced by an empty string and simply
  // disappears.
  scripts.push_back(
      {render_template(script_sources::init,
                       {{"__RAW_freeze_prototype__",
                         options.freeze_prototype ? script_sources::freeze_prototype : ""},
                        {"__RAW_pattern_script__", pattern_script},
                        {"__RAW_ipc_script__", script_sources::ipc},
                        {"__RAW_core_script__", core_script},
                        {"__RAW_event_initialization_script__", script_sources::event_registry}}),
       true});

  for (const auto& plugin : options.plugin_scripts) {
    // The line breaks keep a trailing line comment of the body from swallowing the call.
    scripts.push_back({"(function () {\n" + plugin.script + "\n})()", plugin.main_frame_only});
  }
  // The web view's own scripts come last, with their flags and text unchanged.
  for (const auto& own : options.webview_scripts) scripts.push_back(own);
  return scripts;
}

}  // namespace lumerik::bridge
