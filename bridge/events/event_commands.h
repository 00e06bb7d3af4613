#pragma once
// The event plugin: the page's commands listen, unlisten, emit and emit_to, and the plugin
// record that carries them with the event plugin's init script.

#include "bridge/events/events.h"
#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"

namespace lumerik::bridge {

// The plugin "event". Its four commands each run as a task on `executor`; `events` must
// outlive every task.
Plugin make_event_plugin(EventChannel& events, TaskExecutor executor);

}  // namespace lumerik::bridge
