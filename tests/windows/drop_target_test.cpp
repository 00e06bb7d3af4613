// The web view's file drop target under Wine: what it reports for file drags and for drags
// without files, called directly and through OLE's own drag loop, and how it takes the place of
// the drop targets registered on the windows inside a container.

#include "shell/win32/drop_target.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace lumerik::shell::win32 {
namespace {

namespace we = window_event;

ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

LUMERIK_COM_CLASSES_BEGIN

// A data object with a list of files as CF_HDROP (a wide DROPFILES in an HGLOBAL), or with
// text only. It either hands out a fresh copy of the list on every GetData, as most sources
// do, or lends its own block and asks to be released through pUnkForRelease.
class FileDataObject final : public ComObject<FileDataObject, IDataObject> {
 public:
  enum class Medium { copied, lent, none };

  FileDataObject(const std::vector<std::wstring>& paths, Medium medium) : medium_(medium) {
    std::wstring list;
    for (const auto& path : paths) list += path + L'\0';
    list += L'\0';
    const SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    block_ = GlobalAlloc(GHND, size);
    auto* files = static_cast<DROPFILES*>(GlobalLock(block_));
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(files + 1));
    GlobalUnlock(block_);
  }

  HGLOBAL block() const { return block_; }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (const HRESULT usable = QueryGetData(format); usable != S_OK) return usable;
    medium->tymed = TYMED_HGLOBAL;
    medium->pUnkForRelease = nullptr;
    if (medium_ == Medium::lent) {
      medium->hGlobal = block_;
      medium->pUnkForRelease = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    const SIZE_T size = GlobalSize(block_);
    medium->hGlobal = GlobalAlloc(GHND, size);
    std::copy_n(static_cast<const char*>(GlobalLock(block_)), size,
                static_cast<char*>(GlobalLock(medium->hGlobal)));
    GlobalUnlock(medium->hGlobal);
    GlobalUnlock(block_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    if (medium_ == Medium::none || format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  friend ComObject;
  ~FileDataObject() { GlobalFree(block_); }

  Medium medium_;
  HGLOBAL block_ = nullptr;
};

// A drop target that only counts references: the runtime's, as far as the host can tell.
class StandInTarget final : public ComObject<StandInTarget, IDropTarget> {
 public:
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }

 private:
  friend ComObject;
  ~StandInTarget() = default;
};

// A drag source that lets the drag run for a few turns of OLE's drag loop, then drops.
class DroppingSource final : public ComObject<DroppingSource, IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override {
    return ++turns_ < 4 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  friend ComObject;
  ~DroppingSource() = default;
  int turns_ = 0;
};

LUMERIK_COM_CLASSES_END

template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_window(HWND parent, int x, int y, int width, int height) {
  static const ATOM registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = plain_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"DropTargetTestWindow";
    return RegisterClassExW(&window_class);
  }();
  EXPECT_NE(registered, 0);
  const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
  return CreateWindowExW(parent ? 0 : WS_EX_TOPMOST, L"DropTargetTestWindow", L"", style, x, y,
                         width, height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    container_ = make_window(nullptr, 120, 90, 400, 300);
    ASSERT_NE(container_, nullptr);
    target_ =
        make_file_drop_target(container_, [this](WindowEvent event) { reports_.push_back(event); });
  }
  void TearDown() override {
    target_.reset();
    DestroyWindow(container_);
    OleUninitialize();
  }

  // A screen point at a client position of the container.
  POINTL screen(int x, int y) const {
    POINT point{x, y};
    ClientToScreen(container_, &point);
    return {point.x, point.y};
  }

  HWND container_ = nullptr;
  ComPtr<IDropTarget> target_;
  std::vector<WindowEvent> reports_;
};

TEST_F(DropTargetTest, FileDragReportsEnterOverAndDropWithPathsAndClientPositions) {
  // The second path holds an unpaired surrogate: it keeps its own bytes, and the event channel
  // refuses it later, instead of turning into another, existing file name.
  const std::vector<std::wstring> paths{L"C:\\Books\\caf\u00e9 \U0001F4D6.pdf",
                                        std::wstring(L"C:\\x") + wchar_t(0xD800) + L".png"};
  const std::vector<std::string> expected{"C:\\Books\\caf\xC3\xA9 \xF0\x9F\x93\x96.pdf",
                                          "C:\\x\xED\xA0\x80.png"};
  for (auto medium : {FileDataObject::Medium::copied, FileDataObject::Medium::lent}) {
    SCOPED_TRACE(medium == FileDataObject::Medium::lent ? "lent" : "copied");
    reports_.clear();
    auto data = make<FileDataObject>(paths, medium);
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target_->DragEnter(data.get(), MK_LBUTTON, screen(10, 20), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_MOVE;
    ASSERT_EQ(target_->DragOver(MK_LBUTTON, screen(-3, 250), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(data.get(), 0, screen(399, 7), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

    ASSERT_EQ(reports_.size(), 3u);
    const auto* enter = std::get_if<we::DragEnter>(&reports_[0]);
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->paths, expected);
    EXPECT_EQ(enter->position.x, 10);
    EXPECT_EQ(enter->position.y, 20);
    const auto* over = std::get_if<we::DragOver>(&reports_[1]);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->position.x, -3);
    EXPECT_EQ(over->position.y, 250);
    const auto* drop = std::get_if<we::DragDrop>(&reports_[2]);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->paths, expected);
    EXPECT_EQ(drop->position.x, 399);
    EXPECT_EQ(drop->position.y, 7);

    // Every medium went back: a lent block is still the data object's own, and the data
    // object holds no reference of ours.
    EXPECT_NE(GlobalSize(data->block()), 0u) << "the target freed memory it did not own";
    EXPECT_EQ(references(data.get()), 1u);

    // The drop ended the drag: nothing more is reported until the next enter.
    effect = DROPEFFECT_COPY;
    target_->DragOver(0, screen(1, 1), &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target_->DragLeave();
    EXPECT_EQ(reports_.size(), 3u);
  }
}

TEST_F(DropTargetTest, DragWithoutFilesIsDeclinedAndNotReported) {
  auto text = make<FileDataObject>(std::vector<std::wstring>{}, FileDataObject::Medium::none);
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->DragEnter(text.get(), MK_LBUTTON, screen(5, 5), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->DragOver(MK_LBUTTON, screen(6, 6), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->Drop(text.get(), 0, screen(6, 6), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(target_->DragLeave(), S_OK);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(dragged_files(text.get()), std::nullopt);
  EXPECT_EQ(dragged_files(nullptr), std::nullopt);
}

TEST_F(DropTargetTest, FileDragThatLeavesReportsLeaveOnce) {
  auto data =
      make<FileDataObject>(std::vector<std::wstring>{L"C:\\a.txt"}, FileDataObject::Medium::copied);
  DWORD effect = DROPEFFECT_COPY;
  target_->DragEnter(data.get(), MK_LBUTTON, screen(1, 2), &effect);
  EXPECT_EQ(target_->DragLeave(), S_OK);
  EXPECT_EQ(target_->DragLeave(), S_OK);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<we::DragEnter>(reports_[0]));
  EXPECT_TRUE(std::holds_alternative<we::DragLeave>(reports_[1]));

  // A later drag without files after a file drag is declined as well.
  auto text = make<FileDataObject>(std::vector<std::wstring>{}, FileDataObject::Medium::none);
  target_->DragEnter(data.get(), MK_LBUTTON, screen(1, 2), &effect);
  target_->DragEnter(text.get(), MK_LBUTTON, screen(1, 2), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  target_->Drop(text.get(), 0, screen(1, 2), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(reports_.size(), 3u);
}

TEST_F(DropTargetTest, TakesThePlaceOfRegisteredTargetsInsideTheContainerOnly) {
  // The runtime's windows: two with a drop target (one nested), one without.
  const HWND with = make_window(container_, 0, 0, 200, 300);
  const HWND nested = make_window(with, 10, 10, 100, 100);
  const HWND without = make_window(container_, 200, 0, 200, 300);
  const HWND outside = make_window(nullptr, 0, 0, 50, 50);
  auto runtime = make<StandInTarget>();
  const ULONG runtime_alone = references(runtime.get());
  for (HWND window : {with, nested, outside})
    ASSERT_EQ(RegisterDragDrop(window, runtime.get()), S_OK);
  const ULONG ours_alone = references(target_.get());

  std::vector<HWND> replaced = replace_drop_targets_inside(container_, target_.get());
  std::sort(replaced.begin(), replaced.end());
  std::vector<HWND> expected{with, nested};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replaced, expected);
  EXPECT_GT(references(target_.get()), ours_alone) << "ours is not registered";
  EXPECT_EQ(RevokeDragDrop(without), DRAGDROP_E_NOTREGISTERED) << "a window without one got one";

  // The one outside still holds the runtime's: revoking it frees the runtime's target.
  ASSERT_EQ(RevokeDragDrop(outside), S_OK);
  EXPECT_EQ(references(runtime.get()), runtime_alone);

  revoke_drop_targets(replaced);
  EXPECT_EQ(references(target_.get()), ours_alone);
  EXPECT_EQ(RevokeDragDrop(nested), DRAGDROP_E_NOTREGISTERED);
  // Windows that went meanwhile are skipped.
  DestroyWindow(without);
  revoke_drop_targets({without});
  DestroyWindow(outside);
}

TEST_F(DropTargetTest, OleDragLoopReachesTheReplacedTargetOfAChildWindow) {
  const HWND child = make_window(container_, 50, 40, 300, 200);
  auto runtime = make<StandInTarget>();
  ASSERT_EQ(RegisterDragDrop(child, runtime.get()), S_OK);
  const std::vector<HWND> replaced = replace_drop_targets_inside(container_, target_.get());
  ASSERT_EQ(replaced, std::vector<HWND>{child});

  // The cursor over the child: OLE finds the target registered there, not the container's.
  const POINTL at = screen(70, 60);
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  POINT cursor{};
  GetCursorPos(&cursor);
  if (cursor.x != at.x || cursor.y != at.y) GTEST_SKIP() << "the display cannot move the cursor";
  if (WindowFromPoint(cursor) != child) GTEST_SKIP() << "another window lies over the test's";

  auto data = make<FileDataObject>(std::vector<std::wstring>{L"C:\\one.txt", L"D:\\two.txt"},
                                   FileDataObject::Medium::copied);
  auto source = make<DroppingSource>();
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT dragged = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &effect);
  EXPECT_EQ(dragged, DRAGDROP_S_DROP);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  ASSERT_GE(reports_.size(), 2u);
  const auto* enter = std::get_if<we::DragEnter>(&reports_.front());
  ASSERT_NE(enter, nullptr);
  EXPECT_EQ(enter->paths, (std::vector<std::string>{"C:\\one.txt", "D:\\two.txt"}));
  // Relative to the container's client area, where the web view begins.
  EXPECT_EQ(enter->position.x, 70);
  EXPECT_EQ(enter->position.y, 60);
  const auto* drop = std::get_if<we::DragDrop>(&reports_.back());
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->paths, enter->paths);
  for (std::size_t i = 1; i + 1 < reports_.size(); ++i)
    EXPECT_TRUE(std::holds_alternative<we::DragOver>(reports_[i])) << i;
  revoke_drop_targets(replaced);
}

}  // namespace
}  // namespace lumerik::shell::win32
