#pragma once
// The opener: opens URLs and files with the system's handlers and reveals files in the file
// manager. Its page script sends links that would open a new window to the opener.

#include <memory>

#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "plugins/opener/launcher.h"

namespace lumerik::plugins {

// The plugin "opener" with its link-click script. Its commands open_url, open_path and
// reveal_item_in_dir run as tasks on `executor` (they wait on the system's shell and on started
// programs) and act through `launcher`.
bridge::Plugin opener_plugin(std::shared_ptr<Launcher> launcher, bridge::TaskExecutor executor);

}  // namespace lumerik::plugins
