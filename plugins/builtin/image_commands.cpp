#include "plugins/builtin/image_commands.h"

#include "bridge/decode.h"
#include "bridge/json_write.h"
#include "bridge/router.h"
#include "plugins/builtin/nested_value.h"

namespace lumerik::plugins {
namespace {

using Outcome = std::expected<std::string, std::string>;  // JSON text or error text

constexpr std::string_view kNoWebView = "failed to acquire webview reference";

void reply(bridge::Invoke& invoke, Outcome outcome) {
  if (outcome) {
    std::move(invoke.reply).ok_json(std::move(*outcome));
  } else {
    std::move(invoke.reply).error_text(outcome.error());
  }
}

Outcome run_image(ResourceTables& tables, const bridge::Invoke& invoke) {
  const std::string& command = invoke.request.cmd;
  if (command == "from_bytes") {
    if (auto bytes = bridge::decode_arg<bridge::ByteArray>(invoke, "bytes"); !bytes)
      return std::unexpected(bytes.error());
    return std::unexpected(std::string(kImageDecodingUnavailable));
  }
  if (command == "from_path") {
    if (auto path = bridge::decode_arg<std::string>(invoke, "path"); !path)
      return std::unexpected(path.error());
    return std::unexpected(std::string(kImageDecodingUnavailable));
  }
  if (command == "new") {
    auto rgba = bridge::decode_arg<bridge::ByteArray>(invoke, "rgba");
    if (!rgba) return std::unexpected(rgba.error());
    auto width = bridge::decode_arg<std::uint32_t>(invoke, "width");
    if (!width) return std::unexpected(width.error());
    auto height = bridge::decode_arg<std::uint32_t>(invoke, "height");
    if (!height) return std::unexpected(height.error());
    if (!invoke.webview) return std::unexpected(std::string(kNoWebView));
    auto image = make_image(*rgba, *width, *height);
    if (!image) return std::unexpected(image.error());
    return std::to_string(
        tables.add(invoke.webview->label(), std::make_shared<ImageResource>(std::move(*image))));
  }
  // rgba, size
  auto rid = bridge::decode_arg<std::uint32_t>(invoke, "rid");
  if (!rid) return std::unexpected(rid.error());
  if (!invoke.webview) return std::unexpected(std::string(kNoWebView));
  auto found = tables.get_as<ImageResource>(invoke.webview->label(), *rid, "an image");
  if (!found) return std::unexpected(found.error());
  const auto& image = *(*found)->image();
  if (command == "rgba") {
    return bridge::json_byte_array(
        std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()));
  }
  return R"({"width":)" + std::to_string(image.width) + R"(,"height":)" +
         std::to_string(image.height) + "}";
}

bool is_image_command(std::string_view command) {
  return command == "new" || command == "rgba" || command == "size" || command == "from_bytes" ||
         command == "from_path";
}

}  // namespace

std::expected<std::shared_ptr<const shell::RgbaImage>, std::string> make_image(
    std::string_view rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0)
    return std::unexpected("an image needs a width and a height of at least 1 pixel, not " +
                           std::to_string(width) + " x " + std::to_string(height));
  // width * height fits in 64 bits; 4 bytes per pixel may not, so the size is divided.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (rgba.size() % 4 != 0 || rgba.size() / 4 != pixels)
    return std::unexpected("an RGBA image of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels needs 4 bytes for each of its " +
                           std::to_string(pixels) + " pixels, but the data has " +
                           std::to_string(rgba.size()) + " bytes");
  auto image = std::make_shared<shell::RgbaImage>();
  image->width = width;
  image->height = height;
  image->rgba.assign(rgba.begin(), rgba.end());
  return image;
}

std::expected<std::shared_ptr<const shell::RgbaImage>, std::string> resolve_image(
    const boost::json::value& value, const ResourceTables& tables, std::string_view label,
    std::string_view command, std::string_view key) {
  const auto argument_error = [&](const std::string& reason) {
    return std::unexpected(bridge::arg_error(command, key, reason));
  };
  if (value.is_string() || value.is_array())
    return std::unexpected(std::string(kImageDecodingUnavailable));
  if (const auto* object = value.if_object()) {
    auto rgba = required_field<bridge::ByteArray>(*object, "rgba");
    if (!rgba) return argument_error(rgba.error());
    auto width = required_field<std::uint32_t>(*object, "width");
    if (!width) return argument_error(width.error());
    auto height = required_field<std::uint32_t>(*object, "height");
    if (!height) return argument_error(height.error());
    return make_image(*rgba, *width, *height);
  }
  auto rid = decode_nested<std::uint32_t>(value);
  if (!rid) return argument_error(rid.error());
  auto found = tables.get_as<ImageResource>(label, *rid, "an image");
  if (!found) return std::unexpected(found.error());
  return (*found)->image();
}

bridge::Plugin image_plugin(std::shared_ptr<ResourceTables> tables) {
  auto handler = [tables = std::move(tables)](bridge::Invoke& invoke) {
    if (!is_image_command(invoke.request.cmd)) return false;
    reply(invoke, run_image(*tables, invoke));
    return true;
  };
  return bridge::Plugin("image", std::move(handler));
}

bridge::Plugin resources_plugin(std::shared_ptr<ResourceTables> tables) {
  auto handler = [tables = std::move(tables)](bridge::Invoke& invoke) {
    if (invoke.request.cmd != "close") return false;
    auto outcome = [&]() -> Outcome {
      auto rid = bridge::decode_arg<std::uint32_t>(invoke, "rid");
      if (!rid) return std::unexpected(rid.error());
      if (!invoke.webview) return std::unexpected(std::string(kNoWebView));
      if (auto closed = tables->close(invoke.webview->label(), *rid); !closed)
        return std::unexpected(closed.error());
      return "null";
    }();
    reply(invoke, std::move(outcome));
    return true;
  };
  return bridge::Plugin("resources", std::move(handler));
}

}  // namespace lumerik::plugins
