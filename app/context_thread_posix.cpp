/*
 * Runs one piece of work on a new POSIX thread whose stack size is set through thread attributes,
 * and joins that thread before returning.
 */
#include <pthread.h>

#include <string>

#include "app/context_thread.h"

namespace lumerik::app {
namespace {

void* run(void* arg) {
  auto* work = static_cast<std::move_only_function<void()>*>(arg);
  // Linux keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), std::string(context_thread_name).substr(0, 15).c_str());
  (*work)();
  return nullptr;
}

}  // namespace

bool run_on_context_thread(std::move_only_function<void()> work, std::size_t stack) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attr, stack) == 0;
  pthread_t thread;
  // The thread gets the address of the local `work`; it stays valid only because the join below
  // keeps this frame alive until the work has run.
  ok = ok && pthread_create(&thread, &attr, run, &work) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace lumerik::app
