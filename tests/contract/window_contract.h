#pragma once
// What every backend's window answers the portable core (the queries of shell/window.h),
// written once and run over each backend built on the platform. A layer instantiates the suite
// with a maker per backend:
//
//   struct Maker {
//     // Main thread: a window of `settings` whose notifications go to `on_event`.
//     std::expected<shell::WindowPtr, std::string> create(const shell::WindowSettings& settings,
//                                                         shell::WindowEventHandler on_event);
//     // The label of the web view that fills each window, or null where the maker's windows
//     // have none (the Win32 window under Wine, which has no web view runtime).
//     static constexpr const char* webview = ...;
//     // Whether the system has a dark mode, so that a window configured dark is dark.
//     bool dark_mode();
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(HeadlessWindow, WindowContract, ::testing::Types<Maker>);
//
// Include this header from one source file of a test program only.

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "shell/window.h"

namespace lumerik::shell::contract {

// The application's main window as it is configured: the settings every window test starts from.
inline WindowSettings main_window_settings() {
  WindowSettings settings;
  settings.label = "main";
  settings.title = "Lumerik Studio - Desktop Lumerik Generator & Publisher";
  settings.inner_size = LogicalSize{1280, 850};
  settings.min_inner_size = LogicalSize{960, 640};
  settings.center = true;
  return settings;
}

template <class Maker>
class WindowContract : public ::testing::Test {
 protected:
  // Makes a window that records what it hears.
  WindowPtr make(const WindowSettings& settings) {
    auto made = maker_.create(settings, [this](const WindowEvent& event) {
      heard_.push_back(event);
      return false;
    });
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }

  template <class Event>
  std::vector<Event> heard() const {
    std::vector<Event> found;
    for (const auto& event : heard_)
      if (const auto* e = std::get_if<Event>(&event)) found.push_back(*e);
    return found;
  }

  Maker maker_;
  std::vector<WindowEvent> heard_;
};

TYPED_TEST_SUITE_P(WindowContract);

TYPED_TEST_P(WindowContract, AnswersItsLabelTitleSizeAndFlags) {
  const WindowPtr window = this->make(main_window_settings());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->label(), "main");
  EXPECT_EQ(window->title(), "Lumerik Studio - Desktop Lumerik Generator & Publisher");

  // The configured logical size at the window's scale; the frame lies around the client area.
  const double scale = window->scale_factor();
  ASSERT_GT(scale, 0);
  const WindowGeometry geometry = window->geometry();
  EXPECT_EQ(geometry.inner_size,
            (PhysicalSize{static_cast<std::uint32_t>(std::lround(1280 * scale)),
                          static_cast<std::uint32_t>(std::lround(850 * scale))}));
  EXPECT_GT(geometry.outer_size.width, geometry.inner_size.width);
  EXPECT_GT(geometry.outer_size.height, geometry.inner_size.height);
  EXPECT_LT(geometry.outer_position.x, geometry.inner_position.x);
  EXPECT_LT(geometry.outer_position.y, geometry.inner_position.y);

  const WindowFlags flags = window->flags();
  EXPECT_FALSE(flags.fullscreen);
  EXPECT_FALSE(flags.minimized);
  EXPECT_FALSE(flags.maximized);
  EXPECT_TRUE(flags.decorated);
  EXPECT_TRUE(flags.resizable);
  EXPECT_TRUE(flags.maximizable);
  EXPECT_TRUE(flags.minimizable);
  EXPECT_TRUE(flags.closable);
  EXPECT_TRUE(flags.visible);
  EXPECT_TRUE(flags.enabled);
  EXPECT_FALSE(flags.always_on_top);
  // Whether a new window takes the foreground is up to the system; see the hidden one below.
}

TYPED_TEST_P(WindowContract, AWindowThatMayDoLessSaysSo) {
  WindowSettings limited = main_window_settings();
  limited.label = "limited";
  limited.resizable = limited.maximizable = limited.minimizable = limited.closable = false;
  limited.always_on_top = true;
  limited.visible = false;
  const WindowPtr window = this->make(limited);
  ASSERT_TRUE(window);
  const WindowFlags flags = window->flags();
  EXPECT_FALSE(flags.resizable);
  EXPECT_FALSE(flags.maximizable);
  EXPECT_FALSE(flags.minimizable);
  EXPECT_FALSE(flags.closable);
  EXPECT_TRUE(flags.always_on_top);
  EXPECT_FALSE(flags.visible);
  EXPECT_FALSE(flags.focused);
}

// The window's own theme wins over the system's, where the system has a dark mode at all: on a
// system without one (Wine reports a Windows build from before it) every window is light.
TYPED_TEST_P(WindowContract, AnswersItsOwnTheme) {
  const bool dark_mode = this->maker_.dark_mode();
  for (const auto theme : {Theme::dark, Theme::light}) {
    WindowSettings settings = main_window_settings();
    settings.theme = theme;
    const WindowPtr window = this->make(settings);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->theme(), dark_mode ? theme : Theme::light);
  }
}

TYPED_TEST_P(WindowContract, MaximisingAndRestoringChangesWhatItReports) {
  const WindowPtr window = this->make(main_window_settings());
  ASSERT_TRUE(window);
  const WindowGeometry restored = window->geometry();

  window->set_maximized(true);
  EXPECT_TRUE(window->flags().maximized);
  // Maximised on the monitor's work area: wider than the restored window.
  EXPECT_GT(window->geometry().inner_size.width, restored.inner_size.width);
  auto resizes = this->template heard<window_event::Resized>();
  ASSERT_FALSE(resizes.empty());
  EXPECT_EQ(resizes.back().width, window->geometry().inner_size.width);

  window->set_maximized(false);
  EXPECT_FALSE(window->flags().maximized);
  EXPECT_EQ(window->geometry(), restored);
  resizes = this->template heard<window_event::Resized>();
  EXPECT_EQ(resizes.back().width, restored.inner_size.width);
  // Asking for the state it is in changes nothing.
  const std::size_t heard = resizes.size();
  window->set_maximized(false);
  EXPECT_EQ(this->template heard<window_event::Resized>().size(), heard);
}

// The web view fills the client area; a label the window has no web view of has no bounds.
TYPED_TEST_P(WindowContract, WebViewBoundsAreTheClientAreaOfItsOwnWebViewOnly) {
  const WindowPtr window = this->make(main_window_settings());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->webview_bounds("no such web view"), std::nullopt);
  if constexpr (TypeParam::webview == nullptr) {
    EXPECT_TRUE(window->webviews().empty());
  } else {
    ASSERT_EQ(window->webviews().size(), 1u);
    EXPECT_EQ(window->webviews()[0]->label(), TypeParam::webview);
    EXPECT_EQ(window->webviews()[0]->window_label(), "main");
    EXPECT_EQ(window->webview_bounds(TypeParam::webview),
              (WebViewBounds{{0, 0}, window->geometry().inner_size}));
  }
}

// destroy() releases the window and its web view, reported once.
TYPED_TEST_P(WindowContract, DestroyIsReportedOnceAndLeavesNoWebView) {
  const WindowPtr window = this->make(main_window_settings());
  ASSERT_TRUE(window);
  window->destroy();
  EXPECT_EQ(this->template heard<window_event::Destroyed>().size(), 1u);
  EXPECT_TRUE(window->webviews().empty());
  if constexpr (TypeParam::webview != nullptr) {
    EXPECT_EQ(window->webview_bounds(TypeParam::webview), std::nullopt);
  }
  window->destroy();
  EXPECT_EQ(this->template heard<window_event::Destroyed>().size(), 1u);
}

REGISTER_TYPED_TEST_SUITE_P(WindowContract, AnswersItsLabelTitleSizeAndFlags,
                            AWindowThatMayDoLessSaysSo, AnswersItsOwnTheme,
                            MaximisingAndRestoringChangesWhatItReports,
                            WebViewBoundsAreTheClientAreaOfItsOwnWebViewOnly,
                            DestroyIsReportedOnceAndLeavesNoWebView);

}  // namespace lumerik::shell::contract
