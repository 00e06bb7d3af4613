#include "plugins/builtin/path_commands.h"

#include <boost/json/value.hpp>
#include <optional>
#include <vector>

#include "bridge/decode.h"
#include "bridge/page_scripts.h"
#include "bridge/router.h"

namespace lumerik::plugins {

namespace {

using Outcome = std::expected<boost::json::value, std::string>;

// A JSON array of strings.
std::expected<std::vector<std::string>, std::string> decode_strings(const bridge::Invoke& invoke,
                                                                    std::string_view key) {
  auto value = bridge::decode_arg<boost::json::value>(invoke, key);
  if (!value) return std::unexpected(value.error());
  const std::string& command = invoke.request.cmd;
  const auto* array = value->if_array();
  if (!array)
    return std::unexpected(bridge::arg_error(
        command, key, bridge::invalid_type(bridge::describe(*value), "a sequence")));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    if (!text)
      return std::unexpected(bridge::arg_error(
          command, key, bridge::invalid_type(bridge::describe(element), "a string")));
    out.emplace_back(*text);
  }
  return out;
}

Outcome text_or(std::optional<std::string> text, std::string_view error) {
  if (!text) return std::unexpected(std::string(error));
  return boost::json::value(*text);
}

Outcome resolve_directory(const PathPluginOptions& options, const bridge::Invoke& invoke) {
  auto number = bridge::decode_arg<std::uint32_t>(invoke, "directory");
  if (!number) return std::unexpected(number.error());
  const auto directory = base_directory(*number);
  if (!directory)
    return std::unexpected(
        bridge::arg_error(invoke.request.cmd, "directory",
                          bridge::invalid_value("integer `" + std::to_string(*number) + "`",
                                                "a base directory number from 1 to 23")));
  auto path = bridge::decode_arg<std::optional<std::string>>(invoke, "path");
  if (!path) return std::unexpected(path.error());
  auto folder =
      resolve_base_directory(options.style, *directory, *path, options.identifier, options.folders);
  if (!folder) return std::unexpected(folder.error());
  return boost::json::value(*folder);
}

// The outcome of the command, or nothing when the plugin has no command of that name.
std::optional<Outcome> execute(const PathPluginOptions& options, const bridge::Invoke& invoke) {
  const std::string& command = invoke.request.cmd;
  const PathStyle style = options.style;
  if (command == "resolve_directory") return resolve_directory(options, invoke);
  if (command == "resolve" || command == "join") {
    auto paths = decode_strings(invoke, "paths");
    if (!paths) return std::unexpected(paths.error());
    if (command == "join") return boost::json::value(join(style, *paths));
    auto current = options.current_folder();
    if (!current) return std::unexpected("failed to read current dir: " + current.error());
    return boost::json::value(resolve(style, *current, *paths));
  }
  const bool known = command == "normalize" || command == "dirname" || command == "extname" ||
                     command == "basename" || command == "is_absolute";
  if (!known) return std::nullopt;
  auto path = bridge::decode_arg<std::string>(invoke, "path");
  if (!path) return std::unexpected(path.error());
  if (command == "normalize") return boost::json::value(normalize(style, *path));
  if (command == "dirname") return text_or(dirname(style, *path), "path does not have a parent");
  if (command == "extname")
    return text_or(extname(style, *path), "path does not have an extension");
  if (command == "is_absolute") return boost::json::value(is_absolute(style, *path));
  auto ext = bridge::decode_arg<std::optional<std::string>>(invoke, "ext");
  if (!ext) return std::unexpected(ext.error());
  return text_or(basename(style, *path, *ext), "path does not have a basename");
}

}  // namespace

bridge::Plugin path_plugin(PathPluginOptions options) {
  const std::string separator(path_separator(options.style));
  const std::string delimiter(path_delimiter(options.style));
  auto handler = [options = std::move(options)](bridge::Invoke& invoke) {
    auto outcome = execute(options, invoke);
    if (!outcome) return false;
    if (*outcome) {
      std::move(invoke.reply).ok(**outcome);
    } else {
      std::move(invoke.reply).error_text(outcome->error());
    }
    return true;
  };
  return bridge::Plugin("path", std::move(handler),
                        bridge::InitScript{bridge::path_init_script(separator, delimiter), true});
}

}  // namespace lumerik::plugins
