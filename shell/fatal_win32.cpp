#include <windows.h>

#include <cstdio>

#include "shell/fatal.h"

namespace lumerik::shell {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Fail-fast with FAST_FAIL_FATAL_APP_EXIT (7): no handlers, no clean-up. mingw-w64 does not
  // declare the __fastfail intrinsic; this is the instruction it stands for, with the code in
  // ecx. Should the system ever return from it, the process still ends here with that code.
  __asm__ __volatile__("int $0x29" : : "c"(7) : "memory");
  TerminateProcess(GetCurrentProcess(), 7);
  __builtin_unreachable();
}

}  // namespace lumerik::shell
