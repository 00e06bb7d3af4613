/*
 * Keeps RGBA images in per-web-view resource tables and serves them to pages. make_image checks
 * the sizes and copies the bytes into a new shared image. The image commands add that image to the
 * caller's table or read it back by id. resolve_image lets other plugins accept either a stored id
 * or an inline RGBA object. Anything that would need an image decoder fails with
 * image_decoding_unavailable. Every command that touches a table needs a calling web view, because
 * the table is chosen by that view's label.
 */
#include "plugins/builtin/image_commands.h"

#include "bridge/routing/command_table.h"
#include "plugins/builtin/nested_value.h"
#include "shell/try.h"

namespace lumerik::plugins {
namespace {

template <class T>
using Result = std::expected<T, std::string>;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace
}  // namespace lumerik::plugins

namespace lumerik::bridge {
// Specialising json_fields turns ImageSize into a JSON record, so the size command answers
// {"width":W,"height":H} in that order. The specialisation has to be in the bridge namespace,
// where the primary template is declared.
template <>
inline constexpr auto json_fields<plugins::ImageSize> =
    std::tuple{json_field("width", &plugins::ImageSize::width),
               json_field("height", &plugins::ImageSize::height)};
}  // namespace lumerik::bridge

namespace lumerik::plugins {
namespace {

// The image `rid` in the calling web view's table.
Result<std::shared_ptr<const shell::RgbaImage>> stored_image(const ResourceTables& tables,
                                                             const bridge::Invoke& invoke,
                                                             std::uint32_t rid) {
  // Without a web view there is no label to choose a table by, so the lookup is never tried.
  if (!invoke.webview) return std::unexpected(std::string(bridge::no_web_view_error));
  // The table lookup checks both that the id exists and that it holds an image; the description
  // "an image" is passed along for its error text.
  auto found = LUMERIK_TRY(tables.get_as<ImageResource>(invoke.webview->label(), rid, "an image"));
  return found->image();
}

}  // namespace

std::expected<std::shared_ptr<const shell::RgbaImage>, std::string> make_image(
    std::string_view rgba, std::uint32_t width, std::uint32_t height) {
  // A zero dimension is refused before the size check. Otherwise an empty buffer would pass as a 0
  // x N image.
  if (width == 0 || height == 0)
    return std::unexpected("an image needs a width and a height of at least 1 pixel, not " +
                           std::to_string(width) + " x " + std::to_string(height));
  // width * height fits in 64 bits; 4 bytes per pixel may not, so the size is divided.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Dividing the size by 4 instead of multiplying the pixel count avoids overflow. For example, 2
  // x 3 pixels needs 24 bytes: 25 bytes fails the remainder test, and 20 bytes fails the quotient
  // test.
  if (rgba.size() % 4 != 0 || rgba.size() / 4 != pixels)
    return std::unexpected("an RGBA image of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels needs 4 bytes for each of its " +
                           std::to_string(pixels) + " pixels, but the data has " +
                           std::to_string(rgba.size()) + " bytes");
  auto image = std::make_shared<shell::RgbaImage>();
  image->width = width;
  image->height = height;
  // The bytes are copied, so the image does not depend on the argument's buffer once the command
  // returns.
  image->rgba.assign(rgba.begin(), rgba.end());
  return image;
}

std::expected<std::shared_ptr<const shell::RgbaImage>, std::string> resolve_image(
    const boost::json::value& value, const ResourceTables& tables, std::string_view label,
    std::string_view command, std::string_view key) {
  const auto argument_error = [&](const std::string& reason) {
    return std::unexpected(bridge::arg_error(command, key, reason));
  };
  // Strings (paths) and arrays (file bytes) are turned away first, so they get the decoding
  // message rather than the error of reading them as an id.
  if (value.is_string() || value.is_array())
    return std::unexpected(std::string(image_decoding_unavailable));
  // In the object form, each of rgba, width and height must be present and of the right type. The
  // first one that fails is reported as an argument error naming `command` and `key`.
  if (const auto* object = value.if_object()) {
    auto rgba = required_field<bridge::ByteArray>(*object, "rgba");
    if (!rgba) return argument_error(rgba.error());
    auto width = required_field<std::uint32_t>(*object, "width");
    if (!width) return argument_error(width.error());
    auto height = required_field<std::uint32_t>(*object, "height");
    if (!height) return argument_error(height.error());
    return make_image(*rgba, *width, *height);
  }
  // Any other value must decode as an unsigned 32-bit resource id.
  auto rid = decode_nested<std::uint32_t>(value);
  if (!rid) return argument_error(rid.error());
  // The lookup uses the table of `label` that the caller passes in, not a web view taken from an
  // invoke.
  auto found = LUMERIK_TRY(tables.get_as<ImageResource>(label, *rid, "an image"));
  return found->image();
}

bridge::Plugin image_plugin(std::shared_ptr<ResourceTables> tables) {
  using bridge::command;
  using bridge::Invoke;
  return bridge::Plugin(
      "image",
      bridge::CommandTable({
          command("new", {"rgba", "width", "height"},
                  [tables](const Invoke& invoke, bridge::JsonBytes rgba, std::uint32_t width,
                           std::uint32_t height) -> Result<ResourceId> {
                    // Checked before make_image, so a call with no web view never builds an image.
                    if (!invoke.webview)
                      return std::unexpected(std::string(bridge::no_web_view_error));
                    auto image = LUMERIK_TRY(make_image(rgba.bytes, width, height));
                    // The table returns the new id, which the page keeps to refer to the image.
                    // The stored resource shares the image rather than copying its pixels again.
                    return tables->add(invoke.webview->label(),
                                       std::make_shared<ImageResource>(std::move(image)));
                  }),
          command("rgba", {"rid"},
                  [tables](const Invoke& invoke, std::uint32_t rid) -> Result<bridge::JsonBytes> {
                    auto image = LUMERIK_TRY(stored_image(*tables, invoke, rid));
                    const auto& rgba = image->rgba;
                    // The pixels are wrapped in JsonBytes, so the reply writes one integer per
                    // byte; a 2 x 2 image answers with 16 numbers.
                    return bridge::JsonBytes{std::string(rgba.begin(), rgba.end())};
                  }),
          command("size", {"rid"},
                  [tables](const Invoke& invoke, std::uint32_t rid) -> Result<ImageSize> {
                    auto image = LUMERIK_TRY(stored_image(*tables, invoke, rid));
                    return ImageSize{image->width, image->height};
                  }),
          command("from_bytes", {"bytes"},
                  [](bridge::JsonBytes) -> Result<void> {
                    // The bytes argument is taken but never read; this command always fails.
                    return std::unexpected(std::string(image_decoding_unavailable));
                  }),
          command("from_path", {"path"},
                  [](std::string) -> Result<void> {
                    // The same holds for a path: nothing is read from it.
                    return std::unexpected(std::string(image_decoding_unavailable));
                  }),
      }));
}

bridge::Plugin resources_plugin(std::shared_ptr<ResourceTables> tables) {
  return bridge::Plugin(
      "resources", bridge::CommandTable({bridge::command(
                       "close", {"rid"},
                       [tables](const bridge::Invoke& invoke, std::uint32_t rid) -> Result<void> {
                         if (!invoke.webview)
                           return std::unexpected(std::string(bridge::no_web_view_error));
                         // Closing removes the id from the caller's table only. That table also
                         // holds menu nodes, so any kind of resource can be closed here.
                         return tables->close(invoke.webview->label(), rid);
                       })}));
}

}  // namespace lumerik::plugins
