#pragma once
// The path plugin: the page's path arithmetic and base directories (resolve_directory,
// resolve, normalize, join, dirname, extname, basename, is_absolute), with the plugin's page
// script that publishes the separator and delimiter of the same style.

#include <expected>
#include <functional>
#include <string>

#include "bridge/routing/plugin_store.h"
#include "plugins/builtin/base_directory.h"
#include "plugins/builtin/path_rules.h"

namespace lumerik::plugins {

using CurrentFolder = std::function<std::expected<std::string, std::string>()>;

struct PathPluginOptions {
  PathStyle style;
  std::string identifier;  // appended to the application's folders
  FolderLookup folders;
  CurrentFolder current_folder;
};

// The plugin "path". Its commands answer at once, on the thread that routes the call.
bridge::Plugin path_plugin(PathPluginOptions options);

}  // namespace lumerik::plugins
