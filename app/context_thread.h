#pragma once
// The short-lived thread that builds the compiled-in context: it gets a reserved stack of
// 8 MiB, since building the context is deep work, and the caller waits for it to finish.

#include <cstddef>
#include <functional>
#include <string>

namespace lumerik::app {

inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;
inline constexpr const char* context_thread_name = "generated shell context creation";

// Runs `work` on a new thread with the given stack reservation and waits for it. Returns false
// when the thread cannot be created (nothing ran).
bool run_on_context_thread(std::move_only_function<void()> work,
                           std::size_t stack = context_thread_stack);

}  // namespace lumerik::app
