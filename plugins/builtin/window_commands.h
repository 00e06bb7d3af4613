#pragma once
// The window and webview plugins: the page's queries about its windows, web views, monitors
// and pointer, and the toggling of maximisation that drag regions ask for.
//
// Each command runs as a task on the workers; the task posts its window work to the main
// thread, which owns the windows, and waits for the answer. The optional argument `label`
// names another window (web view); without it the command acts on the caller's own.

#include <memory>

#include "bridge/routing/command_table.h"
#include "bridge/routing/plugin_store.h"
#include "shell/desktop.h"
#include "shell/event_loop.h"
#include "shell/window.h"

namespace lumerik::plugins {

// What the commands work on; everything must outlive the plugins' tasks. The registry and the
// desktop are used on the main thread only.
struct WindowServices {
  shell::EventLoop* loop = nullptr;
  shell::WindowRegistry* windows = nullptr;
  shell::Desktop* desktop = nullptr;
  bridge::TaskExecutor executor;
};

bridge::Plugin window_plugin(WindowServices services);
bridge::Plugin webview_plugin(WindowServices services);

}  // namespace lumerik::plugins
