#pragma once
// The opener: opens URLs and files with the system's handlers and reveals files in the file
// manager. Its page script sends links that would open a new window to the opener.

#include "bridge/plugin_store.h"

namespace lumerik::plugins {

bridge::Plugin opener_plugin();

}  // namespace lumerik::plugins
