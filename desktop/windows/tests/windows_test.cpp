// Opening windows by label: the recipe of a new window, showing an existing one again,
// the one-shot shortcuts section, and a failing platform step.
#include <gtest/gtest.h>

#include "desktop/app/lifecycle.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "desktop/windows/windows.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::windows {
namespace {

using window_shell::HeadlessBackend;

// An App on the headless backend with the application's feature states in place. The handle h is
// initialised from app, so app must be declared before it.
struct Windows : ::testing::Test {
  window_shell::App app{std::make_unique<HeadlessBackend>(HeadlessBackend::Options{})};
  window_shell::AppHandle h = app.handle();
  platform::HeadlessPlatform* headless = nullptr;
  void SetUp() override {
    // Registers the states, among them platform::Shell, so it has to run before the lookup on the
    // next line. The cast gives null if the platform is not the headless one.
    app::manage_feature_states(h);
    headless = dynamic_cast<platform::HeadlessPlatform*>(h.state<platform::Shell>().platform.get());
  }
};

TEST_F(Windows, ANewWindowFollowsItsRecipeAndIsShownByThePlatform) {
  struct Case {
    std::string label, url, title;
    double width, height, min_width;
  };
  // "editor-3" checks that a numbered editor uses the plain "editor" surface in its address.
  // "clipboard-history" has no recipe of its own and takes the fallback size with no minimum
  // width.
  for (const auto& c : std::vector<Case>{
           {"onboarding", "index.html?surface=onboarding", "Welcome to Quorbit", 880, 760, 800},
           {"library", "index.html?surface=library", "Quorbit Library", 1180, 800, 720},
           {"editor-3", "index.html?surface=editor", "Quorbit", 1100, 760, 922},
           {"clipboard-history", "index.html?surface=clipboard-history", "Quorbit", 1100, 760, 0},
       }) {
    ASSERT_TRUE(show_window_on(h, c.label)) << c.label;
    auto info = h.window(c.label);
    ASSERT_TRUE(info) << c.label;
    EXPECT_EQ(info->spec.url, c.url);
    EXPECT_EQ(info->spec.title, c.title);
    EXPECT_EQ(info->spec.width, c.width);
    EXPECT_EQ(info->spec.height, c.height);
    EXPECT_EQ(info->spec.min_width, c.min_width);
    EXPECT_TRUE(info->visible) << c.label;  // built hidden, shown by the platform's focus
  }
  // Shown again: placed and focused, never built twice.
  ASSERT_TRUE(h.set_visible("library", false));
  // Forgets the calls made while the windows were built, so the checks below see only the second
  // showing.
  headless->clear_calls();
  ASSERT_TRUE(show_window_on(h, "library"));
  EXPECT_TRUE(h.window("library")->visible);
  EXPECT_EQ(headless->count("window_builder"), 0u);
  // Placement comes before focus, and no builder call appears since the window already exists.
  EXPECT_EQ(headless->calls(), (std::vector<std::string>{"place_on_display", "focus_window"}));
}

TEST_F(Windows, TheShortcutsSectionIsAskedForOnceAndTheChromeQueryFollows) {
  // This chrome adds "&captions=1&backdrop=sidebar" to the address, after the section.
  headless->script("window_chrome", platform::WindowChrome{"sidebar", true});
  // A flag shared by the whole program. Building the settings window uses it up, which also leaves
  // it false for the tests that follow.
  open_on_shortcuts = true;
  ASSERT_TRUE(show_window_on(h, "settings"));
  EXPECT_EQ(h.window("settings")->spec.url,
            "index.html?surface=settings&section=shortcuts&captions=1&backdrop=sidebar");
  EXPECT_FALSE(open_on_shortcuts.load());
}

// The window is created before it is placed, so a placement error leaves it in existence. Focus,
// the step that would show it, is never reached.
TEST_F(Windows, APlacementFailureLeavesTheNewWindowBuiltAndHidden) {
  headless->script<platform::Result<>>("place_on_display",
                                       std::unexpected(platform::PlatformError::native("No display here.")));
  auto shown = show_window_on(h, "settings");
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "No display here.");
  ASSERT_TRUE(h.window("settings"));
  EXPECT_FALSE(h.window("settings")->visible);
  ::testing::internal::CaptureStderr();
  // The scripted failure applies to this second window too. This entry point returns nothing, so
  // the error is visible only on stderr.
  show_window_from_event(h, "library");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Could not open library: No display here.\n");
}

TEST(WindowLabels, EditorsAndForegroundWindows) {
  // An editor label is "editor" alone or anything starting with "editor-", even with nothing after
  // the dash; "editors" does not match.
  for (auto label : {"editor", "editor-", "editor-7"}) EXPECT_TRUE(records::is_editor(label)) << label;
  for (auto label : {"editors", "Editor", "text-editor-1"}) EXPECT_FALSE(records::is_editor(label)) << label;
  // Text editors count as foreground only with the dash: "text-editor-" does and "text-editor"
  // does not.
  for (auto label : {"editor", "editor-2", "library", "settings", "onboarding", "text-editor-", "text-editor-1"})
    EXPECT_TRUE(records::is_foreground(label)) << label;
  for (auto label : {"text-editor", "clipboard-history", "voice-overlay-shared", "video-capture", "color-picker"})
    EXPECT_FALSE(records::is_foreground(label)) << label;
}

}  // namespace
}  // namespace quorbit::desktop::windows
