#pragma once
// The event plugin: the page's commands listen, unlisten, emit and emit_to, and the plugin
// record that carries them with the event plugin's init script.

#include <functional>

#include "bridge/events.h"
#include "bridge/plugin_store.h"
#include "bridge/router.h"

namespace lumerik::bridge {

// Runs a task on the asynchronous task runner's workers.
using TaskExecutor = std::function<void(std::move_only_function<void()>)>;

// Decodes the arguments of one event command and carries it out, replying through the call's
// reply handle. `invoke.request.cmd` is the plugin-local name and must be one of the four.
void run_event_command(EventChannel& events, Invoke invoke);

// Whether the plugin-local name is one of the four event commands.
bool is_event_command(std::string_view command);

// The plugin "event". Its command handler takes the four commands and runs each as a task on
// `executor`; `events` must outlive every task.
Plugin make_event_plugin(EventChannel& events, TaskExecutor executor);

}  // namespace lumerik::bridge
