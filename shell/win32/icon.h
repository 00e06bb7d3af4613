#pragma once
// The default window icon: the executable's icon group 32512 at the system's large icon size,
// as RGBA pixels, and a window icon made back from such pixels.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace lumerik::shell::win32 {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes per pixel, rows from top to bottom
};

inline constexpr WORD default_icon_resource = 32512;

// Loads icon `resource` of this executable at SM_CXICON x SM_CYICON (32 when the system
// answers less than 1). A failed load is the HRESULT of the last error; an icon without
// colours is refused with "monochrome icons are not supported".
std::expected<RgbaImage, std::string> load_default_window_icon(
    WORD resource = default_icon_resource);

// An icon for WM_SETICON, owned by the caller (DestroyIcon). Null when the system refuses it.
HICON icon_from_rgba(const RgbaImage& image);

}  // namespace lumerik::shell::win32
