// The colour picker's display on X11: the display under the pointer, as a pure function
// of the monitors. The picker window's test is desktop/color_picker/x11/tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "desktop/app/placement.h"
#include "desktop/platform/linux/screenshots/display_under_pointer.h"

namespace quorbit::platform {
namespace {

x11::Monitor monitor(const char* name, int x, int y, std::uint32_t width, std::uint32_t height) {
  return {desktop::app::placement::display_id(name), name, x, y, width, height, false};
}

TEST(ColorPickerScreen, TheDisplayUnderThePointerComesFromItsMonitor) {
  std::vector<x11::Monitor> two{monitor("eDP-1", 0, 0, 2560, 1600), monitor("HDMI-1", 2560, 0, 1920, 1080)};
  struct Case {
    int x, y;
    const char* expected;
  } cases[] = {
      {0, 0, "eDP-1"},        // the top-left corner is inside
      {2559, 1599, "eDP-1"},  // the last pixel
      {2560, 0, "HDMI-1"},    // the right edge belongs to the next monitor
      {5000, 5000, "eDP-1"},  // outside every monitor: the first
  };
  for (const auto& c : cases) {
    auto display = color_picker::display_at(two, c.x, c.y, 2);
    ASSERT_TRUE(display) << c.x << "," << c.y;
    EXPECT_EQ(display->id, desktop::app::placement::display_id(c.expected)) << c.x << "," << c.y;
  }
  auto hdmi = color_picker::display_at(two, 3000, 10, 2);
  EXPECT_EQ(hdmi->bounds, (core::geometry::Rect{1280, 0, 960, 540}));  // points at scale 2
  EXPECT_EQ(std::pair(hdmi->pixel_width, hdmi->pixel_height), std::pair(1920u, 1080u));

  EXPECT_EQ(color_picker::display_at({}, 0, 0, 1).error().display(), "capture failed: No display is available.");
  EXPECT_EQ(color_picker::display_at({{0, "", 0, 0, 10, 10, true}}, 0, 0, 1).error().display(),
            "capture failed: The active display could not be identified.");
}

}  // namespace
}  // namespace quorbit::platform
