// Setup permissions and finishing onboarding against a real settings file and the
// headless shell.
#include "desktop/onboarding/onboarding.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/settings/state.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::onboarding {
namespace {

namespace fs = std::filesystem;
using platform::MicrophonePermission;

// Tests the permission logic on hand-made checks, without a platform, and the finishing of
// onboarding on a headless application with a settings file on disk. The helper builds a full set
// of checks with a fixed answer for each permission, and counts through the optional pointers how
// often settings were opened or the microphone was asked for. Those counters belong to the calling
// test and must outlive the checks, since the functions keep the raw pointers. The Finish fixture
// gives each test its own folder, and open() places a settings state in the application before
// onboarding is finished.
PermissionChecks checks(bool accessibility, MicrophonePermission microphone, int* opened = nullptr,
                        int* asked = nullptr) {
  PermissionChecks c;
  c.screen = [] { return true; };
  c.keyboard_shortcuts = [] { return true; };
  c.accessibility = [accessibility] { return accessibility; };
  c.event_posting = [] { return false; };
  c.microphone = [microphone] { return microphone; };
  c.open_accessibility_settings = [opened]() -> platform::Result<> {
    if (opened) ++*opened;
    return {};
  };
  c.request_microphone = [asked] {
    if (asked) ++*asked;
  };
  return c;
}

TEST(SetupPermissions, RecordInKeyOrder) {
  // Comparing the dumped text pins the order of the keys as well as their values; a lookup by key
  // would not notice a reordering.
  EXPECT_EQ(setup_permissions(checks(false, MicrophonePermission::unavailable)).dump(),
            R"({"screen":"granted","accessibility":"not_granted","keyboard_shortcuts":"granted",)"
            R"("event_posting":"not_granted","microphone":"unavailable"})");
  EXPECT_EQ(setup_permissions(checks(true, MicrophonePermission::granted))["microphone"], "granted");
}

TEST(SetupPermissions, RequestsByKind) {
  int opened = 0, asked = 0;
  auto granted = checks(false, MicrophonePermission::granted, &opened, &asked);
  EXPECT_TRUE(request_permission(granted, PermissionKind::microphone));
  EXPECT_TRUE(request_permission(granted, PermissionKind::screen));
  EXPECT_TRUE(request_permission(granted, PermissionKind::keyboard_shortcuts));
  // The counter is shared with the undetermined case below, so it must still be 0 here for the
  // later 1 to mean a single request.
  EXPECT_EQ(asked, 0) << "a granted microphone asks nothing";
  // Accessibility is reported as false in these checks, yet the request succeeds, because its
  // result is that of opening the settings.
  EXPECT_TRUE(request_permission(granted, PermissionKind::accessibility));
  EXPECT_EQ(opened, 1);
  auto undetermined = checks(false, MicrophonePermission::undetermined, &opened, &asked);
  EXPECT_TRUE(request_permission(undetermined, PermissionKind::microphone));
  EXPECT_EQ(asked, 1);
  // Denied and unavailable must end in the same sentence, as neither can be asked for again.
  for (auto state : {MicrophonePermission::unavailable, MicrophonePermission::denied}) {
    auto refused = request_permission(checks(false, state), PermissionKind::microphone);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Microphone access is unavailable on this platform.");
  }
  auto failing = checks(false, MicrophonePermission::granted);
  // Replaces one function of an otherwise working set, so the failure can come only from opening
  // the settings. Its message must reach the caller unchanged.
  failing.open_accessibility_settings = []() -> platform::Result<> {
    return std::unexpected(platform::PlatformError::native("No accessibility settings."));
  };
  auto failed = request_permission(failing, PermissionKind::accessibility);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No accessibility settings.");
}

TEST(SetupPermissions, EventPostingIsReportedButNeverRequested) {
  PermissionKind kind;
  // kind stays unset because decoding fails, so it must not be read afterwards. The message lists
  // the four names that can be requested, in the order of permission_names.
  auto decoded = decode(core::json::Value("event_posting"), kind);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message,
            "unknown variant `event_posting`, expected one of `screen`, `accessibility`, `microphone`, "
            "`keyboard_shortcuts`");
}

struct Finish : ::testing::Test {
  // The process id and the test's name keep runs and tests apart when they go on at the same time.
  // The name is available here because the fixture is constructed while its test is current.
  fs::path dir = fs::temp_directory_path() / ("quorbit-onboarding-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();

  void SetUp() override {
    // Clears what an earlier run with the same process id may have left, for instance after a
    // crash before TearDown.
    fs::remove_all(dir);
    // The settings get a subfolder of their own, so a test can move it away while the folder that
    // TearDown removes stays in place.
    fs::create_directories(dir / "config");
    app.handle().manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  }
  void TearDown() override { fs::remove_all(dir); }
  core::settings::SettingsState& open(const fs::path& file) {
    auto state = core::settings::SettingsState::open(file);
    EXPECT_TRUE(state);
    std::shared_ptr<core::settings::SettingsState> shared(std::move(*state));
    // The application shares ownership from here on, which keeps the returned reference valid
    // after the local pointer is gone.
    app.handle().manage(shared);
    return *shared;
  }
};

TEST_F(Finish, StoresTheVersionShowsTheLibraryAndClosesOnboarding) {
  auto& settings = open(dir / "config" / "settings.json");
  ASSERT_TRUE(open_onboarding(app.handle()));
  ASSERT_TRUE(app.handle().window("onboarding"));
  auto done = finish_onboarding(app.handle());
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(*settings.needs_onboarding());
  EXPECT_TRUE(app.handle().window("library"));
  EXPECT_FALSE(app.handle().window("onboarding"));
  // Reads the file itself, because the state in memory could say completed without anything having
  // been written.
  std::ifstream in(dir / "config" / "settings.json");
  std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("\"onboardingVersion\": 1"), std::string::npos) << text;
}

TEST_F(Finish, SettingsThatCannotBeWrittenKeepOnboarding) {
  auto& settings = open(dir / "config" / "settings.json");
  ASSERT_TRUE(open_onboarding(app.handle()));
  // The settings folder becomes a regular file: the atomic write has nowhere to go.
  fs::rename(dir / "config", dir / "config.moved");
  // The temporary stream closes at the end of this statement, so the blocking file is there before
  // finishing starts.
  std::ofstream(dir / "config") << "not a folder";
  auto done = finish_onboarding(app.handle());
  ASSERT_FALSE(done);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(done.error().rfind("Could not create ", 0), 0u) << done.error();
  // A failed write must not leave the state in memory marked as completed.
  EXPECT_TRUE(*settings.needs_onboarding());
  auto window = app.handle().window("onboarding");
  ASSERT_TRUE(window);
  // The failure returns before the close request, and onboarding is shown once more after the
  // library had been brought up.
  EXPECT_TRUE(window->visible);
}

}  // namespace
}  // namespace quorbit::desktop::onboarding
