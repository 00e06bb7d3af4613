/*
 * Prints the message and a newline to standard error, flushes it, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "shell/fatal.h"

namespace lumerik::shell {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace lumerik::shell
