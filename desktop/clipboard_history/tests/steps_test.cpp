// "Choose an Application" for the applications whose copies are ignored: the dialog it
// asks for, a cancel that answers nothing, and the platform's answer or sentence for
// the chosen desktop file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/clipboard_history/steps.h"
#include "desktop/dispatch/chooser.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::clipboard_history {
namespace {

using dispatch::Chooser;
using dispatch::ChooserRequest;
using dispatch::StepResult;
namespace fs = std::filesystem;

// One chooser stands in for the dialog through three calls: a cancel, a pick the platform
// recognises, and the same pick with the platform refusing it.
TEST(ChooseApplication, PicksADesktopFile) {
  platform::HeadlessPlatform platform;
  platform.script<platform::Result<platform::InstalledApplication>>(
      "application_at_path", platform::InstalledApplication{"org.gnome.gedit", "Text Editor", "/x.desktop"});
  ChooserRequest seen;
  // Empty means cancelled. The lambda captures this by reference, so assigning it later changes
  // what the next call gets.
  std::optional<fs::path> answer;
  Chooser choose = [&](const ChooserRequest& r) -> StepResult<std::optional<fs::path>> {
    seen = r;
    return answer;
  };
  auto none = steps::choose_application(choose, "clipboard-history", platform);
  // The outer result says the step did not fail; the optional inside it says whether anything was
  // chosen.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "cancelled: none, not an error";
  // An application is already scripted, so a zero count shows that a cancel returns before the
  // platform is asked.
  EXPECT_EQ(platform.count("application_at_path"), 0u);
  EXPECT_EQ(seen.title, "Choose an Application");
  EXPECT_EQ(seen.filter_suffixes, std::vector<std::string>{".desktop"});
  EXPECT_FALSE(seen.folders);

  answer = "/usr/share/applications/org.gnome.gedit.desktop";
  auto chosen = steps::choose_application(choose, "clipboard-history", platform);
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->bundle_id, "org.gnome.gedit");

  // The chooser still answers with the same path, so only the platform's reply differs from the
  // previous call.
  platform.script<platform::Result<platform::InstalledApplication>>(
      "application_at_path", std::unexpected(platform::PlatformError::native("That is not an application.")));
  EXPECT_EQ(steps::choose_application(choose, "clipboard-history", platform).error(), "That is not an application.");
}

}  // namespace
}  // namespace quorbit::desktop::clipboard_history
