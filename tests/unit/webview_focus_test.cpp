#include "shell/windows_rules/webview_focus.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumerik::shell {
namespace {

// A run of focus events from the runtime and which of them reach the window.
TEST(FocusedWebView, OnlyChangesOfTheMarkAreReported) {
  struct Step {
    bool gained;
    const char* label;
    bool reported;
    const char* marked_after;  // null: none
  };
  const std::vector<Step> steps = {
      {false, "main", false, nullptr},  // lost before ever gaining: nothing to clear
      {true, "main", true, "main"},     // first gain
      {true, "main", false, "main"},    // repeated gain
      {true, "other", false, "main"},   // another web view while main is still marked
      {false, "other", false, "main"},  // losing it does not clear main's mark
      {false, "main", true, nullptr},   // main's loss
      {false, "main", false, nullptr},  // repeated loss
      {true, "other", true, "other"},   // free again for any web view
  };
  FocusedWebView focus;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(step.gained ? focus.gained(step.label) : focus.lost(step.label), step.reported);
    if (step.marked_after)
      EXPECT_EQ(focus.label(), std::optional<std::string>(step.marked_after));
    else
      EXPECT_EQ(focus.label(), std::nullopt);
  }
}

}  // namespace
}  // namespace lumerik::shell
