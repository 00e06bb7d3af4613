#include <windows.h>

#include <cstdio>

#include "shell/fatal.h"

namespace lumerik::shell {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Fail-fast with FAST_FAIL_FATAL_APP_EXIT: no handlers, no clean-up.
  __fastfail(7);
}

}  // namespace lumerik::shell
