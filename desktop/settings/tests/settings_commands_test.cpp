// The settings commands over a real settings file, the headless shell and its dialogs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/settings/state.h"
#include "desktop/settings/settings_commands.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::settings {
namespace {

namespace fs = std::filesystem;

// Each test gets a directory, app and scripted platform of its own. The commands find the settings
// state and the shell through the app's managed values, so SetUp has to register both before a
// command runs.
struct Commands : ::testing::Test {
  // The process id keeps concurrent runs apart, and the test name keeps tests within one run
  // apart.
  fs::path dir = fs::temp_directory_path() / ("quorbit-settings-commands-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();

  void SetUp() override {
    fs::create_directories(dir);
    // The shell shares this platform object, so a test can script a new answer later and the
    // commands will see it.
    app.handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    auto state = core::settings::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(state);
    app.handle().manage(std::shared_ptr<core::settings::SettingsState>(std::move(*state)));
    // Only the path is scripted here; SetUp does not create the Desktop folder.
    platform->script<platform::Result<std::string>>("default_screenshot_directory", (dir / "Desktop").string());
  }
  void TearDown() override {
    // The environment outlives the fixture, so a leftover value would point the next test's dialog
    // at a deleted answers file.
    unsetenv("QUORBIT_DIALOG_ANSWERS");
    fs::remove_all(dir);
  }
  // Gives an empty string when the file does not exist, so comparing two reads also covers a file
  // that was never written.
  std::string file() const {
    std::ifstream in(dir / "settings.json");
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Commands, ACancelledFolderChooserAnswersNullAndChangesNothing) {
  auto before = file();
  auto answer = choose_screenshot_save_directory(app.handle(), "settings");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(file(), before);
  EXPECT_TRUE(fs::is_directory(dir / "Desktop")) << "the dialog starts in the save folder, made first";
}

TEST_F(Commands, AConfiguredFolderThatWentAwayStillOpensTheChooserAndIsNotMadeAgain) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // state opens it.
  std::ofstream(dir / "configured.json") << R"({"ScreenshotSaveDirectory":")" << (dir / "Gone").string() << R"("})";
  // The fixture's state already has settings.json open, so a second app is built around the
  // prepared file.
  window_shell::App other{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  other.handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  auto state = core::settings::SettingsState::open(dir / "configured.json");
  ASSERT_TRUE(state);
  other.handle().manage(std::shared_ptr<core::settings::SettingsState>(std::move(*state)));
  auto answer = choose_screenshot_save_directory(other.handle(), "settings");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(fs::exists(dir / "Gone"));
}

TEST_F(Commands, AChosenFolderIsStored) {
  fs::create_directories(dir / "Shots");
  std::ofstream(dir / "answers") << (dir / "Shots").string() << "\n";
  setenv("QUORBIT_DIALOG_ANSWERS", (dir / "answers").c_str(), 1);
  auto answer = choose_screenshot_save_directory(app.handle(), "settings");
  ASSERT_TRUE(answer) << answer.error();
  // The snapshot's JSON uses snake case for this key, while the settings file spells it
  // ScreenshotSaveDirectory.
  EXPECT_EQ((*answer)["screenshot_save_directory"], (dir / "Shots").string());
}

TEST_F(Commands, AppInfoHasTheVersionAndTheDefaultFolder) {
  auto info = app_info(app.handle());
  // Comparing the whole dump also catches an added key. The version is a literal, so it must
  // change together with records::version.
  EXPECT_EQ(info.dump(),
            core::json::Value({{"version", "0.4.16"}, {"default_save_directory", (dir / "Desktop").string()}}).dump());
  // From here the platform reports an error, which app_info turns into null instead of failing.
  platform->script<platform::Result<std::string>>("default_screenshot_directory",
                                                  std::unexpected(platform::PlatformError::native("no desktop")));
  EXPECT_TRUE(app_info(app.handle())["default_save_directory"].is_null());
}

}  // namespace
}  // namespace quorbit::desktop::settings
