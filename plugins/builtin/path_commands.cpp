/*
 * Builds the "path" plugin: a command table whose handlers call the path rules in the configured
 * style, plus an init script that gives the page the same style's separator and delimiter. The
 * options are moved into one shared const object. The lambdas that need folders or the current
 * folder capture that object, while the pure string commands capture only the style. A decoder
 * specialisation lets the table turn a JSON number into a BaseDirectory, and text_or turns an
 * absent result into the command's error text.
 */
#include "plugins/builtin/path_commands.h"

#include <memory>
#include <optional>
#include <vector>

#include "bridge/routing/command_table.h"
#include "bridge/scripts/page_scripts.h"
#include "shell/try.h"

namespace lumerik::plugins {

namespace {

template <class T>
using Result = std::expected<T, std::string>;

// Turns nothing into the given error text. For example, dirname of "/" becomes the error "path
// does not have a parent".
Result<std::string> text_or(std::optional<std::string> text, std::string_view error) {
  if (!text) return std::unexpected(std::string(error));
  return std::move(*text);
}

}  // namespace
}  // namespace lumerik::plugins

namespace lumerik::bridge {
// The number of a base directory, from 1 to 23.
template <>
struct ArgDecoder<plugins::BaseDirectory> {
  static std::expected<plugins::BaseDirectory, std::string> decode(const JsonText& value) {
    // The JSON value must first decode as an unsigned 32-bit integer; only then is the number
    // checked by base_directory.
    auto number = LUMERIK_TRY(decode_value<std::uint32_t>(value));
    const auto directory = plugins::base_directory(number);
    if (!directory)
      return std::unexpected(invalid_value("integer `" + std::to_string(number) + "`",
                                           "a base directory number from 1 to 23"));
    return *directory;
  }
};
}  // namespace lumerik::bridge

namespace lumerik::plugins {

bridge::Plugin path_plugin(PathPluginOptions options) {
  using bridge::command;
  // Separator and delimiter are read before options is moved into the shared object below.
  const std::string separator(path_separator(options.style));
  const std::string delimiter(path_delimiter(options.style));
  auto o = std::make_shared<const PathPluginOptions>(std::move(options));
  const PathStyle style = o->style;
  bridge::CommandTable commands({
      command("resolve_directory", {"directory", "path"},
              [o](BaseDirectory directory, std::optional<std::string> path) {
                return resolve_base_directory(o->style, directory, path, o->identifier, o->folders);
              }),
      command("resolve", {"paths"},
              [o](std::vector<std::string> paths) -> Result<std::string> {
                // The current folder is asked for on every call, so a change between calls is
                // seen. A failure becomes the command's error, behind a prefix.
                auto current = o->current_folder();
                if (!current)
                  return std::unexpected("failed to read current dir: " + current.error());
                return resolve(o->style, *current, paths);
              }),
      command("normalize", {"path"}, [style](std::string path) { return normalize(style, path); }),
      command("join", {"paths"},
              [style](std::vector<std::string> paths) { return join(style, paths); }),
      command("dirname", {"path"},
              [style](std::string path) {
                return text_or(dirname(style, path), "path does not have a parent");
              }),
      command("extname", {"path"},
              [style](std::string path) {
                return text_or(extname(style, path), "path does not have an extension");
              }),
      command("basename", {"path", "ext"},
              [style](std::string path, std::optional<std::string> ext) {
                return text_or(basename(style, path, ext), "path does not have a basename");
              }),
      command("is_absolute", {"path"},
              [style](std::string path) { return is_absolute(style, path); }),
  });
  return bridge::Plugin("path", std::move(commands),
                        bridge::InitScript{bridge::path_init_script(separator, delimiter), true});
}

}  // namespace lumerik::plugins
