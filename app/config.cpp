/*
 * Builds the compiled-in configuration and answers questions on it: compiled_config chooses a
 * development or a distribution set-up by whether the embedded user interface table is empty,
 * app_url follows that choice through dev_url, and package_info turns the version text into a
 * checked semantic version.
 */
#include "app/config.h"

#include "shell/try.h"

namespace lumerik::app {

boost::json::value Config::plugin_config(std::string_view plugin) const {
  // A plugin with no entry gets JSON null rather than an empty object.
  if (const boost::json::value* entry = plugins.if_contains(plugin)) return *entry;
  return nullptr;
}

boost::urls::url Config::app_url() const {
  return dev_url ? *dev_url : boost::urls::url(own_scheme_url);
}

WindowEntry main_window_entry() {
  WindowEntry entry;
  entry.title = "Lumerik Studio - Desktop Lumerik Generator & Publisher";
  entry.width = 1280;
  entry.height = 850;
  entry.min_width = 960;
  entry.min_height = 640;
  entry.center = true;
  return entry;
}

Config compiled_config(AssetTable ui) {
  Config config;
  config.product_name = "Lumerik Studio";
  config.version = "1.0.0";
  config.identifier = "com.quillstack.lumerikstudio";
  config.windows = {main_window_entry()};
  config.frontend_dist = "../dist";
  // An empty table sets dev_url, so app_url returns the development server; otherwise dev_url
  // stays none, the table is kept in assets, and app_url returns own_scheme_url.
  if (ui.empty())
    config.dev_url = boost::urls::url("http://localhost:1420/");
  else
    config.assets = ui;
  return config;
}

Config compiled_config() {
  return compiled_config(embedded_ui());
}

std::expected<PackageInfo, std::string> package_info(const Config& config) {
  auto version = LUMERIK_TRY(SemVer::parse(config.version));
  return PackageInfo{config.product_name, std::move(version), "lumerik-generator"};
}

}  // namespace lumerik::app
