#pragma once
// Which web view of a window has keyboard focus. The runtime's focus events may repeat (a web
// view told it gained focus while it already has it) or arrive for a web view that is not the
// marked one; the window hears of a change only when the mark itself changes.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumerik::shell {

// Shared by a window and the focus handlers of its web views; any thread.
class FocusedWebView {
 public:
  // The web view `label` gained focus. True when no web view was marked: it now is, and the
  // window is to be told that it gained focus.
  bool gained(std::string_view label);
  // The web view `label` lost focus. True when it was the marked one: the mark is cleared, and
  // the window is to be told that it lost focus.
  bool lost(std::string_view label);
  // The marked web view, if any.
  std::optional<std::string> label() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> label_;
};

}  // namespace lumerik::shell
