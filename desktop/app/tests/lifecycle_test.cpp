// Start-up's handlers: window closes hide or end windows by kind, exit requests, the
// stop order at exit, and the launch in a temporary home.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "core/activity/state.h"
#include "core/model/runtime.h"
#include "core/settings/state.h"
#include "core/speech/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/tests/launched.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/sharing/receipts.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::app {
namespace {

namespace fs = std::filesystem;
using window_shell::HeadlessBackend;
using window_shell::RunEvent;

struct Started : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("quorbit-launch-" + std::to_string(::getpid()));
  window_shell::App app{std::make_unique<HeadlessBackend>(HeadlessBackend::Options{})};
  void SetUp() override {
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    for (auto v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    manage_feature_states(app.handle());
    app.on_window_event(on_window_event);
  }
  void TearDown() override {
    testing::end_as_at_exit(app.handle());
    testing::remove_launched_home(home);
  }
};

TEST_F(Started, ClosingAWindowHidesItAndShowingItAgainShowsTheSamePage) {
  auto h = app.handle();
  auto& headless = dynamic_cast<platform::HeadlessPlatform&>(*h.state<platform::Shell>().platform);
  ASSERT_TRUE(h.create_window({.label = "library", .url = "index.html?surface=library"}));
  ASSERT_TRUE(h.request_close("library"));
  EXPECT_EQ(headless.count("foreground_window_focus_changed"), 1u);  // reported as unfocused
  ASSERT_TRUE(h.window("library"));
  EXPECT_FALSE(h.window("library")->visible);
  ASSERT_TRUE(h.set_visible("library", true));
  EXPECT_TRUE(h.window("library")->visible);
  EXPECT_EQ(h.window("library")->spec.url, "index.html?surface=library");

  // Onboarding and an editor that no preview card takes back are destroyed.
  for (std::string label : {"onboarding", "editor-7"}) {
    ASSERT_TRUE(h.create_window({.label = label}));
    ASSERT_TRUE(h.request_close(label));
    EXPECT_FALSE(h.window(label)) << label;
  }
  // The scrolling capture's window is never closed by its frame.
  ASSERT_TRUE(h.create_window({.label = "scroll-capture"}));
  ASSERT_TRUE(h.request_close("scroll-capture"));
  EXPECT_TRUE(h.window("scroll-capture"));
}

TEST_F(Started, ExitRequestsAndTheStopOrder) {
  auto h = app.handle();
  RunEvent last_window{RunEvent::Kind::exit_requested, 0, false};
  on_run_event(h, last_window);
  EXPECT_TRUE(last_window.prevent_exit);
  RunEvent quit{RunEvent::Kind::exit_requested, 0, true};
  on_run_event(h, quit);
  EXPECT_FALSE(quit.prevent_exit);

  core::speech::SpeechState::Options speech;
  speech.models_dir = home;
  app.handle().manage(std::make_shared<core::speech::SpeechState>(speech));
  auto runtime = core::model::ModelRuntime::create(core::model::StoreLocation{home / "Models", {}}, h.events());
  runtime->start_watchdog();
  app.handle().manage(runtime);
  setenv("QUORBIT_TRACE_LIFECYCLE", "1", 1);
  ::testing::internal::CaptureStderr();
  RunEvent exit{RunEvent::Kind::exit, 0};
  on_run_event(h, exit);
  auto trace = ::testing::internal::GetCapturedStderr();
  unsetenv("QUORBIT_TRACE_LIFECYCLE");
  EXPECT_EQ(trace,
            "stop: video\nstop: recording\nstop: microphone test\nstop: planning\nstop: voice capture\n"
            "stop: ducking\nstop: voice shortcut\nstop: clipboard history\nstop: speech\nstop: model runtime\n");
  EXPECT_TRUE(h.state<clipboard_history::ClipboardHistory>().monitor_stopped());
  EXPECT_TRUE(runtime->shutdown_flag().is_cancelled());
  EXPECT_EQ(h.state<core::speech::SpeechState>().preflight().error(),
            "Speech recognition has stopped. Restart the app before recording.");
}

TEST_F(Started, LaunchOpensTheSettingsAndStopsOnAFailingStep) {
  auto h = app.handle();
  auto& headless = dynamic_cast<platform::HeadlessPlatform&>(*h.state<platform::Shell>().platform);
  ASSERT_TRUE(launch(h, {{"quorbit-desktop"}, false}));
  EXPECT_TRUE(h.try_state<core::settings::SettingsState>());
  EXPECT_TRUE(h.try_state<core::activity::ActivityState>());
  EXPECT_TRUE(h.try_state<sharing::SharingState>());
  ASSERT_TRUE(h.try_state<core::model::ModelRuntime>());
  EXPECT_EQ(h.state<core::model::ModelRuntime>().location().models_dir, home / ".local/share/quorbit/Models");
  ASSERT_TRUE(h.try_state<core::speech::SpeechState>());
  EXPECT_EQ(h.state<core::speech::SpeechState>().selected_id(), "whisper-base.en");
  EXPECT_EQ(h.state<core::speech::SpeechState>().find("cohere-q4")->model_path.parent_path(),
            home / ".local/share/quorbit/Models");
  EXPECT_TRUE(fs::exists(home / ".config/quorbit/settings.json"));
  EXPECT_TRUE(fs::exists(home / ".config/quorbit/activity.json"));
  // Nothing has been set up yet: the onboarding window is open.
  ASSERT_TRUE(h.window("onboarding"));
  EXPECT_TRUE(h.window("onboarding")->visible);
  h.state<core::model::ModelRuntime>().stop();       // ends the watchdog
  EXPECT_EQ(headless.count("legacy_settings"), 1u);  // no settings file yet: earlier settings asked once

  window_shell::App second{std::make_unique<HeadlessBackend>(HeadlessBackend::Options{})};
  manage_feature_states(second.handle());
  auto& p = dynamic_cast<platform::HeadlessPlatform&>(*second.handle().state<platform::Shell>().platform);
  p.script<platform::Result<>>("set_show_in_dock", std::unexpected(platform::PlatformError::native("No dock here.")));
  auto failed = launch(second.handle(), {{"quorbit-desktop"}, false});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No dock here.");
  EXPECT_EQ(p.count("legacy_settings"), 0u);  // the settings file existed by now
  testing::end_as_at_exit(second.handle());
}

TEST(PreviewArguments, TheArgumentAfterTheFirstPreviewFlag) {
  using V = std::vector<std::string>;
  EXPECT_EQ(preview_request(V{"q", "--preview", "P", "--pin-preview"})->path, "P");
  EXPECT_TRUE(preview_request(V{"q", "--pin-preview", "--preview", "P"})->pin);
  EXPECT_FALSE(preview_request(V{"q", "--preview", "P"})->pin);
  EXPECT_FALSE(preview_request(V{"q", "--preview"}));
  EXPECT_EQ(preview_request(V{"q", "--preview", "--preview", "P"})->path, "--preview");
  EXPECT_FALSE(preview_request(V{"q"}));
}

}  // namespace
}  // namespace quorbit::desktop::app
