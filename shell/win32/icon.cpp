/*
 * Converts between the executable's icon resource and RGBA pixels. load_default_window_icon loads
 * the icon at the system's large size, takes its colour bitmap from GetIconInfo, reads it as a
 * 32-bit top-down DIB and swaps blue and red. Once the icon has loaded, both bitmaps and the icon
 * are freed on every path. icon_from_rgba swaps the channels back and builds an icon whose alpha
 * decides transparency.
 */
#include "shell/win32/icon.h"

#include <cstdio>

namespace lumerik::shell::win32 {
namespace {

std::string hresult_text(HRESULT result) {
  char text[32];
  std::snprintf(text, sizeof(text), "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  return text;
}

int icon_length(int metric) {
  const int length = GetSystemMetrics(metric);
  // A metric of 0 or less, as when the query fails, falls back to 32.
  return length < 1 ? 32 : length;
}

}  // namespace

std::expected<RgbaImage, std::string> load_default_window_icon(WORD resource) {
  const int width = icon_length(SM_CXICON);
  const int height = icon_length(SM_CYICON);
  HANDLE loaded = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON,
                             width, height, 0);
  if (!loaded)
    return std::unexpected(hresult_text(static_cast<HRESULT>(0x80070000u | GetLastError())));
  HICON icon = static_cast<HICON>(loaded);

  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) {
    const DWORD error = GetLastError();
    DestroyIcon(icon);
    return std::unexpected(hresult_text(static_cast<HRESULT>(0x80070000u | error)));
  }
  // Each branch below assigns it, so its default value is never returned.
  std::expected<RgbaImage, std::string> result;
  if (!info.hbmColor) {
    result = std::unexpected("monochrome icons are not supported");
  } else {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // rows from top to bottom
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height),
                               image.pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetDIBits answers the number of rows copied; any other count, 0 included, fails.
    if (rows != height) {
      result = std::unexpected("failed to read the pixels of the window icon");
    } else {
      // GetDIBits gives blue, green, red, alpha.
      for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        std::swap(image.pixels[i], image.pixels[i + 2]);
      result = std::move(image);
    }
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return result;
}

HICON icon_from_rgba(const RgbaImage& image) {
  // Empty sizes and pixel buffers of the wrong length return null before any system call.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  // Colour and transparency come from the alpha channel; the mask only has to exist.
  std::vector<std::uint8_t> bgra(image.pixels);
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  // Mask rows are padded to a multiple of 2 bytes: width 20 gives (35 / 16) * 2 = 4 bytes per row.
  std::vector<std::uint8_t> mask(((image.width + 15) / 16 * 2) * image.height, 0);
  return CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(image.width),
                    static_cast<int>(image.height), 1, 32, mask.data(), bgra.data());
}

}  // namespace lumerik::shell::win32
