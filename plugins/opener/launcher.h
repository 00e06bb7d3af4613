#pragma once
// Where the opener meets the system: handing a URL or file to its handler, showing items in
// the file manager, and the path rules that revealing needs. One header, two implementations:
// launcher_win32.cpp (the shell's own calls) and launcher_posix.cpp (xdg-open and the file
// manager's D-Bus interface, each started as a program with an argument vector, never through a
// shell). Every error is the text that the page receives.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumerik::plugins {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Hands `target` (a URL or a path, free of NULs) to the handler the system has for it, or to
  // the program `with` as its one argument. A folder opens in the file manager.
  virtual std::expected<void, std::string> open(const std::string& target,
                                                const std::optional<std::string>& with) = 0;

  // Opens the file manager on `folder` with `items` (absolute paths directly inside it)
  // selected. Fails only when a path cannot be put into the form the file manager takes;
  // whether the file manager then shows them is not reported.
  virtual std::expected<void, std::string> show_items(const std::string& folder,
                                                      const std::vector<std::string>& items) = 0;
};

// The launcher of this platform.
std::shared_ptr<Launcher> system_launcher();

inline constexpr std::string_view empty_path_error = "cannot make an empty path absolute";

// `path` made absolute against the current folder by the platform's rules. Fails with
// empty_path_error for the empty path and with the NUL text for a path holding U+0000.
std::expected<std::string, std::string> absolute_path(std::string_view path);

// The folder that holds the absolute path `path`; nothing for a root.
std::optional<std::string> parent_folder(std::string_view path);

}  // namespace lumerik::plugins
