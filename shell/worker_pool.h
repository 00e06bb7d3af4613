#pragma once
// The pool of worker threads that runs the asynchronous commands: created on first use, one
// worker per logical processor, alive for the rest of the process.

#include "shell/event_loop.h"

namespace lumerik::shell {

// Runs `task` on one of the workers.
void spawn(Task task);

}  // namespace lumerik::shell
