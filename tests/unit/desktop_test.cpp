#include "shell/desktop.h"

#include <gtest/gtest.h>

namespace lumerik::shell {
namespace {

// Which monitor a window counts as being on: most overlap wins, the first of equals, and a
// window off every screen goes to the nearest one.
TEST(MonitorOfWindow, MostOverlapThenNearest) {
  const Monitor monitors[] = {{"left", {0, 0, 1000, 800}, {0, 0, 1000, 760}, 1.0},
                              {"right", {1000, 0, 2000, 800}, {1000, 0, 2000, 800}, 1.5}};
  struct Case {
    const char* what;
    PhysicalPosition position;
    PhysicalSize size;
    std::size_t expected;
  };
  const Case cases[] = {
      {"inside the left one", {10, 10}, {300, 200}, 0},
      {"mostly on the right one", {900, 10}, {300, 200}, 1},
      {"straddling equally", {900, 10}, {200, 200}, 0},
      {"far right of everything", {5000, 10}, {300, 200}, 1},
      {"above the left one", {100, -900}, {300, 200}, 0},
      {"of no size on the right one", {1500, 10}, {0, 0}, 1},
  };
  for (const auto& c : cases) {
    const WindowGeometry geometry{c.position, c.size, c.position, c.size};
    EXPECT_EQ(monitor_of_window(monitors, geometry), c.expected) << c.what;
  }
  EXPECT_EQ(monitor_of_window({}, WindowGeometry{}), std::nullopt);
}

}  // namespace
}  // namespace lumerik::shell
