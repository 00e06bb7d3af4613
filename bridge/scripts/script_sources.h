#pragma once
// The page scripts of bridge/scripts, embedded at build time (one per .js file, by file name).

#include <string_view>

namespace lumerik::bridge::script_sources {

extern const std::string_view bootstrap;
extern const std::string_view invoke;
extern const std::string_view process_ipc_message;
extern const std::string_view metadata;
extern const std::string_view init;
extern const std::string_view freeze_prototype;
extern const std::string_view pattern;
extern const std::string_view ipc;
extern const std::string_view core;
extern const std::string_view event_registry;
extern const std::string_view unregister_listener;
extern const std::string_view event_plugin;
extern const std::string_view path_plugin;
extern const std::string_view link_click;
extern const std::string_view drag_region;
extern const std::string_view webview_ipc;

}  // namespace lumerik::bridge::script_sources
