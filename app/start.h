#pragma once
// The application's start function: the opener, the application's commands, then the whole
// start-up sequence and the event loop on the given backend.

#include <functional>
#include <memory>

#include "app/config.h"
#include "plugins/opener/launcher.h"
#include "shell/window.h"

namespace lumerik::app {

// Returns the loop's exit code; the caller ends the process with it. `at_loop_end`, when given,
// runs with that code once the loop has ended and the worker tasks have finished (for at most
// worker_grace_at_exit), before the application is torn down.
int start(shell::Backend& backend, Config config = compiled_config(),
          std::function<void(int)> at_loop_end = {});
// The same with the opener handing URLs and files to `launcher` instead of the system's
// handlers.
int start(shell::Backend& backend, Config config, std::shared_ptr<plugins::Launcher> launcher,
          std::function<void(int)> at_loop_end = {});

}  // namespace lumerik::app
