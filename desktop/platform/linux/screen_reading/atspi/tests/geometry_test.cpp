// The window geometry: other applications' windows of a useful size.
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/platform/linux/screen_reading/screen_understanding.h"

namespace quorbit::platform::linux_screen {
namespace {

// Feeds a fixed window list to ScreenUnderstanding, so the filter in window_geometry can be
// checked without a display. The test fills list, and windows() hands it back as it stands. The
// other two overrides answer nullopt, since window_geometry asks for the list alone.
struct ListedWindows final : atspi::WindowFacts {
  std::vector<atspi::ScreenWindow> list;
  std::vector<atspi::ScreenWindow> windows() override { return list; }
  std::optional<atspi::ScreenWindow> window(std::uint32_t) override { return std::nullopt; }
  std::optional<std::optional<std::string>> application_id(std::int32_t) override { return std::nullopt; }
};

TEST(ScreenUnderstanding, WindowGeometryLeavesOutOurWindowsAndSmallOnes) {
  auto windows = std::make_shared<ListedWindows>();
  const auto own = static_cast<std::int32_t>(getpid());
  // Window 2 has this process's id and drops out whatever its size. Window 3 is 39 wide, one short
  // of the limit, so its height of 300 does not save it.
  windows->list = {
      {1, 100, core::geometry::Rect{0, 0, 800, 600}, "Inbox", "Mail"},
      {2, own, core::geometry::Rect{0, 0, 800, 600}, "Library", "Quorbit"},
      {3, 101, core::geometry::Rect{10, 10, 39, 300}, "Handle", "Tool"},
      {4, 102, core::geometry::Rect{10, 10, 40, 40}, "", ""},
  };
  ScreenUnderstanding screen(windows);
  const auto listed = screen.window_geometry();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<desktop::records::WindowInfo>{{"Mail", "Inbox", core::geometry::Rect{0, 0, 800, 600}},
                                                                {"?", "", core::geometry::Rect{10, 10, 40, 40}}}));
  EXPECT_EQ(ScreenUnderstanding(nullptr).window_geometry().error().display(),
            "local image analysis failed: The window server did not return a window list.");
}

}  // namespace
}  // namespace quorbit::platform::linux_screen
