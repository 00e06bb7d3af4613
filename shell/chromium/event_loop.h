#pragma once
// The Linux host's event loop: the FIFO loop of the seam.

#include "shell/queue_event_loop.h"

namespace lumerik::shell::chromium {

using ChromiumEventLoop = QueueEventLoop;

}  // namespace lumerik::shell::chromium
