#pragma once
// The Windows desktop as the system reports it: every display monitor with its device name,
// rectangles and effective DPI, and the pointer.

#include "shell/desktop.h"

namespace lumerik::shell::win32 {

class Win32Desktop final : public Desktop {
 public:
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::expected<CursorPosition, std::string> cursor_position() const override;
};

}  // namespace lumerik::shell::win32
