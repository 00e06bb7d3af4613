/*
 * Maps each folder kind to a Windows known folder, the executable's directory or the temp path,
 * and reads the current directory. Every wide path is converted to UTF-8. A path that fails the
 * conversion counts as absent, or as an error for the current folder. read_wide holds the
 * grow-and-retry loop shared by the three calls that report sizes.
 */
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>

#include "commands/file_io.h"
#include "commands/unicode.h"
#include "plugins/builtin/path_rules.h"
#include "plugins/builtin/system_folders.h"

namespace lumerik::plugins {

namespace {

std::optional<std::string> to_utf8(std::wstring_view wide) {
  return commands::utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  // The path is taken into ownership before the result is checked, so what the call allocated is
  // released with CoTaskMemFree on every return, the failing one included.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, &CoTaskMemFree);
  if (FAILED(result) || !path) return std::nullopt;
  return to_utf8(path);
}

// Calls `fill(buffer, size)`, which returns the length written or, when the buffer is too
// small, the size needed; grows the buffer until the text fits. Nothing on failure (0).
template <class Fill>
std::optional<std::wstring> read_wide(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A length below the size means the text fit. Otherwise the buffer grows to the larger of the
    // length asked for and twice its size. For a 300-character current folder,
    // GetCurrentDirectoryW with 260 slots returns 301, the buffer grows to max(301, 520) = 520,
    // and the next call returns 300.
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
  }
}

std::optional<std::string> executable_folder() {
  auto path = read_wide([](wchar_t* buffer, DWORD size) -> DWORD {
    const DWORD length = GetModuleFileNameW(nullptr, buffer, size);
    // GetModuleFileNameW reports a cut path by returning the full size rather than the size
    // needed, so size is passed on and read_wide doubles the buffer.
    return length == size ? size : length;  // truncated: ask for more
  });
  if (!path) return std::nullopt;
  auto utf8 = to_utf8(*path);
  if (!utf8) return std::nullopt;
  return dirname(PathStyle::windows, *utf8);
}

std::optional<std::string> temp_folder() {
  auto path = read_wide([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
  if (!path) return std::nullopt;
  // GetTempPathW ends the folder with a backslash; the other folders have none.
  if (path->size() > 3 && path->back() == L'\\') path->pop_back();
  return to_utf8(*path);
}

}  // namespace

std::optional<std::string> system_folder(Folder folder) {
  switch (folder) {
    case Folder::audio:
      return known_folder(FOLDERID_Music);
    case Folder::cache:
    case Folder::local_data:
      return known_folder(FOLDERID_LocalAppData);
    case Folder::config:
    case Folder::data:
      return known_folder(FOLDERID_RoamingAppData);
    case Folder::document:
      return known_folder(FOLDERID_Documents);
    case Folder::download:
      return known_folder(FOLDERID_Downloads);
    case Folder::picture:
      return known_folder(FOLDERID_Pictures);
    case Folder::public_share:
      return known_folder(FOLDERID_Public);
    case Folder::video:
      return known_folder(FOLDERID_Videos);
    case Folder::resource:
      return executable_folder();
    case Folder::temp:
      return temp_folder();
    case Folder::desktop:
      return known_folder(FOLDERID_Desktop);
    case Folder::home:
      return known_folder(FOLDERID_Profile);
    case Folder::template_files:
      return known_folder(FOLDERID_Templates);
    case Folder::executable:
    case Folder::font:
    case Folder::runtime:
      return std::nullopt;
  }
  // Reached only for a value outside the enumerators, since every listed case returns.
  return std::nullopt;
}

std::expected<std::string, std::string> current_folder() {
  auto path = read_wide([](wchar_t* buffer, DWORD size) {
    return GetCurrentDirectoryW(size, buffer);  // the size needed when too small
  });
  // The error code is read right after read_wide fails, before any further call can replace it.
  if (!path) return std::unexpected(commands::system_error_text(static_cast<int>(GetLastError())));
  auto utf8 = to_utf8(*path);
  if (!utf8) return std::unexpected(std::string("the current folder is not valid Unicode"));
  return *utf8;
}

}  // namespace lumerik::plugins
