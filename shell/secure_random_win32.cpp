// The secrets' random source on Windows: ProcessPrng, the process's own generator, where
// the system has it (bcryptprimitives.dll, looked up at run time); BCryptGenRandom with the
// system-preferred generator where it has not (older systems, and Wine).

#include <windows.h>
// bcrypt.h builds on the types of windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "shell/secure_random.h"

namespace lumerik::shell {

namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T length);

ProcessPrngFn process_prng() {
  static const ProcessPrngFn function = []() -> ProcessPrngFn {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    auto address = reinterpret_cast<void (*)()>(GetProcAddress(module, "ProcessPrng"));
    return reinterpret_cast<ProcessPrngFn>(address);
  }();
  return function;
}

}  // namespace

std::expected<void, std::string> fill_secure_random(std::span<std::uint8_t> out) {
  if (ProcessPrngFn prng = process_prng()) {
    // Documented never to fail.
    prng(out.data(), out.size());
    return {};
  }
  while (!out.empty()) {
    const ULONG length = static_cast<ULONG>(std::min<std::size_t>(out.size(), 0xFFFFFFFF));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data(), length, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom failed with status 0x%08lX",
                    static_cast<unsigned long>(status));
      return std::unexpected(std::string(text));
    }
    out = out.subspan(length);
  }
  return {};
}

}  // namespace lumerik::shell
