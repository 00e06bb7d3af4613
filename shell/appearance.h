#pragma once
// How a window looks: its light or dark theme and a colour. The window entry is decoded into
// these, the backends apply them and the theme notifications carry them.

#include <cstdint>

namespace lumerik::shell {

enum class Theme { light, dark };

// A colour with 8 bits per channel; alpha 0 is fully transparent, 255 fully opaque.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace lumerik::shell
