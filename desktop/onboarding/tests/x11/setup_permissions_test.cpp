// Setup on a real X server: the permissions the X11 platform reads.
#include <gtest/gtest.h>

#include "desktop/app/linux_platform.h"
#include "desktop/onboarding/onboarding.h"
#include "desktop/platform/shell.h"
#include "tests/support/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

using namespace std::chrono_literals;

// The callback runs on the loop, reads the record and ends the loop itself, so the checks below
// see a finished record. The 30 s limit applies if it does not end.
TEST(SetupPermissions, TheX11PlatformReadsScreenKeyboardAndEventPosting) {
  GtkHarness h;
  core::json::Value record;
  h.run(
      [&](const window_shell::AppHandle& app) {
        app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
        record = onboarding::get_setup_permissions(app);
        app.force_exit(0);
      },
      30s);
  EXPECT_EQ(record["screen"], "granted");
  EXPECT_EQ(record["keyboard_shortcuts"], "granted");
  EXPECT_EQ(record["event_posting"], "granted") << "Xvfb has XTEST";
  // Either word passes for accessibility; the check pins the vocabulary, whereas the three
  // permissions above must be granted.
  EXPECT_TRUE(record["accessibility"] == "granted" || record["accessibility"] == "not_granted");
}

}  // namespace
}  // namespace quorbit::desktop::testing
