#pragma once
// The opener's three commands, open_url, open_path and reveal_item_in_dir, and the host's own
// entries that open and reveal without a scope check.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/routing/command_table.h"
#include "plugins/opener/launcher.h"
#include "plugins/opener/opener_scope.h"

namespace lumerik::plugins {

inline constexpr std::string_view path_missing_error = "path doesn't exist";

// The three commands, acting through `launcher`. Each checks its target against the opener's
// scope read from `invoke.access` (no access control: an empty scope, which admits nothing)
// before it acts. A URL is judged and launched in the one form that launchable_url makes of
// it, and one that it cannot make into a URL is refused. They block while the launcher works, so
// they run on a worker, never on the main thread.
bridge::CommandTable opener_commands(std::shared_ptr<Launcher> launcher);
// Runs one of the three at once, replying through the call's reply handle.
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
