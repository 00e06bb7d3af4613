/*
 * Records the main thread's id during static initialisation and compares later callers against it,
 * so an event loop constructor can stop the process through fatal when it runs on another thread.
 */
#include "shell/event_loop.h"

#include <thread>

#include "shell/fatal.h"

namespace lumerik::shell {
namespace {

// Static initialisation runs on the main thread, before main.
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

bool is_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void require_main_thread_for_event_loop() {
  // Returns normally on the main thread; otherwise fatal does not return.
  if (!is_main_thread())
    fatal(
        "Initializing the event loop outside of the main thread is a significant cross-platform "
        "compatibility hazard. An event loop on another thread would need the event loop "
        "builder's any-thread option, which this host does not use.");
}

}  // namespace lumerik::shell
