#pragma once
// Files dragged onto the web view from other applications. The runtime registers drop targets
// of its own on the windows inside a web view's container; the host puts its file drop target
// in their place, which reads the dragged files (CF_HDROP) and reports enter, over, drop and
// leave with the paths and the cursor position, so that the page hears of dropped files
// instead of the runtime opening them. Main thread (OLE calls drop targets on the thread that
// registered them, which is the one that initialised OLE).

#include <ole2.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com.h"
#include "shell/window_events.h"

namespace lumerik::shell::win32 {

// The paths of the files that a drag carries (CF_HDROP in an HGLOBAL), in the data object's
// order and in generalised UTF-8 (an unpaired surrogate stays recognisable); none when the
// data object carries no files.
std::optional<std::vector<std::string>> dragged_files(IDataObject* data);

// Receives each report of a file drop target: DragEnter, DragOver, DragDrop or DragLeave.
using DropReport = std::function<void(WindowEvent)>;

// A drop target that reports file drags. Positions are physical pixels relative to the client
// area of `reference` (the web view's container). A drag without files is declined and not
// reported; one with files is answered with DROPEFFECT_COPY.
ComPtr<IDropTarget> make_file_drop_target(HWND reference, DropReport report);

// Puts `target` in place of the drop target that each window inside `container` (children and
// their descendants) has registered; a window without one is left alone. Returns the windows
// that now hold `target`, for revoke_drop_targets.
std::vector<HWND> replace_drop_targets_inside(HWND container, IDropTarget* target);

// Revokes the drop targets of those of `windows` that still exist.
void revoke_drop_targets(const std::vector<HWND>& windows);

}  // namespace lumerik::shell::win32
