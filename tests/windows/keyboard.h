#pragma once
// The thread's own record of held keys, for tests whose code reads it (accelerator tables do).

#include <windows.h>

namespace lumerik::testing {

// Marks the Ctrl key as held, or as released, for this thread.
inline void press_ctrl(bool down) {
  BYTE keys[256]{};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

}  // namespace lumerik::testing
