#pragma once
// The in-memory event loop: the FIFO loop of the seam, run on the thread that called run().

#include "shell/queue_event_loop.h"

namespace lumerik::shell::headless {

using HeadlessEventLoop = QueueEventLoop;

}  // namespace lumerik::shell::headless
