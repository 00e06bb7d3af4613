#include "shell/win32/drop_target.h"

#include <shellapi.h>

#include <utility>

#include "shell/win32/system.h"

namespace lumerik::shell::win32 {
namespace {

LUMERIK_COM_CLASSES_BEGIN

class FileDropTarget final : public ComObject<FileDropTarget, IDropTarget> {
 public:
  FileDropTarget(HWND reference, DropReport report)
      : reference_(reference), report_(std::move(report)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    auto paths = dragged_files(data);
    dragging_files_ = paths.has_value();
    if (!paths) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    report_(window_event::DragEnter{std::move(*paths), position(point)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    if (!dragging_files_) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    report_(window_event::DragOver{position(point)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (std::exchange(dragging_files_, false)) report_(window_event::DragLeave{});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    // The drag ends here either way: OLE calls neither DragOver nor DragLeave after a drop.
    if (!std::exchange(dragging_files_, false)) return S_OK;
    auto paths = dragged_files(data);
    if (!paths) {
      // The files went away between enter and drop: the drag ends without one.
      report_(window_event::DragLeave{});
      return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    report_(window_event::DragDrop{std::move(*paths), position(point)});
    return S_OK;
  }

 private:
  friend ComObject;
  ~FileDropTarget() = default;

  // The cursor, given in screen coordinates, relative to the reference window's client area.
  window_event::DragPosition position(POINTL point) const {
    POINT client{point.x, point.y};
    ScreenToClient(reference_, &client);
    return {static_cast<double>(client.x), static_cast<double>(client.y)};
  }

  HWND reference_;
  DropReport report_;
  bool dragging_files_ = false;  // between an enter with files and the drop or the leave
};

LUMERIK_COM_CLASSES_END

}  // namespace

std::optional<std::vector<std::string>> dragged_files(IDataObject* data) {
  if (!data) return std::nullopt;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return std::nullopt;
  std::optional<std::vector<std::string>> paths;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    const auto drop = static_cast<HDROP>(medium.hGlobal);
    paths.emplace();
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
      paths->push_back(to_generalised_utf8(path));
    }
  }
  // The medium goes back the way its owner wants: a data object that keeps the memory itself
  // says so through pUnkForRelease, and freeing it here (as DragFinish would) would free memory
  // that is not ours.
  ReleaseStgMedium(&medium);
  return paths;
}

ComPtr<IDropTarget> make_file_drop_target(HWND reference, DropReport report) {
  return ComPtr<IDropTarget>::adopt(new FileDropTarget(reference, std::move(report)));
}

std::vector<HWND> replace_drop_targets_inside(HWND container, IDropTarget* target) {
  struct Walk {
    IDropTarget* target;
    std::vector<HWND> replaced;
  } walk{target, {}};
  EnumChildWindows(
      container,
      [](HWND child, LPARAM data) -> BOOL {
        auto& state = *reinterpret_cast<Walk*>(data);
        // Only where the runtime had one: RevokeDragDrop answers DRAGDROP_E_NOTREGISTERED for
        // a window without, and fails for one of another process.
        if (RevokeDragDrop(child) == S_OK && SUCCEEDED(RegisterDragDrop(child, state.target)))
          state.replaced.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return std::move(walk.replaced);
}

void revoke_drop_targets(const std::vector<HWND>& windows) {
  for (HWND window : windows)
    if (IsWindow(window)) RevokeDragDrop(window);
}

}  // namespace lumerik::shell::win32
