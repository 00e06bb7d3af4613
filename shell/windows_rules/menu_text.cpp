/*
 * Turns menu configuration into Win32 menu text and icons. parse_accelerator splits a shortcut
 * such as "Ctrl+Shift+K" on plus signs, sorts its tokens into modifiers and exactly one key
 * through parse_modifier and parse_key, and reports failures as quoted messages. accelerator_text
 * and entry_label turn the parsed result back into the tab-separated text shown in a menu.
 * about_title and about_body build the text of an about dialog, and menu_icon_bgra box-filters an
 * RGBA image into a square of premultiplied BGRA pixels.
 */
#include "shell/windows_rules/menu_text.h"

#include <algorithm>
#include <cctype>

namespace lumerik::shell {
namespace {

// Lower-cases ASCII only; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Trims only spaces, so a tab around a token stays part of it and fails the name lookup.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

struct NamedKey {
  std::string_view name;  // lower case
  std::uint16_t key;
  std::string_view text;
};

// Virtual-key codes of the named keys. The punctuation keys are the OEM keys that carry the
// character on a US layout; VK_OEM_PLUS is the "+" key on every layout.
constexpr NamedKey named_keys[] = {
    {"space", 0x20, "Space"},
    {"tab", 0x09, "Tab"},
    {"enter", 0x0D, "Enter"},
    {"return", 0x0D, "Enter"},
    {"escape", 0x1B, "Esc"},
    {"esc", 0x1B, "Esc"},
    {"backspace", 0x08, "Backspace"},
    {"delete", 0x2E, "Del"},
    {"del", 0x2E, "Del"},
    {"insert", 0x2D, "Ins"},
    {"ins", 0x2D, "Ins"},
    {"home", 0x24, "Home"},
    {"end", 0x23, "End"},
    {"pageup", 0x21, "PgUp"},
    {"pagedown", 0x22, "PgDn"},
    {"up", 0x26, "Up"},
    {"arrowup", 0x26, "Up"},
    {"down", 0x28, "Down"},
    {"arrowdown", 0x28, "Down"},
    {"left", 0x25, "Left"},
    {"arrowleft", 0x25, "Left"},
    {"right", 0x27, "Right"},
    {"arrowright", 0x27, "Right"},
    {"printscreen", 0x2C, "PrtSc"},
    {"plus", 0xBB, "+"},
    {"+", 0xBB, "+"},
    {"equal", 0xBB, "="},
    {"=", 0xBB, "="},
    {"minus", 0xBD, "-"},
    {"-", 0xBD, "-"},
    {"comma", 0xBC, ","},
    {",", 0xBC, ","},
    {"period", 0xBE, "."},
    {".", 0xBE, "."},
    {"semicolon", 0xBA, ";"},
    {";", 0xBA, ";"},
    {"slash", 0xBF, "/"},
    {"/", 0xBF, "/"},
    {"backquote", 0xC0, "`"},
    {"`", 0xC0, "`"},
    {"bracketleft", 0xDB, "["},
    {"[", 0xDB, "["},
    {"backslash", 0xDC, "\\"},
    {"\\", 0xDC, "\\"},
    {"bracketright", 0xDD, "]"},
    {"]", 0xDD, "]"},
    {"quote", 0xDE, "'"},
    {"'", 0xDE, "'"},
    {"numpadadd", 0x6B, "Num+"},
    {"numadd", 0x6B, "Num+"},
    {"numpadsubtract", 0x6D, "Num-"},
    {"numsub", 0x6D, "Num-"},
    {"numpadmultiply", 0x6A, "Num*"},
    {"nummult", 0x6A, "Num*"},
    {"numpaddivide", 0x6F, "Num/"},
    {"numdiv", 0x6F, "Num/"},
    {"numpaddecimal", 0x6E, "Num."},
    {"numdec", 0x6E, "Num."},
    {"numpadenter", 0x0D, "Enter"},
    {"pause", 0x13, "Pause"},
    {"capslock", 0x14, "CapsLock"},
    {"numlock", 0x90, "NumLock"},
    {"scrolllock", 0x91, "ScrollLock"},
};

// The number after `prefix` in `name`, when the rest of `name` is only digits.
std::optional<int> numbered(std::string_view name, std::string_view prefix) {
  // Accepts one or two digits after the prefix, so "f13" yields 13, while "numlock" (four
  // characters after "num") yields nothing and is later matched by name.
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 2)
    return std::nullopt;
  int value = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Checks in order: a single letter or digit, "keyX", "digitN", numbered numpad keys, F1 to F24,
// then the named table. A letter's or digit's virtual-key code equals its upper-case ASCII code,
// so "KeyA" gives 0x41 with the text "A".
std::optional<std::pair<std::uint16_t, std::string>> parse_key(std::string_view token) {
  const std::string name = lower(token);
  auto single = [](char c) -> std::optional<std::pair<std::uint16_t, std::string>> {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return std::pair{static_cast<std::uint16_t>(c), std::string(1, c)};
    return std::nullopt;
  };
  if (name.size() == 1)
    if (auto key = single(name[0])) return key;
  if (name.size() == 4 && name.starts_with("key"))
    if (name[3] >= 'a' && name[3] <= 'z') return single(name[3]);
  if (name.size() == 6 && name.starts_with("digit")) return single(name[5]);
  // "numpad5" and "num5" both give 0x65 with the text "Num5"; "numpad10" fails both prefixes and
  // finds no named key.
  for (std::string_view prefix : {"numpad", "num"})
    if (auto n = numbered(name, prefix); n && *n <= 9)
      return std::pair{static_cast<std::uint16_t>(0x60 + *n), "Num" + std::to_string(*n)};
  // F keys start at 0x70, so "F13" maps to 0x7C.
  if (auto n = numbered(name, "f"); n && *n >= 1 && *n <= 24)
    return std::pair{static_cast<std::uint16_t>(0x70 + *n - 1), "F" + std::to_string(*n)};
  for (const auto& named : named_keys)
    if (named.name == name) return std::pair{named.key, std::string(named.text)};
  return std::nullopt;
}

// Which modifier a token names; nullopt for a key.
enum class Modifier { ctrl, alt, shift, super };
// Names are compared case-insensitively; every "command or control" spelling counts as Ctrl.
std::optional<Modifier> parse_modifier(std::string_view token) {
  const std::string name = lower(token);
  for (std::string_view ctrl :
       {"ctrl", "control", "cmdorctrl", "commandorcontrol", "cmdorcontrol", "commandorctrl"})
    if (name == ctrl) return Modifier::ctrl;
  if (name == "alt" || name == "option") return Modifier::alt;
  if (name == "shift") return Modifier::shift;
  for (std::string_view super : {"super", "cmd", "command", "meta", "win"})
    if (name == super) return Modifier::super;
  return std::nullopt;
}

// Empty lines are skipped, so a missing part leaves no blank line in the body.
void append_line(std::string& body, std::string_view line) {
  if (line.empty()) return;
  if (!body.empty()) body += "\n";
  body += line;
}

}  // namespace

// Modifiers may stand anywhere and repeat, so "K+Ctrl" parses like "Ctrl+K". Messages quote the
// untrimmed input.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const std::string quoted = "accelerator \"" + std::string(text) + "\"";
  std::string_view rest = trim(text);
  if (rest.empty()) return std::unexpected(quoted + " has no key");
  std::optional<std::string_view> key_token;
  // A "+" key written as itself: "Ctrl++", or "+" alone.
  if (rest == "+" || rest.ends_with("++")) {
    // "Ctrl++" leaves "Ctrl" to split. "++" leaves nothing behind and has two plus signs, so it is
    // an empty part, while "+" alone is simply the plus key.
    key_token = "+";
    rest.remove_suffix(rest == "+" ? 1 : 2);
    if (rest.empty() && text.find('+') != text.rfind('+'))
      return std::unexpected(quoted + " has an empty part");
  }

  Accelerator accelerator;
  std::vector<std::string_view> tokens;
  if (!rest.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t plus = rest.find('+', start);
      // When find fails, plus - start still covers the rest, so the last token runs to the end;
      // "Ctrl+" yields "Ctrl" and an empty token, rejected below.
      tokens.push_back(trim(rest.substr(start, plus - start)));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token.empty()) return std::unexpected(quoted + " has an empty part");
    if (auto modifier = parse_modifier(token)) {
      switch (*modifier) {
        case Modifier::ctrl:
          accelerator.ctrl = true;
          break;
        case Modifier::alt:
          accelerator.alt = true;
          break;
        case Modifier::shift:
          accelerator.shift = true;
          break;
        case Modifier::super:
          accelerator.super = true;
          break;
      }
      continue;
    }
    // A key taken from the "++" form counts too, so "A++" has more than one key.
    if (key_token) return std::unexpected(quoted + " has more than one key");
    key_token = token;
  }
  if (!key_token) return std::unexpected(quoted + " has no key");
  auto key = parse_key(*key_token);
  if (!key)
    return std::unexpected(quoted + " names an unknown key \"" + std::string(*key_token) + "\"");
  accelerator.key = key->first;
  accelerator.key_text = std::move(key->second);
  return accelerator;
}

// The order is fixed, so "shift+cmdorctrl+k" prints as "Ctrl+Shift+K".
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  if (accelerator.ctrl) text += "Ctrl+";
  if (accelerator.alt) text += "Alt+";
  if (accelerator.shift) text += "Shift+";
  if (accelerator.super) text += "Win+";
  return text + accelerator.key_text;
}

// Text after a tab is shown right-aligned by Win32 menus. An accelerator that does not parse
// leaves the label plain instead of failing.
std::string entry_label(std::string_view text, const std::optional<std::string>& accelerator) {
  std::string label(text);
  if (!accelerator) return label;
  auto parsed = parse_accelerator(*accelerator);
  // The logo key cannot be part of a menu's key table, so such a key is not offered either.
  if (!parsed || parsed->super) return label;
  return label + "\t" + accelerator_text(*parsed);
}

std::string about_title(const AboutMetadata& about) {
  return about.name ? "About " + *about.name : "About";
}

// With name "App", version "1.2.0" and short version "1.2", the heading is "App 1.2.0 (1.2)"; a
// short version without a version is not shown.
std::string about_body(const AboutMetadata& about) {
  std::string body;
  std::string heading = about.name.value_or("");
  if (about.version) {
    if (!heading.empty()) heading += " ";
    heading += *about.version;
    if (about.short_version) heading += " (" + *about.short_version + ")";
  }
  append_line(body, heading);
  if (about.comments) append_line(body, *about.comments);
  if (about.copyright) append_line(body, *about.copyright);
  // An empty author list adds no line, not a bare "Authors: ".
  if (about.authors && !about.authors->empty()) {
    std::string authors = "Authors: ";
    for (std::size_t i = 0; i < about.authors->size(); ++i)
      authors += (i ? ", " : "") + (*about.authors)[i];
    append_line(body, authors);
  }
  if (about.license) append_line(body, "License: " + *about.license);
  if (about.website) {
    append_line(
        body, about.website_label ? *about.website_label + ": " + *about.website : *about.website);
  }
  if (about.credits) append_line(body, *about.credits);
  return body;
}

// An empty image, a zero side, or pixel data whose length does not match width times height times
// 4 gives an empty result. The 64-bit arithmetic keeps that product and the weighted sums from
// overflowing.
std::vector<std::uint8_t> menu_icon_bgra(const RgbaImage& image, std::uint32_t side) {
  const std::uint64_t width = image.width, height = image.height;
  if (width == 0 || height == 0 || side == 0 || image.rgba.size() != width * height * 4) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 4);
  for (std::uint64_t y = 0; y < side; ++y) {
    const std::uint64_t y0 = y * height / side;
    // The max keeps at least one source row when enlarging: for a height of 2 and a side of 4,
    // output row 1 reads source row 0 alone.
    const std::uint64_t y1 = std::max(y0 + 1, (y + 1) * height / side);
    for (std::uint64_t x = 0; x < side; ++x) {
      const std::uint64_t x0 = x * width / side;
      const std::uint64_t x1 = std::max(x0 + 1, (x + 1) * width / side);
      // Colours are weighted by their alpha, so that transparent pixels lend no colour.
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      for (std::uint64_t sy = y0; sy < y1; ++sy)
        for (std::uint64_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &image.rgba[(sy * width + sx) * 4];
          r += std::uint64_t{p[0]} * p[3];
          g += std::uint64_t{p[1]} * p[3];
          b += std::uint64_t{p[2]} * p[3];
          a += p[3];
        }
      // For a 32 pixel image at a side of 16, each output pixel averages a 2 by 2 block, so count
      // is 4.
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      std::uint8_t* q = &out[(y * side + x) * 4];
      // Premultiplied: each colour is its alpha-weighted sum over the area, /255, /count.
      const std::uint64_t scale = count * 255;
      // Adding half the divisor rounds to nearest: one pixel with red 200 and alpha 128 gives
      // (25600 + 127) / 255 = 100.
      q[0] = static_cast<std::uint8_t>((b + scale / 2) / scale);
      q[1] = static_cast<std::uint8_t>((g + scale / 2) / scale);
      q[2] = static_cast<std::uint8_t>((r + scale / 2) / scale);
      // Alpha is the plain rounded mean of the area's alphas.
      q[3] = static_cast<std::uint8_t>((a + count / 2) / count);
    }
  }
  return out;
}

}  // namespace lumerik::shell
