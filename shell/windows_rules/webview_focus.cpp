/*
 * Tracks one focused web view label under a mutex: gained marks only when nothing is marked, and
 * lost clears only the marked label, so repeated events report false.
 */
#include "shell/windows_rules/webview_focus.h"

namespace lumerik::shell {

bool FocusedWebView::gained(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (label_) return false;
  label_ = std::string(label);
  return true;
}

bool FocusedWebView::lost(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (label_ != label) return false;
  label_.reset();
  return true;
}

std::optional<std::string> FocusedWebView::label() const {
  std::lock_guard lock(mutex_);
  return label_;
}

}  // namespace lumerik::shell
