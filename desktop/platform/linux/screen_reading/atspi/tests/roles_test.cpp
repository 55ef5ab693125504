// AT-SPI roles under AX names.
#include <gtest/gtest.h>

#include "desktop/platform/linux/screen_reading/atspi/roles.h"

namespace quorbit::platform::atspi {
namespace {

TEST(Roles, MapToAxNames) {
  // The roles the screen reading rules test for, and the fallback for all others.
  EXPECT_EQ(ax_role("document web"), "AXWebArea");
  EXPECT_EQ(ax_role("section"), "AXGroup");
  EXPECT_EQ(ax_role("dialog"), "AXWindow");
  EXPECT_EQ(ax_role("toggle button"), "AXToggleButton");
  EXPECT_EQ(ax_role("page tab list"), "AXPageTabList");
  // A password field is a text field whose subrole keeps it from ever being read.
  EXPECT_EQ(ax_role("password text"), "AXTextField");
  EXPECT_EQ(ax_subrole("password text"), "AXSecureTextField");
  EXPECT_FALSE(ax_subrole("entry"));
  EXPECT_EQ(ax_role("text", true), "AXTextField");
  EXPECT_EQ(ax_role("text", false), "AXTextArea");
  EXPECT_TRUE(is_window_role("dialog"));
  EXPECT_FALSE(is_window_role("panel"));
}

}  // namespace
}  // namespace quorbit::platform::atspi
