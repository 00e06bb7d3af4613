#pragma once
// TaskDialogIndirect, which lives only in version 6 of the common controls (the executable's
// manifest selects it). It is looked up at run time so that a program without that manifest
// still starts; its dialogs fall back to plain message boxes.

#include <windows.h>
// After windows.h:
#include <commctrl.h>

namespace lumerik::shell::win32 {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// None without version 6 of the common controls.
inline TaskDialogIndirectFunction task_dialog_indirect() {
  HMODULE comctl32 = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!comctl32) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void*>(GetProcAddress(comctl32, "TaskDialogIndirect")));
}

}  // namespace lumerik::shell::win32
