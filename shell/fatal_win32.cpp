#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/fatal.h"

namespace lumerik::shell {
namespace {

// A program of the Windows GUI subsystem that no console is attached to: started from the
// desktop, its standard error goes nowhere a user sees.
bool gui_program_without_console() {
  if (GetConsoleWindow() != nullptr) return false;
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

struct Box {
  std::wstring text;
};

DWORD WINAPI show_box(LPVOID data) {
  MessageBoxW(nullptr, static_cast<Box*>(data)->text.c_str(), L"Lumerik Studio",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
  return 0;
}

// Shows `message` in a message box and waits until it is closed. The box runs on a thread of
// its own: a box pumps the messages of the thread that shows it, and the windows of a process
// that is stopping must not handle any more of theirs. Only what other threads send to this
// thread's windows is answered meanwhile (the box's activation sends to the window it takes
// the foreground from, and would wait for the answer forever); posted messages, timers and
// input stay in the queue.
void show_in_message_box(std::string_view message) {
  Box box;
  const int size = static_cast<int>(message.size());
  box.text.resize(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, message.data(), size, nullptr, 0)));
  MultiByteToWideChar(CP_UTF8, 0, message.data(), size, box.text.data(),
                      static_cast<int>(box.text.size()));
  if (HANDLE thread = CreateThread(nullptr, 0, show_box, &box, 0, nullptr)) {
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
      MSG sent;
      PeekMessageW(&sent, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(thread);
  }
}

}  // namespace

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  if (gui_program_without_console()) show_in_message_box(message);
  // Fail-fast with FAST_FAIL_FATAL_APP_EXIT (7): no handlers, no clean-up. mingw-w64 does not
  // declare the __fastfail intrinsic; this is the instruction it stands for, with the code in
  // ecx. Should the system ever return from it, the process still ends here with that code.
  __asm__ __volatile__("int $0x29" : : "c"(7) : "memory");
  TerminateProcess(GetCurrentProcess(), 7);
  __builtin_unreachable();
}

}  // namespace lumerik::shell
