// Native menus under Wine: menu bars read back through the menu API, WM_COMMAND turned into
// click reports, the accelerator table, the predefined entries and context menus. Wine's
// screens run at 96 DPI, so logical and physical positions coincide here and the scaling of
// a context menu's position cannot be seen; Wine also draws no item bitmaps the way Windows
// does, so icons are checked as bitmaps of the small icon size, not as pixels on screen.

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <variant>

#include "shell/win32/event_loop.h"
#include "shell/win32/menus.h"
#include "shell/win32/window.h"
#include "tests/windows/keyboard.h"

namespace lumerik::shell::win32 {
namespace {

using lumerik::testing::press_ctrl;
using namespace std::chrono_literals;
using P = PredefinedMenuItem;

// Builds an enabled plain entry whose id is "id" followed by the token, so token 7 gives "id7";
// the accelerator is left unset unless one is passed, and `enabled` false is used to test disabled
// entries.
MenuEntry item(std::uint64_t token, std::string text, std::optional<std::string> accelerator = {},
               bool enabled = true) {
  MenuEntry entry;
  entry.token = token;
  entry.id = "id" + std::to_string(token);
  entry.text = std::move(text);
  entry.accelerator = std::move(accelerator);
  entry.enabled = enabled;
  return entry;
}

// Starts from `item`, so a check entry gets the same "id"+token id and no accelerator, then
// switches its kind and sets its initial checked state.
MenuEntry check(std::uint64_t token, std::string text, bool checked) {
  MenuEntry entry = item(token, std::move(text));
  entry.kind = MenuEntry::Kind::check;
  entry.checked = checked;
  return entry;
}

// One native menu item as GetMenuItemInfoW reports it: `submenu` is null for a leaf item and
// `bitmap` is null when the item carries no image.
struct ItemInfo {
  std::wstring text;
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  HBITMAP bitmap = nullptr;
};

// Reads the item by position (the TRUE argument), not by command id; a failed read is recorded as
// a non-fatal failure naming the position, and the zeroed fields are still returned.
ItemInfo item_at(HMENU menu, int position) {
  wchar_t text[256]{};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  // Each ItemInfo field is filled only because its flag is in this mask; dropping a flag leaves
  // that field zero.
  info.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_BITMAP;
  info.dwTypeData = text;
  // `cch` counts wide characters, matching the 256-element buffer, so a longer text comes back cut
  // short.
  info.cch = 256;
  EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) << position;
  return {text, info.fType, info.fState, info.wID, info.hSubMenu, info.hbmpItem};
}

// The id of the entry at `path` (positions from the menu bar down).
UINT id_at(HMENU menu, std::initializer_list<int> path) {
  // Each step reads one item and descends into its submenu, so {0, 1} reads the bar's first item
  // and then the second item of its submenu; an empty path returns the default id 0.
  ItemInfo info;
  for (int position : path) {
    info = item_at(menu, position);
    menu = info.submenu;
  }
  return info.id;
}

// A shown top-level window of the host's own class with an edit control in it.
class MenusTest : public ::testing::Test {
 protected:
  // Every test shares this window, registered under the label "main" that the menu calls name; the
  // edit child gives the accelerator and Copy tests a focusable child window.
  void SetUp() override {
    WindowSettings settings;
    settings.label = "main";
    settings.title = "Menus";
    settings.inner_size = LogicalSize{400, 300};
    // Counting close requests while returning true lets the Close Window test see the request
    // arrive and the window stay open.
    auto created = Win32Window::create(settings, nullptr, [this](const WindowEvent& event) {
      if (std::holds_alternative<window_event::CloseRequested>(event)) ++close_requests;
      return true;  // kept open
    });
    ASSERT_TRUE(created) << created.error();
    window = *created;
    // A 200 by 24 child at the client origin, parented to the test window so a key aimed at it
    // belongs to that top-level window.
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 24, hwnd(), nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    menus.add_window("main", hwnd());
  }

  HWND hwnd() const { return window->handle(); }
  HMENU bar() const { return GetMenu(hwnd()); }
  // Each reported click appends its token, so tests compare `clicks` against the exact sequence of
  // tokens they expect.
  MenuClickHandler record() {
    return [this](std::uint64_t token) { clicks.push_back(token); };
  }
  // Drains this thread's queue without blocking; tests call it where a posted message, such as a
  // close request or an injected key, must be handled before they check.
  void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Members are destroyed in reverse order of declaration, so `menus` goes first, then the window,
  // and the event loop last.
  Win32EventLoop loop;
  std::shared_ptr<Win32Window> window;
  HWND edit = nullptr;
  Win32Menus menus;
  std::vector<std::uint64_t> clicks;
  int close_requests = 0;
};

TEST_F(MenusTest, WindowMenuIsReadBackWithTextsAcceleratorsStatesAndSubmenus) {
  // Measured before any menu exists, so the later, smaller client rectangle shows the bar was
  // added to this window.
  RECT before{};
  GetClientRect(hwnd(), &before);
  // Two by two pixels of four bytes each makes the 16 bytes; the test expects the bitmap to come
  // back at the small icon width, not 2.
  auto icon = std::make_shared<shell::RgbaImage>(
      shell::RgbaImage{2, 2, std::vector<std::uint8_t>(16, 200)});
  MenuEntry with_icon = item(5, "Export");
  with_icon.kind = MenuEntry::Kind::icon;
  with_icon.icon = icon;

  MenuModel model;
  model.items = {
      shell::submenu_entry(
          "&File",
          {item(1, "&New", "CmdOrCtrl+N"), check(2, "Autosave", true),
           check(3, "Spellcheck", false), item(4, "Print", "Ctrl+P", false),
           shell::predefined_entry(P::separator), with_icon, shell::predefined_entry(P::services),
           shell::submenu_entry("Recent", {item(6, "a.book", "Ctrl+Hyper")}),
           shell::predefined_entry(P::quit)}),
      shell::predefined_entry(P::hide),
      item(7, "Help"),
  };
  menus.set_window_menu("main", model, record());

  ASSERT_NE(bar(), nullptr);
  EXPECT_TRUE(menus.is_window_menu_visible("main"));
  RECT after{};
  GetClientRect(hwnd(), &after);
  EXPECT_LT(after.bottom, before.bottom) << "the menu bar takes room from the client area";

  // The model has three top-level entries; dropping Hide leaves File and Help.
  ASSERT_EQ(GetMenuItemCount(bar()), 2) << "Hide does nothing here and is left out";
  const ItemInfo file = item_at(bar(), 0);
  EXPECT_EQ(file.text, L"&File");
  ASSERT_NE(file.submenu, nullptr);
  EXPECT_EQ(item_at(bar(), 1).text, L"Help");
  EXPECT_EQ(item_at(bar(), 1).submenu, nullptr);

  // File's model holds nine entries; dropping Services leaves eight, which shifts Recent to
  // position 6 and Quit to 7.
  ASSERT_EQ(GetMenuItemCount(file.submenu), 8) << "Services is left out";
  const ItemInfo fresh = item_at(file.submenu, 0);
  // "CmdOrCtrl+N" is expected to read as Ctrl+N after a tab, the tab separating label and key text
  // in a native menu item.
  EXPECT_EQ(fresh.text, L"&New\tCtrl+N");
  EXPECT_EQ(fresh.state & (MFS_CHECKED | MFS_DISABLED), 0u);
  EXPECT_EQ(item_at(file.submenu, 1).state & MFS_CHECKED, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(item_at(file.submenu, 2).state & MFS_CHECKED, 0u);
  const ItemInfo print = item_at(file.submenu, 3);
  EXPECT_EQ(print.text, L"Print\tCtrl+P");
  EXPECT_EQ(print.state & MFS_DISABLED, static_cast<UINT>(MFS_DISABLED));
  EXPECT_TRUE(item_at(file.submenu, 4).type & MFT_SEPARATOR);
  const ItemInfo exported = item_at(file.submenu, 5);
  EXPECT_EQ(exported.text, L"Export");
  ASSERT_NE(exported.bitmap, nullptr);
  BITMAP bitmap{};
  ASSERT_TRUE(GetObjectW(exported.bitmap, sizeof(bitmap), &bitmap));
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(bitmap.bmBitsPixel, 32);
  const ItemInfo recent = item_at(file.submenu, 6);
  EXPECT_EQ(recent.text, L"Recent");
  ASSERT_NE(recent.submenu, nullptr);
  // "Ctrl+Hyper" contains a key this menu cannot show, so the text is expected with no tab and no
  // key part.
  EXPECT_EQ(item_at(recent.submenu, 0).text, L"a.book") << "an unknown key is not shown";
  EXPECT_EQ(item_at(file.submenu, 7).text, L"Quit");

  // Every entry has an id of its own.
  std::vector<UINT> ids{fresh.id,    item_at(file.submenu, 1).id,   print.id,
                        exported.id, item_at(recent.submenu, 0).id, item_at(bar(), 1).id};
  // After sorting, any two equal ids sit side by side, so adjacent_find returning end means all
  // six differ; the smallest being nonzero means none is zero.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_NE(ids.front(), 0u);
}

TEST_F(MenusTest, WmCommandReportsTheEntryAndANewPresentationMayReplaceTheMenuMeanwhile) {
  MenuModel model;
  // The handler below copies `model` by reference capture, so it must stay unchanged until the
  // Wrap click.
  model.items = {shell::submenu_entry("Edit", {item(11, "Find"), check(12, "Wrap", false)}),
                 item(13, "Go")};
  // As the menu plugin does for a check entry: the click toggles it and presents the menu
  // again, from inside the click report.
  MenuClickHandler on_click = [&](std::uint64_t token) {
    clicks.push_back(token);
    if (token == 12) {
      MenuModel toggled = model;
      // items[0] is the Edit submenu and items[1] within it is Wrap, so only Wrap's checked state
      // changes.
      toggled.items[0].items[1].checked = true;
      // Adding 100 tells the replacement handler's reports apart from the first one's: Wrap's 12
      // becomes 112.
      menus.set_window_menu("main", toggled, [&](std::uint64_t t) { clicks.push_back(t + 100); });
    }
  };
  menus.set_window_menu("main", model, on_click);
  const HMENU first = bar();
  // Ids are read from the first bar before any replacement, so `first` can later be compared with
  // the new bar.
  const UINT find = id_at(first, {0, 0}), wrap = id_at(first, {0, 1}), go = id_at(first, {1});

  EXPECT_EQ(SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(find, 0), 0), 0);
  // A high word of 1 marks the command as coming from an accelerator; it is expected to be
  // reported like a menu click.
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(go, 1), 0);  // as an accelerator sends it
  // Not from the menu: a control's notification, and an id that no entry has.
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(find, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(999, 0), 0);
  // Only Find and Go are expected; the notification and id 999 add nothing.
  EXPECT_EQ(clicks, (std::vector<std::uint64_t>{11, 13}));

  // This click runs the handler, which replaces the bar from inside the click report.
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(wrap, 0), 0);
  ASSERT_EQ(clicks.back(), 12u);
  EXPECT_NE(bar(), first) << "presented anew";
  // The old handle stays valid while the click is still running and is expected to be gone by the
  // time SendMessageW returns.
  EXPECT_FALSE(IsMenu(first)) << "the replaced menu is freed once the click is over";
  const ItemInfo wrapped = item_at(item_at(bar(), 0).submenu, 1);
  EXPECT_EQ(wrapped.state & MFS_CHECKED, static_cast<UINT>(MFS_CHECKED));
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(wrapped.id, 0), 0);
  EXPECT_EQ(clicks.back(), 112u) << "the new presentation's handler hears its clicks";
}

TEST_F(MenusTest, AcceleratorTableTurnsKeysIntoClicksForTheWindowAndItsChildren) {
  MenuModel model;
  model.items = {shell::submenu_entry(
      "File", {item(21, "New", "CmdOrCtrl+N"), item(22, "Print", "Ctrl+P", false),
               item(23, "Zoom", "Ctrl+Shift+Plus"), shell::predefined_entry(P::copy)})};
  menus.set_window_menu("main", model, record());

  // press_ctrl writes this thread's key state, which the accelerator translation reads, so each
  // key below is judged with Ctrl held.
  press_ctrl(true);
  auto key = [&](HWND target, WPARAM vk) {
    // A key-down with a repeat count of 1 in lParam; nothing is posted, the message goes straight
    // to translate_accelerator.
    MSG message{target, WM_KEYDOWN, vk, 1, 0, {}};
    return menus.translate_accelerator(message);
  };
  EXPECT_TRUE(key(hwnd(), 'N'));
  EXPECT_TRUE(key(edit, 'N')) << "a key for a child window counts for its top-level window";
  EXPECT_FALSE(key(hwnd(), 'P')) << "a disabled entry's key is not taken";
  EXPECT_FALSE(key(edit, 'C')) << "Copy's key stays with the focused control";
  // Zoom needs Ctrl and Shift, and only Ctrl is marked as held.
  EXPECT_FALSE(key(hwnd(), VK_OEM_PLUS)) << "Shift is not down";
  press_ctrl(false);
  EXPECT_FALSE(key(hwnd(), 'N')) << "Ctrl is not down";
  // Only the two N presses with Ctrl held, for the window and for the edit child, are expected to
  // report New.
  EXPECT_EQ(clicks, (std::vector<std::uint64_t>{21, 21}));

  // The key table outlives a hidden menu bar.
  ASSERT_TRUE(menus.hide_window_menu("main"));
  EXPECT_FALSE(menus.is_window_menu_visible("main"));
  press_ctrl(true);
  // After hiding, N is expected to still be taken, so the key table does not depend on the bar
  // being shown.
  EXPECT_TRUE(key(hwnd(), 'N'));
  press_ctrl(false);
  ASSERT_TRUE(menus.show_window_menu("main"));
  EXPECT_TRUE(menus.is_window_menu_visible("main"));
  EXPECT_FALSE(menus.hide_window_menu("nobody"));
}

TEST_F(MenusTest, EventLoopTranslatesAcceleratorsBeforeDispatching) {
  MenuModel model;
  model.items = {shell::submenu_entry("File", {item(31, "Save", "Ctrl+S")})};
  menus.set_window_menu("main", model, record());
  // The filter sees each message before dispatch; a true result means the accelerator took it and
  // it goes no further.
  loop.set_message_filter([&](MSG& message) { return menus.translate_accelerator(message); });
  int keys_reaching_edit = 0;
  const int code = loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    // A capture-less lambda converts to the subclass procedure type, so the counter's address
    // travels through the reference data instead.
    SetWindowSubclass(
        edit,
        [](HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) -> LRESULT {
          if (m == WM_KEYDOWN) ++*reinterpret_cast<int*>(data);
          return DefSubclassProc(w, m, wp, lp);
        },
        1, reinterpret_cast<DWORD_PTR>(&keys_reaching_edit));
    press_ctrl(true);
    // Both keys are posted to the edit control with Ctrl held; only S has an entry, so Q is
    // expected to reach the control.
    PostMessageW(edit, WM_KEYDOWN, 'S', 1);
    PostMessageW(edit, WM_KEYDOWN, 'Q', 1);
    // Releases Ctrl and ends the loop with 3, which `code` checks so the run is known to have
    // ended through this task.
    loop.post([&] {
      press_ctrl(false);
      loop.exit(3);
    });
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(clicks, (std::vector<std::uint64_t>{31}));
  EXPECT_EQ(keys_reaching_edit, 1) << "Ctrl+S was taken; Ctrl+Q went on to the edit control";
}

TEST_F(MenusTest, PredefinedEntriesActOnTheWindow) {
  MenuModel model;
  model.items = {shell::submenu_entry(
      "Window", {shell::predefined_entry(P::minimize), shell::predefined_entry(P::maximize),
                 shell::predefined_entry(P::close_window)})};
  menus.set_window_menu("main", model, record());
  const HMENU window_menu = item_at(bar(), 0).submenu;
  // Positions follow the model: 0 Minimize, 1 Maximize, 2 Close Window.
  auto choose = [&](int position) {
    SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(item_at(window_menu, position).id, 0), 0);
  };
  EXPECT_EQ(item_at(window_menu, 2).text, L"Close Window\tAlt+F4");

  choose(1);
  EXPECT_TRUE(IsZoomed(hwnd()));
  // The second Maximize is expected to restore, so Maximize toggles.
  choose(1);
  EXPECT_FALSE(IsZoomed(hwnd())) << "Maximize restores a maximised window";
  choose(0);
  EXPECT_TRUE(IsIconic(hwnd()));
  // Restores from the minimised state so Close Window acts on a normal window.
  ShowWindow(hwnd(), SW_RESTORE);

  choose(2);
  // The count is still 0 until `pump` handles the posted close.
  EXPECT_EQ(close_requests, 0) << "the close request is posted, not sent from the menu code";
  pump();
  EXPECT_EQ(close_requests, 1);
  EXPECT_TRUE(IsWindow(hwnd())) << "the host kept it open";
  EXPECT_TRUE(clicks.empty()) << "predefined entries are not reported to the page";
}

TEST_F(MenusTest, QuitEndsTheLoopAndAboutShowsAMessageBox) {
  AboutMetadata about;
  about.name = "Lumerik Studio";
  about.version = "1.0.0";
  MenuEntry about_entry = shell::predefined_entry(P::about, "About Lumerik Studio");
  about_entry.about = about;
  MenuModel model;
  model.items = {shell::submenu_entry("Help", {about_entry, shell::predefined_entry(P::quit)})};
  menus.set_window_menu("main", model, record());
  const HMENU help = item_at(bar(), 0).submenu;

  std::wstring box_title, box_text;
  // The message box runs its own message loop, which also runs the loop's tasks.
  std::function<void()> look = [&] {
    // "#32770" is the standard dialog class that message boxes use; the owner check skips boxes
    // that belong to other windows.
    const HWND box = FindWindowW(L"#32770", nullptr);
    if (!box || GetWindow(box, GW_OWNER) != hwnd()) {
      // Not there yet: looks again in 50 ms, and keeps doing so until the box appears.
      loop.post_after(50ms, look);
      return;
    }
    wchar_t text[256]{};
    GetWindowTextW(box, text, 256);
    box_title = text;
    GetDlgItemTextW(box, 0xFFFF, text, 256);  // the message box's text
    box_text = text;
    // Pressing OK closes the box and ends its loop, so the About SendMessageW below can return.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  };
  const int code = loop.run([&](RunEvent event) {
    if (event != RunEvent::ready) return;
    loop.post_after(50ms, look);
    // The About box is modal, so this call returns only after `look` has read and closed it.
    SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(item_at(help, 0).id, 0), 0);
    // The box has been closed; Quit ends the loop with status 0.
    SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(item_at(help, 1).id, 0), 0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(box_title, L"About Lumerik Studio");
  EXPECT_EQ(box_text, L"Lumerik Studio 1.0.0");
}

TEST_F(MenusTest, CopyPressesTheControlsOwnKeyInTheFocusedWindow) {
  // Characters 5 to 7 of "turn the page" are "the", the text expected on the clipboard.
  SetWindowTextW(edit, L"turn the page");
  SendMessageW(edit, EM_SETSEL, 5, 8);
  MenuModel model;
  model.items = {shell::submenu_entry("Edit", {shell::predefined_entry(P::copy)})};
  menus.set_window_menu("main", model, record());
  ASSERT_TRUE(OpenClipboard(hwnd()));
  // Emptied first so earlier clipboard text cannot pass as the copy.
  EmptyClipboard();
  CloseClipboard();

  // Wine delivers injected keys to the foreground window as Windows does. Where the virtual
  // screen does not make the test window the foreground one, or the window of a test running
  // beside this one takes the foreground (and the keys) meanwhile, the copy is tried again,
  // and the test is skipped when the window never keeps the foreground.
  std::wstring copied;
  bool kept_foreground = false;
  // Up to three attempts, each polling up to 100 times 20 ms, about two seconds.
  for (int attempt = 0; attempt < 3 && copied.empty(); ++attempt) {
    SetForegroundWindow(hwnd());
    SetFocus(edit);
    if (GetForegroundWindow() != hwnd()) continue;
    // Copy is the Edit submenu's only entry, so its path is {0, 0}.
    SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(id_at(bar(), {0, 0}), 0), 0);
    for (int i = 0; i < 100 && copied.empty(); ++i) {
      pump();
      if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(hwnd())) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
          copied = static_cast<const wchar_t*>(GlobalLock(data));
          GlobalUnlock(data);
        }
        CloseClipboard();
      }
      std::this_thread::sleep_for(20ms);
    }
    kept_foreground = GetForegroundWindow() == hwnd();
  }
  if (copied.empty() && !kept_foreground)
    GTEST_SKIP() << "the test window did not keep the foreground";
  EXPECT_EQ(copied, L"the");
}

// Waits on its own thread for the context menu's window, notes where it opened, then acts on
// it as a user would: keys go to the owner's queue, where the menu's own loop reads them; with
// no keys the menu is cancelled, as when its window loses the mouse.
class MenuWatcher {
 public:
  // The thread starts in the initializer, but `thread_` is declared last, so `seen` and `rect` are
  // set up before the thread writes them.
  MenuWatcher(HWND owner, std::vector<UINT> keys)
      : thread_([this, owner, keys] {
          // Up to 500 tries 10 ms apart, about five seconds; "#32768" is the standard class of a
          // popup menu's window.
          for (int i = 0; i < 500 && !seen; ++i) {
            const HWND menu = FindWindowW(L"#32768", nullptr);
            if (menu && IsWindowVisible(menu)) {
              GetWindowRect(menu, &rect);
              seen = true;
            } else {
              std::this_thread::sleep_for(10ms);
            }
          }
          // Keys are posted even if no menu was seen, so a missing menu still ends with `seen`
          // false rather than a hang.
          for (UINT key : keys) PostMessageW(owner, WM_KEYDOWN, key, 1);
          if (keys.empty()) PostMessageW(owner, WM_CANCELMODE, 0, 0);
        }) {}
  // Joining here keeps the thread from outliving `seen`, `rect` and the owner; a std::thread
  // destroyed while still joinable ends the program.
  ~MenuWatcher() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  bool seen = false;  // read after join()
  RECT rect{};

 private:
  std::thread thread_;
};

TEST_F(MenusTest, ContextMenuOpensAtTheClientPositionAndReportsTheChosenEntry) {
  MenuModel model;
  model.items = {item(41, "Cut here"), shell::predefined_entry(P::separator),
                 item(42, "Paste here")};
  POINT origin{0, 0};
  ClientToScreen(hwnd(), &origin);
  // The first Down selects Cut here, the second passes the separator to Paste here, and Return
  // chooses it.
  MenuWatcher watcher(hwnd(), {VK_DOWN, VK_DOWN, VK_RETURN});
  // popup returns only when the menu closes, so the watcher must be running before this call.
  menus.popup("main", model, MenuPosition{30, 40, false}, record());
  watcher.join();
  ASSERT_TRUE(watcher.seen);
  // At 96 DPI the logical 30, 40 equals the physical offset from the client origin.
  EXPECT_EQ(watcher.rect.left, origin.x + 30);
  EXPECT_EQ(watcher.rect.top, origin.y + 40);
  EXPECT_EQ(clicks, (std::vector<std::uint64_t>{42})) << "the separator is skipped";
}

TEST_F(MenusTest, DismissedContextMenuReturnsWithoutAChoice) {
  MenuModel model;
  model.items = {item(51, "Only"), shell::submenu_entry("More", {item(52, "Inner")})};
  // With no keys the watcher posts WM_CANCELMODE, which dismisses the menu without a choice.
  MenuWatcher watcher(hwnd(), {});
  menus.popup("main", model, std::nullopt, record());
  watcher.join();
  EXPECT_TRUE(watcher.seen);
  EXPECT_TRUE(clicks.empty());
  // A window that is not known shows nothing and does not wait.
  menus.popup("nobody", model, MenuPosition{0, 0, true}, record());
  EXPECT_TRUE(clicks.empty());
}

TEST_F(MenusTest, AppMenuGoesToWindowsWithoutTheirOwnAndToLaterOnes) {
  MenuModel app;
  app.items = {item(61, "App")};
  MenuModel own;
  own.items = {item(62, "Own")};
  WindowSettings settings;
  settings.label = "second";
  settings.inner_size = LogicalSize{300, 200};
  // Returning false is never used here; these windows are not closed through events.
  auto second = Win32Window::create(settings, nullptr, [](const WindowEvent&) { return false; });
  ASSERT_TRUE(second) << second.error();
  menus.add_window("second", (*second)->handle());

  // "second" gets its own menu before the app menu is set, so the app menu must leave it alone.
  menus.set_window_menu("second", own, record());
  menus.set_app_menu(app, record());
  EXPECT_EQ(item_at(bar(), 0).text, L"App");
  EXPECT_EQ(item_at(GetMenu((*second)->handle()), 0).text, L"Own");

  settings.label = "third";
  auto third = Win32Window::create(settings, nullptr, [](const WindowEvent&) { return false; });
  ASSERT_TRUE(third) << third.error();
  menus.add_window("third", (*third)->handle());
  // "third" is added after set_app_menu and is still expected to receive the app menu.
  const HMENU third_bar = GetMenu((*third)->handle());
  ASSERT_NE(third_bar, nullptr);
  EXPECT_NE(third_bar, bar()) << "each window carries a menu of its own";
  // The click on the third window's own copy reports the app menu's token 61 to the app menu's
  // handler.
  SendMessageW((*third)->handle(), WM_COMMAND, MAKEWPARAM(item_at(third_bar, 0).id, 0), 0);
  EXPECT_EQ(clicks, (std::vector<std::uint64_t>{61}));

  // A destroyed window is forgotten, and its menu goes with it.
  (*third)->destroy();
  EXPECT_FALSE(IsMenu(third_bar));
  menus.set_window_menu("third", own, record());
  // Once "third" is forgotten, setting a menu for it is expected to show nothing.
  EXPECT_FALSE(menus.is_window_menu_visible("third"));
}

TEST(Win32MenusDefault, LeavesOutWhatDoesNothingHere) {
  // Built with empty about data; only the top-level entry texts are compared.
  const MenuModel menu = Win32Menus().default_menu(AboutMetadata{});
  std::vector<std::string> texts;
  for (const auto& entry : menu.items) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit", "Window", "Help"}))
      << "View held only Toggle Full Screen";
}

}  // namespace
}  // namespace lumerik::shell::win32
