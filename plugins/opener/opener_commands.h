#pragma once
// The opener's three commands, open_url, open_path and reveal_item_in_dir, and the host's own
// entries that open and reveal without a scope check.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.h"
#include "plugins/opener/launcher.h"
#include "plugins/opener/opener_scope.h"

namespace lumerik::plugins {

inline constexpr std::string_view kPathMissingError = "path doesn't exist";

// Whether the plugin-local name is one of the three commands.
bool is_opener_command(std::string_view command);

// Decodes one opener command, checks it against the opener's global scope read from
// `invoke.access` (no access control: an empty scope, which admits nothing) and carries it out
// through `launcher`, replying through the call's reply handle. An admitted URL reaches the
// launcher as launchable_url makes it, and one that it cannot make into a URL is refused. Blocks while the launcher
// works, so it runs on a worker, never on the main thread.
void run_opener_command(Launcher& launcher, bridge::Invoke invoke);

// The host's entry for opening a file or folder: what open_path does once the scope has
// admitted the path. The page's open_path is not granted, and no scope entry names a path, so
// this is the only way to it.
std::expected<void, std::string> open_path(Launcher& launcher, std::string_view path,
                                           std::optional<std::string> with = std::nullopt);

// Shows each of `paths` selected in its folder: all paths are made absolute and checked first,
// then one file manager window per folder, in the order in which the folders first appear.
// The first failure ends it; folders already shown stay shown.
std::expected<void, std::string> reveal_items_in_dir(Launcher& launcher,
                                                     const std::vector<std::string>& paths);

}  // namespace lumerik::plugins
