#include "app/config.h"

namespace lumerik::app {

boost::json::value Config::plugin_config(std::string_view plugin) const {
  if (const boost::json::value* entry = plugins.if_contains(plugin)) return *entry;
  return nullptr;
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

Config compiled_config() {
  Config config;
  config.product_name = "Lumerik Studio";
  config.version = "1.0.0";
  config.identifier = "com.quillstack.lumerikstudio";
  config.windows = {main_window_entry()};
  config.dev_url = boost::urls::url("http://localhost:1420/");
  config.frontend_dist = "../dist";
  return config;
}

std::expected<PackageInfo, std::string> package_info(const Config& config) {
  auto version = SemVer::parse(config.version);
  if (!version) return std::unexpected(std::move(version.error()));
  return PackageInfo{config.product_name, std::move(*version), "lumerik-generator"};
}

}  // namespace lumerik::app
