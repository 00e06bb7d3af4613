// Keys typed into the page reach the host only through the runtime's accelerator-key event.
// A stand-in for the event's arguments, called the way the runtime's are, shows which key
// messages the host builds from them and when it keeps the key from the page.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/win32/event_loop.h"
#include "shell/win32/menus.h"
#include "shell/win32/webview2.h"
#include "shell/win32/webview_host.h"
#include "shell/win32/window.h"
#include "tests/windows/keyboard.h"

namespace lumerik::shell::win32 {
namespace {

using lumerik::testing::press_ctrl;

// KeyArgs answers the host's getters with the kind, key and lParam it was built with, and records
// whatever the host writes through put_Handled so each case can check it afterwards.
LUMERIK_COM_CLASSES_BEGIN
class KeyArgs final : public ComObject<KeyArgs, ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam)
      : kind_(kind), key_(key), lparam_(lparam) {}
  // Public so the tests can read what the host decided; handled_calls tells a key that was never
  // touched apart from one explicitly set to FALSE.
  BOOL handled = FALSE;
  int handled_calls = 0;

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = lparam_;
    return S_OK;
  }
  // Only kind, key and lParam can be set up here; the physical key status is not provided.
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    ++handled_calls;
    handled = value;
    return S_OK;
  }

 private:
  // The destructor is private, so no caller can delete a KeyArgs or keep one on the stack; only
  // the befriended ComObject base can destroy it.
  friend ComObject;
  ~KeyArgs() = default;
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lparam_;
};
LUMERIK_COM_CLASSES_END

ComPtr<KeyArgs> key_args(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam) {
  // Made on the heap, as the private destructor requires, and handed straight to ComPtr::adopt.
  return ComPtr<KeyArgs>::adopt(new KeyArgs(kind, key, lparam));
}

// Presses are offered to the callback as MSG values built from the arguments, and releases are
// never offered; Handled is written only when the callback takes the key.
TEST(AcceleratorKeys, KeyPressesBecomeTheWindowsKeyMessagesAndATakenKeyIsHandled) {
  struct Case {
    const char* name;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    INT lparam;
    bool taken;
    UINT expected_message;  // 0: nothing is offered
  };
  // The translate callback here only records messages, and the test checks that this value arrives
  // unchanged in each message's hwnd.
  const HWND window = reinterpret_cast<HWND>(0x1234);
  for (const Case& c : {
           Case{"key down, taken", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 0x00180001, true,
                WM_KEYDOWN},
           Case{"key down, not taken", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 0x40180001, false,
                WM_KEYDOWN},
           Case{"system key down", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 0x20180001, true,
                WM_SYSKEYDOWN},
           Case{"key up", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, static_cast<INT>(0xC0180001), true,
                0},
           Case{"system key up", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP,
                static_cast<INT>(0xE0180001), true, 0},
       }) {
    SCOPED_TRACE(c.name);
    auto args = key_args(c.kind, 'O', c.lparam);
    std::vector<MSG> offered;
    // Records each offered message and answers with the case's taken flag, standing in for the
    // menus' accelerator table.
    const std::function<bool(MSG&)> translate = [&](MSG& message) {
      offered.push_back(message);
      return c.taken;
    };
    EXPECT_EQ(offer_accelerator(args.get(), window, translate), S_OK);
    // Releases, plain or system, must produce no message and must leave put_Handled uncalled.
    if (c.expected_message == 0) {
      EXPECT_TRUE(offered.empty()) << "a key release was offered";
      EXPECT_EQ(args->handled_calls, 0);
      continue;
    }
    // A press yields exactly one message, with the key as wParam and the event's lParam passed
    // through bit for bit.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].hwnd, window);
    EXPECT_EQ(offered[0].message, c.expected_message);
    EXPECT_EQ(offered[0].wParam, WPARAM{'O'});
    EXPECT_EQ(offered[0].lParam, LPARAM{c.lparam});
    EXPECT_EQ(args->handled, c.taken ? TRUE : FALSE);
    // An untaken key keeps Handled at its initial FALSE without any call, so the page still
    // receives it.
    EXPECT_EQ(args->handled_calls, c.taken ? 1 : 0) << "an untaken key was touched";
  }
}

// A top-level window "main" with the menu presenter that gives it its menus, and the
// translation the host offers the runtime's key events.
class AcceleratorKeysInAWindow : public ::testing::Test {
 protected:
  // The window's event callback accepts everything, and its handle is registered with the menus
  // under "main" so later menu calls for "main" reach it.
  void SetUp() override {
    WindowSettings settings;
    settings.label = "main";
    settings.inner_size = LogicalSize{300, 200};
    auto window = Win32Window::create(settings, nullptr, [](const WindowEvent&) { return true; });
    ASSERT_TRUE(window) << window.error();
    window_ = *window;
    menus_.add_window("main", window_->handle());
  }
  void TearDown() override {
    if (window_) window_->destroy();
  }

  // Members are destroyed in reverse order, so loop_ is built before the window and menus and
  // outlives both.
  Win32EventLoop loop_;
  std::shared_ptr<Win32Window> window_;
  Win32Menus menus_;
  // Captures this, so it forwards to menus_ only while the fixture is alive.
  const std::function<bool(MSG&)> translate_ = [this](MSG& message) {
    return menus_.translate_accelerator(message);
  };
};

// The whole way: the key that the page's process saw becomes the menu entry's click.
TEST_F(AcceleratorKeysInAWindow, AMenuKeyTypedIntoThePageClicksItsEntry) {
  // One File submenu holding Open, with token 7 and the accelerator CmdOrCtrl+O.
  MenuEntry open;
  open.token = 7;
  open.id = "open";
  open.text = "Open";
  open.accelerator = "CmdOrCtrl+O";
  MenuEntry file;
  file.kind = MenuEntry::Kind::submenu;
  file.text = "File";
  file.items = {open};
  MenuModel model;
  model.items = {file};
  std::vector<std::uint64_t> clicks;
  menus_.set_window_menu("main", model, [&](std::uint64_t token) { clicks.push_back(token); });

  // press_ctrl(true) and press_ctrl(false) bracket both offers, so Ctrl is pressed for O and for Q
  // alike.
  press_ctrl(true);
  auto ctrl_o = key_args(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'O', 0x00180001);
  auto ctrl_q = key_args(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'Q', 0x00100001);
  EXPECT_EQ(offer_accelerator(ctrl_o.get(), window_->handle(), translate_), S_OK);
  EXPECT_EQ(offer_accelerator(ctrl_q.get(), window_->handle(), translate_), S_OK);
  press_ctrl(false);
  // Only Open's token arrives; Q matches no entry, so nothing is clicked and Q stays unhandled.
  EXPECT_EQ(clicks, (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(ctrl_o->handled, TRUE);
  EXPECT_EQ(ctrl_q->handled, FALSE) << "a key of no entry stays with the page";
}

// Alt and a letter typed into the page open the menu bar at the entry with that mnemonic, as
// they do when the window itself has the keyboard; other keys stay with the page.
TEST_F(AcceleratorKeysInAWindow, AltAndAMnemonicTypedIntoThePageOpenTheMenuBarThere) {
  const HWND handle = window_->handle();
  MenuModel model;
  // The mnemonics are F, a lower-case d, and Q, because a doubled && stands for a literal
  // ampersand and the single & before Quit marks the letter.
  for (const char* text : {"&File", "e&dit", "Tools && &Quit"}) {
    MenuEntry item;
    item.token = 1;
    item.text = "Item";
    MenuEntry submenu;
    submenu.kind = MenuEntry::Kind::submenu;
    submenu.text = text;
    submenu.items = {item};
    model.items.push_back(submenu);
  }
  menus_.set_window_menu("main", model, [](std::uint64_t) {});
  // What the key left in the window's queue: the character of a menu-bar opening, or 0.
  const auto opened_at = [&]() -> LPARAM {
    MSG message{};
    // PM_REMOVE drains the message, so a WM_SYSCOMMAND left by one case can never be counted for
    // the next.
    if (!PeekMessageW(&message, handle, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) return 0;
    // The low four bits of an SC_ value belong to the system, so they are masked before comparing
    // with SC_KEYMENU.
    EXPECT_EQ(message.wParam & 0xFFF0, WPARAM{SC_KEYMENU});
    return message.lParam;
  };

  struct Case {
    const char* name;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    INT lparam;
    LPARAM opened;  // 0: the key stays with the page
  };
  // The lParam context bit that Windows sets for a key pressed while Alt is held.
  constexpr INT alt = 0x20000000;
  for (const Case& c : {
           // A matching mnemonic leaves the upper-case letter in the SC_KEYMENU lParam; no match,
           // a non-letter key, or a missing Alt leaves nothing in the queue.
           Case{"Alt+F", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'F', alt | 0x00210001, 'F'},
           Case{"Alt+D, a lower-case mnemonic", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'D',
                alt | 0x00200001, 'D'},
           Case{"Alt+Q, after a doubled &", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'Q',
                alt | 0x00100001, 'Q'},
           Case{"Alt+X, no entry's", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'X',
                alt | 0x002D0001, 0},
           Case{"Alt+F4", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F4, alt | 0x003E0001, 0},
           Case{"F without Alt", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'F', 0x00210001, 0},
       }) {
    SCOPED_TRACE(c.name);
    auto args = key_args(c.kind, c.key, c.lparam);
    EXPECT_EQ(offer_accelerator(args.get(), handle, translate_), S_OK);
    EXPECT_EQ(opened_at(), c.opened);
    // Handled is set exactly when a menu opened, so every other key passes through to the page.
    EXPECT_EQ(args->handled, c.opened != 0 ? TRUE : FALSE);
  }

  // Once the bar is hidden, its mnemonics stop working: Alt+F, which opened File above, now stays
  // with the page.
  ASSERT_TRUE(menus_.hide_window_menu("main"));
  auto hidden = key_args(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 'F', alt | 0x00210001);
  EXPECT_EQ(offer_accelerator(hidden.get(), handle, translate_), S_OK);
  EXPECT_EQ(opened_at(), 0) << "a hidden menu bar opened";
  EXPECT_EQ(hidden->handled, FALSE);
}

}  // namespace
}  // namespace lumerik::shell::win32
