#include "shell/win32/menus.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "shell/win32/system.h"
#include "shell/windows_rules/menu_text.h"

namespace lumerik::shell::win32 {
namespace {

constexpr UINT_PTR subclass_id = 0x4D454E55;
// Command ids stay below the range of the system menu's commands (SC_SIZE = 0xF000 on).
constexpr std::size_t most_commands = 0xEFFF;

// Whether a predefined entry does something here; the others are left out of native menus.
bool done_on_windows(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::fullscreen:
    case PredefinedMenuItem::hide:
    case PredefinedMenuItem::hide_others:
    case PredefinedMenuItem::show_all:
    case PredefinedMenuItem::services:
    case PredefinedMenuItem::bring_all_to_front:
      return false;
    default:
      return true;
  }
}

// The editing entries act on whatever has the keyboard focus, the web view included, whose
// windows belong to another process: they press the control's own Ctrl chord.
std::optional<WORD> editing_key(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::copy:
      return 'C';
    case PredefinedMenuItem::cut:
      return 'X';
    case PredefinedMenuItem::paste:
      return 'V';
    case PredefinedMenuItem::select_all:
      return 'A';
    case PredefinedMenuItem::undo:
      return 'Z';
    case PredefinedMenuItem::redo:
      return 'Y';
    default:
      return std::nullopt;
  }
}

void press_ctrl_chord(WORD key) {
  INPUT inputs[4]{};
  const WORD keys[4] = {VK_CONTROL, key, key, VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i];
    inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, inputs, sizeof(INPUT));
}

int small_icon_side(UINT dpi) {
  using GetSystemMetricsForDpi = int(WINAPI*)(int, UINT);
  static const auto for_dpi = reinterpret_cast<GetSystemMetricsForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  int side = for_dpi ? for_dpi(SM_CXSMICON, dpi)
                     : MulDiv(GetSystemMetrics(SM_CXSMICON), static_cast<int>(dpi), 96);
  return side > 0 ? side : 16;
}

// A 32-bit top-down bitmap with premultiplied alpha, as menus draw item bitmaps.
HBITMAP icon_bitmap(const shell::RgbaImage& image, UINT dpi) {
  const int side = small_icon_side(dpi);
  const auto pixels = menu_icon_bgra(image, static_cast<std::uint32_t>(side));
  if (pixels.empty()) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  std::memcpy(bits, pixels.data(), pixels.size());
  return bitmap;
}

int to_pixel(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, double{INT_MIN / 2}, double{INT_MAX / 2})));
}

std::vector<MenuEntry> without_foreign_entries(std::vector<MenuEntry> entries) {
  std::vector<MenuEntry> kept;
  for (auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::predefined && !done_on_windows(entry.predefined)) continue;
    if (entry.kind == MenuEntry::Kind::submenu) {
      entry.items = without_foreign_entries(std::move(entry.items));
      if (entry.items.empty()) continue;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

// The system's upper case of one character.
WCHAR upper_case(WCHAR c) {
  return static_cast<WCHAR>(reinterpret_cast<UINT_PTR>(CharUpperW(
      reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));  // one character, passed by value
}

// The key of an entry's mnemonic: the character after the first single "&" ("&&" shows one
// "&" and marks nothing), in upper case; 0 when there is none.
WCHAR mnemonic_of(std::wstring_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] != L'&') return upper_case(text[i + 1]);
    ++i;
  }
  return 0;
}

// Alt and a key typed where the window's own procedure never sees it (in the page): the menu
// bar opens at the entry whose mnemonic it is, as it does when the window has the keyboard.
// Keys that are no entry's mnemonic stay where they were typed.
bool open_bar_at_mnemonic(HWND window, const MSG& message) {
  constexpr LPARAM alt_held = LPARAM{1} << 29;
  if (message.message != WM_SYSKEYDOWN || (message.lParam & alt_held) == 0) return false;
  const HMENU bar = GetMenu(window);
  if (!bar) return false;
  const UINT mapped = MapVirtualKeyW(static_cast<UINT>(message.wParam), MAPVK_VK_TO_CHAR);
  if (mapped == 0 || (mapped & 0x80000000u) != 0) return false;  // no character, or a dead key
  const WCHAR key = upper_case(static_cast<WCHAR>(mapped & 0xFFFF));
  const int count = GetMenuItemCount(bar);
  for (int i = 0; i < count; ++i) {
    const int length = GetMenuStringW(bar, static_cast<UINT>(i), nullptr, 0, MF_BYPOSITION);
    if (length <= 0) continue;
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetMenuStringW(bar, static_cast<UINT>(i), text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(length));
    if (mnemonic_of(text) != key) continue;
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(key));
    return true;
  }
  return false;
}

}  // namespace

// One snapshot made native: the HMENU tree with its bitmaps and accelerator table, and what
// each command id stands for.
struct Win32Menus::Built {
  struct Command {
    std::uint64_t token = 0;
    std::optional<PredefinedMenuItem> action;  // a predefined entry, carried out here
    std::optional<AboutMetadata> about;
  };

  Built() = default;
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
  ~Built() {
    if (menu) DestroyMenu(menu);  // submenus go with it
    if (accelerators) DestroyAcceleratorTable(accelerators);
    for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
  }

  const Command* command(WORD id) const {
    return id >= 1 && id <= commands.size() ? &commands[id - 1] : nullptr;
  }

  HMENU menu = nullptr;
  HACCEL accelerators = nullptr;
  std::vector<HBITMAP> bitmaps;
  std::vector<Command> commands;  // id 1 is the first

  static std::unique_ptr<Built> make(const MenuModel& model, bool bar, UINT dpi);

 private:
  void fill(HMENU target, const std::vector<MenuEntry>& entries, UINT dpi,
            std::vector<ACCEL>& keys);
  void add(HMENU target, const MenuEntry& entry, UINT dpi, std::vector<ACCEL>& keys);
};

std::unique_ptr<Win32Menus::Built> Win32Menus::Built::make(const MenuModel& model, bool bar,
                                                           UINT dpi) {
  auto built = std::make_unique<Built>();
  built->menu = bar ? CreateMenu() : CreatePopupMenu();
  if (!built->menu) return nullptr;
  std::vector<ACCEL> keys;
  built->fill(built->menu, model.items, dpi, keys);
  if (!keys.empty())
    built->accelerators = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
  return built;
}

void Win32Menus::Built::fill(HMENU target, const std::vector<MenuEntry>& entries, UINT dpi,
                             std::vector<ACCEL>& keys) {
  for (const auto& entry : entries) add(target, entry, dpi, keys);
}

void Win32Menus::Built::add(HMENU target, const MenuEntry& entry, UINT dpi,
                            std::vector<ACCEL>& keys) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  const int position = GetMenuItemCount(target);
  if (entry.kind == MenuEntry::Kind::predefined) {
    if (entry.predefined == PredefinedMenuItem::separator) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
      InsertMenuItemW(target, static_cast<UINT>(position), TRUE, &info);
      return;
    }
    if (!done_on_windows(entry.predefined)) return;
  }

  info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
  info.fType = MFT_STRING;
  info.fState = entry.enabled ? MFS_ENABLED : MFS_DISABLED;
  if (entry.kind == MenuEntry::Kind::check && entry.checked) info.fState |= MFS_CHECKED;

  std::wstring text;
  HMENU submenu = nullptr;
  if (entry.kind == MenuEntry::Kind::submenu) {
    submenu = CreatePopupMenu();
    if (!submenu) return;
    fill(submenu, entry.items, dpi, keys);
    info.fMask |= MIIM_SUBMENU;
    info.hSubMenu = submenu;
    text = to_wide(entry.text);
  } else {
    if (commands.size() >= most_commands) return;  // no id left for it
    Command command{entry.token, std::nullopt, std::nullopt};
    if (entry.kind == MenuEntry::Kind::predefined) {
      command.action = entry.predefined;
      command.about = entry.about;
    }
    commands.push_back(std::move(command));
    const auto id = static_cast<WORD>(commands.size());
    info.fMask |= MIIM_ID;
    info.wID = id;
    text = to_wide(entry_label(entry.text, entry.accelerator));
    // Predefined entries show their keys, but those keys belong to the focused control or to
    // the system (Alt+F4): taking them into the table would take them from their owners.
    if (entry.kind != MenuEntry::Kind::predefined && entry.enabled && entry.accelerator) {
      auto accelerator = parse_accelerator(*entry.accelerator);
      if (accelerator && !accelerator->super) {
        BYTE flags = FVIRTKEY;
        if (accelerator->ctrl) flags |= FCONTROL;
        if (accelerator->alt) flags |= FALT;
        if (accelerator->shift) flags |= FSHIFT;
        keys.push_back(ACCEL{flags, accelerator->key, id});
      }
    }
  }
  if (entry.icon && (entry.kind == MenuEntry::Kind::icon || submenu)) {
    if (HBITMAP bitmap = icon_bitmap(*entry.icon, dpi)) {
      bitmaps.push_back(bitmap);
      info.fMask |= MIIM_BITMAP;
      info.hbmpItem = bitmap;
    }
  }
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!InsertMenuItemW(target, static_cast<UINT>(position), TRUE, &info) && submenu)
    DestroyMenu(submenu);
}

struct Win32Menus::Attached {
  std::string label;
  HWND window = nullptr;
  std::unique_ptr<Built> built;
  MenuClickHandler on_click;
  bool own = false;  // the window's own menu rather than the application menu
  bool hidden = false;
};

class Win32Menus::Delivery {
 public:
  explicit Delivery(Win32Menus& menus) : menus_(menus) { ++menus_.delivering_; }
  ~Delivery() {
    if (--menus_.delivering_ == 0) menus_.retired_.clear();
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  Win32Menus& menus_;
};

Win32Menus::Win32Menus() = default;

Win32Menus::~Win32Menus() {
  for (auto& attached : windows_) {
    RemoveWindowSubclass(attached->window, subclass_procedure, subclass_id);
    if (attached->built && GetMenu(attached->window) == attached->built->menu)
      SetMenu(attached->window, nullptr);
  }
}

Win32Menus::Attached* Win32Menus::find(std::string_view label) {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->label == label) return it->get();
  return nullptr;
}

const Win32Menus::Attached* Win32Menus::find(std::string_view label) const {
  return const_cast<Win32Menus*>(this)->find(label);
}

Win32Menus::Attached* Win32Menus::find(HWND window) {
  for (auto& attached : windows_)
    if (attached->window == window) return attached.get();
  return nullptr;
}

void Win32Menus::add_window(std::string_view label, HWND window) {
  if (!window || find(window)) return;
  if (!SetWindowSubclass(window, subclass_procedure, subclass_id,
                         reinterpret_cast<DWORD_PTR>(this)))
    return;
  auto attached = std::make_unique<Attached>();
  attached->label = std::string(label);
  attached->window = window;
  windows_.push_back(std::move(attached));
  if (app_menu_)
    attach(*windows_.back(), Built::make(*app_menu_, true, window_dpi(window)), app_on_click_);
}

void Win32Menus::attach(Attached& attached, std::unique_ptr<Built> built,
                        MenuClickHandler on_click) {
  auto replaced = std::move(attached.built);
  attached.built = std::move(built);
  attached.on_click = std::move(on_click);
  if (!attached.hidden) {
    SetMenu(attached.window, attached.built ? attached.built->menu : nullptr);
    DrawMenuBar(attached.window);
  }
  retire(std::move(replaced));
}

void Win32Menus::retire(std::unique_ptr<Built> built) {
  if (built && delivering_ > 0) retired_.push_back(std::move(built));
}

void Win32Menus::set_window_menu(std::string_view window, const MenuModel& menu,
                                 MenuClickHandler on_click) {
  Attached* attached = find(window);
  if (!attached) return;
  attached->own = true;
  attach(*attached, Built::make(menu, true, window_dpi(attached->window)), std::move(on_click));
}

void Win32Menus::set_app_menu(const MenuModel& menu, MenuClickHandler on_click) {
  app_menu_ = menu;
  app_on_click_ = std::move(on_click);
  for (auto& attached : windows_)
    if (!attached->own)
      attach(*attached, Built::make(menu, true, window_dpi(attached->window)), app_on_click_);
}

MenuModel Win32Menus::default_menu(const AboutMetadata& about) const {
  MenuModel menu = standard_menu(about);
  menu.items = without_foreign_entries(std::move(menu.items));
  return menu;
}

bool Win32Menus::hide_window_menu(std::string_view window) {
  Attached* attached = find(window);
  if (!attached) return false;
  if (!attached->hidden) {
    attached->hidden = true;
    SetMenu(attached->window, nullptr);
    DrawMenuBar(attached->window);
  }
  return true;
}

bool Win32Menus::show_window_menu(std::string_view window) {
  Attached* attached = find(window);
  if (!attached) return false;
  if (attached->hidden) {
    attached->hidden = false;
    SetMenu(attached->window, attached->built ? attached->built->menu : nullptr);
    DrawMenuBar(attached->window);
  }
  return true;
}

bool Win32Menus::is_window_menu_visible(std::string_view window) const {
  const Attached* attached = find(window);
  return attached && GetMenu(attached->window) != nullptr;
}

bool Win32Menus::translate_accelerator(MSG& message) {
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR:
    case WM_SYSCHAR:
      break;
    default:
      return false;
  }
  if (!message.hwnd) return false;
  const HWND top = GetAncestor(message.hwnd, GA_ROOT);
  const Attached* attached = find(top);
  if (!attached || !attached->built) return false;
  if (attached->built->accelerators) {
    // The WM_COMMAND is sent from inside TranslateAcceleratorW: a menu presented anew in
    // answer must not free the table while it is still being read.
    Delivery delivery(*this);
    if (TranslateAcceleratorW(top, attached->built->accelerators, &message) != 0) return true;
  }
  return open_bar_at_mnemonic(top, message);
}

namespace {

void carry_out(HWND window, PredefinedMenuItem action, const std::optional<AboutMetadata>& about) {
  if (auto key = editing_key(action)) {
    press_ctrl_chord(*key);
    return;
  }
  if (action == PredefinedMenuItem::quit) {
    PostQuitMessage(0);
    return;
  }
  if (!IsWindow(window)) return;
  switch (action) {
    case PredefinedMenuItem::minimize:
      ShowWindow(window, SW_MINIMIZE);
      break;
    case PredefinedMenuItem::maximize:
      ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case PredefinedMenuItem::close_window:
      // Posted, so the close flow (where the host may keep the window) runs after the menu
      // code has returned rather than inside it.
      PostMessageW(window, WM_CLOSE, 0, 0);
      break;
    case PredefinedMenuItem::about: {
      const AboutMetadata metadata = about.value_or(AboutMetadata{});
      const std::wstring title = to_wide(about_title(metadata));
      const std::wstring body = to_wide(about_body(metadata));
      MessageBoxW(window, body.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool Win32Menus::on_command(HWND window, WORD id) {
  Attached* attached = find(window);
  if (!attached || !attached->built) return false;
  const Built::Command* found = attached->built->command(id);
  if (!found) return false;
  // Copies: the click handler may present a new menu on this window, which replaces both.
  const Built::Command command = *found;
  const MenuClickHandler on_click = attached->on_click;
  Delivery delivery(*this);
  if (command.action) {
    carry_out(window, *command.action, command.about);
  } else if (on_click) {
    on_click(command.token);
  }
  return true;
}

void Win32Menus::popup(std::string_view window, const MenuModel& menu,
                       std::optional<MenuPosition> at, MenuClickHandler on_click) {
  const Attached* attached = find(window);
  if (!attached) return;
  const HWND owner = attached->window;
  const UINT dpi = window_dpi(owner);
  const auto built = Built::make(menu, false, dpi);
  if (!built) return;
  POINT point{};
  if (at) {
    const double scale = at->physical ? 1.0 : dpi / 96.0;
    point = {to_pixel(at->x * scale), to_pixel(at->y * scale)};
    ClientToScreen(owner, &point);
  } else {
    GetCursorPos(&point);
  }
  // The menu closes when the user clicks elsewhere only if its owner is in the foreground,
  // and the message posted afterwards lets the owner's thread notice that it has closed.
  SetForegroundWindow(owner);
  const BOOL chosen = TrackPopupMenuEx(
      built->menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
      point.x, point.y, owner, nullptr);
  if (IsWindow(owner)) PostMessageW(owner, WM_NULL, 0, 0);
  if (chosen <= 0 || chosen > 0xFFFF) return;
  const Built::Command* command = built->command(static_cast<WORD>(chosen));
  if (!command) return;
  Delivery delivery(*this);
  if (command->action) {
    carry_out(owner, *command->action, command->about);
  } else if (on_click) {
    on_click(command->token);
  }
}

void Win32Menus::forget(HWND window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const auto& attached) { return attached->window == window; });
  if (it == windows_.end()) return;
  RemoveWindowSubclass(window, subclass_procedure, subclass_id);
  std::unique_ptr<Attached> gone = std::move(*it);
  windows_.erase(it);
  // The system destroys the menu that a window still carries when it goes.
  if (gone->built && GetMenu(window) == gone->built->menu) gone->built->menu = nullptr;
  retire(std::move(gone->built));
}

LRESULT CALLBACK Win32Menus::subclass_procedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Win32Menus*>(data);
  switch (message) {
    case WM_COMMAND:
      // Menus send 0 and accelerators 1 in the high word; controls send their handle along.
      if (lparam == 0 && HIWORD(wparam) <= 1 && self->on_command(window, LOWORD(wparam))) return 0;
      break;
    case WM_NCDESTROY:
      self->forget(window);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace lumerik::shell::win32
