/*
 * Runs one piece of work on a new Windows thread with a reserved stack, names the thread when the
 * system offers a call for it, and waits for the thread to end.
 */
#include <windows.h>

#include <string>

#include "app/context_thread.h"

namespace lumerik::app {
namespace {

DWORD WINAPI run(void* arg) {
  // SetThreadDescription exists from Windows 10 1607 on; look it up rather than require it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))) {
      // Each char is widened on its own, which keeps an ASCII name unchanged.
      std::string name = context_thread_name;
      set(GetCurrentThread(), std::wstring(name.begin(), name.end()).c_str());
    }
  }
  (*static_cast<std::move_only_function<void()>*>(arg))();
  return 0;
}

}  // namespace

bool run_on_context_thread(std::move_only_function<void()> work, std::size_t stack) {
  // With STACK_SIZE_PARAM_IS_A_RESERVATION the size is the stack's reservation, not its initial
  // commit; `work` is passed by address, which stays valid because the wait below holds this
  // frame.
  HANDLE thread =
      CreateThread(nullptr, stack, run, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

}  // namespace lumerik::app
