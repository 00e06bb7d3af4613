// Process entry of lumerik-studio.exe, a GUI program: the whole application runs on this
// thread, and the process ends with the event loop's result once the last window has gone.

#include <windows.h>

#include <utility>

#include "app/start.h"
#include "shell/win32/backend.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  lumerik::app::Config config = lumerik::app::compiled_config();
  lumerik::shell::win32::Win32Backend backend;
  // The web view keeps its profile in the folder named after the application.
  backend.set_identifier(config.identifier);
  // The process ends once the loop has and the worker commands have finished (for a bounded
  // time): what is still alive is not torn down piece by piece.
  const int code = lumerik::app::start(backend, std::move(config),
                                       [](int result) { ExitProcess(static_cast<UINT>(result)); });
  ExitProcess(static_cast<UINT>(code));
}
