#pragma once
// The platform-free half of native menus on Windows: accelerator strings as the page writes
// them ("CmdOrCtrl+Shift+S") read into a key and its modifiers, the text a menu shows for an
// entry, what the About entry says, and menu icons as the pixels a menu bitmap takes.
//
// Keys are Windows virtual-key codes; they are plain numbers here, so this part builds and is
// tested everywhere.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.h"

namespace lumerik::shell {

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;     // the Windows logo key, which accelerator tables cannot hold
  std::uint16_t key = 0;  // virtual-key code
  std::string key_text;   // the key as a menu shows it: "S", "F5", "Del", "+"
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads an accelerator: modifiers and one key joined by "+", names in any case, spaces around
// them ignored. Modifiers: Ctrl, Control, CmdOrCtrl, CommandOrControl, CmdOrControl,
// CommandOrCtrl (all the Ctrl key here), Alt, Option, Shift, Super, Cmd, Command, Meta, Win.
// Keys: letters, digits, F1 to F24, named keys (Space, Enter, Esc, Del, PageUp, ArrowUp, ...),
// punctuation by character or name (Plus, Minus, Comma, ...), code names (KeyA, Digit1,
// Numpad1, NumpadAdd). The error says what is wrong.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// "Ctrl+Alt+Shift+Win+Key".
std::string accelerator_text(const Accelerator& accelerator);

// The text of a menu entry: its own text, then a tab and the accelerator when it has one that
// can be read. An accelerator that cannot be read is left out, as it could never work.
std::string entry_label(std::string_view text, const std::optional<std::string>& accelerator);

// The About box: its title ("About" and the name) and its lines.
std::string about_title(const AboutMetadata& about);
std::string about_body(const AboutMetadata& about);

// `image` scaled to `side` x `side` pixels (each target pixel the mean of the source pixels
// under it), as premultiplied BGRA rows from top to bottom: what a 32-bit menu bitmap holds.
// Empty when the image has no pixels or its byte count does not match its size.
std::vector<std::uint8_t> menu_icon_bgra(const RgbaImage& image, std::uint32_t side);

}  // namespace lumerik::shell
