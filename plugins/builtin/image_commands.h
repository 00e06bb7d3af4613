#pragma once
// The image and resources plugins: RGBA images kept in the calling web view's resource table,
// and the command that takes any resource out of it.

#include <boost/json/value.hpp>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/routing/plugin_store.h"
#include "plugins/builtin/resource_table.h"
#include "shell/menu.h"

namespace lumerik::plugins {

// The failure of every command that would have to decode an image file.
inline constexpr std::string_view image_decoding_unavailable =
    "decoding image files is not available in this build";

// An image in a resource table. Immutable.
class ImageResource final : public Resource {
 public:
  explicit ImageResource(std::shared_ptr<const shell::RgbaImage> image)
      : image_(std::move(image)) {}
  const std::shared_ptr<const shell::RgbaImage>& image() const { return image_; }

 private:
  std::shared_ptr<const shell::RgbaImage> image_;
};

// An image of `width` x `height` pixels from its RGBA bytes; fails when the sizes do not fit.
std::expected<std::shared_ptr<const shell::RgbaImage>, std::string> make_image(
    std::string_view rgba, std::uint32_t width, std::uint32_t height);

// The image that a command argument names: the id of an image in the table of `label`, or an
// object with `rgba`, `width` and `height`. Bytes of an image file (an array) and a file path
// (a string) fail with image_decoding_unavailable. `key` and `command` name the argument in
// the argument errors.
std::expected<std::shared_ptr<const shell::RgbaImage>, std::string> resolve_image(
    const boost::json::value& value, const ResourceTables& tables, std::string_view label,
    std::string_view command, std::string_view key);

// The plugin "image": new, rgba, size, from_bytes, from_path.
bridge::Plugin image_plugin(std::shared_ptr<ResourceTables> tables);
// The plugin "resources": close.
bridge::Plugin resources_plugin(std::shared_ptr<ResourceTables> tables);

}  // namespace lumerik::plugins
