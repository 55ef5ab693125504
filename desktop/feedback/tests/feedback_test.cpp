// Feedback sounds as a listener hears them: a private PulseAudio server with a null
// sink, whose monitor this test records while the program's sounds play.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/settings/changes.h"
#include "desktop/app/linux_platform.h"
#include "desktop/app/tests/temp_folder.h"
#include "desktop/feedback/feedback.h"
#include "desktop/platform/linux/audio/sound_player.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::feedback {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private sound server with one null sink, and a recorder of its monitor that counts
// the samples louder than the floor.
struct SoundServer : app::testing::TempFolder {
  int server = 0;
  FILE* recorder = nullptr;
  std::jthread reader;
  std::atomic<std::size_t> loud{0};
  std::atomic<bool> recording{false};

  void SetUp() override {
    TempFolder::SetUp();
    auto socket = dir / "pulse" / "native";
    fs::create_directories(socket.parent_path());
    std::string env = "XDG_RUNTIME_DIR=" + dir.string() + " HOME=" + dir.string();
    FILE* started =
        popen((env + " pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm" +
               " -L 'module-null-sink sink_name=listener' -L 'module-native-protocol-unix socket=" + socket.string() +
               "' >/dev/null 2>&1 & echo $!")
                  .c_str(),
              "r");
    ASSERT_NE(started, nullptr);
    ASSERT_EQ(fscanf(started, "%d", &server), 1);
    pclose(started);
    setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    ASSERT_TRUE(wait_until([&] { return fs::exists(socket); }, 30s));
    recorder = popen(
        "parec --device=listener.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 "
        "2>/dev/null",
        "r");
    ASSERT_NE(recorder, nullptr);
    reader = std::jthread([this] {
      std::int16_t block[480];
      while (auto n = fread(block, sizeof block[0], 480, recorder)) {
        recording = true;
        for (std::size_t i = 0; i < n; ++i)
          if (block[i] > 1000 || block[i] < -1000) ++loud;
      }
    });
    // The recorder runs once the silence of the idle sink reaches it.
    ASSERT_TRUE(wait_until([&] { return recording.load(); }, 30s));
  }

  void TearDown() override {
    unsetenv("PULSE_SERVER");
    if (server > 0) kill(server, SIGTERM);
    if (recorder) pclose(recorder);  // the server's end closes the recorder's stream
    if (reader.joinable()) reader.join();
    wait_until([&] { return server <= 0 || kill(server, 0) != 0; }, 10s);
    TempFolder::TearDown();
  }
};

TEST_F(SoundServer, TheShutterReachesTheSinkAndTheSettingSilencesIt) {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  auto h = app.handle();
  h.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
  auto opened = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(opened);
  std::shared_ptr<core::settings::SettingsState> settings(std::move(*opened));
  h.manage(settings);

  ASSERT_TRUE(settings->update([](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
    s.set_bool(core::settings::key::PlayFeedback, false);
    return {};
  }));
  play(h, platform::feedback::Sound::Shutter);
  // Silence cannot be awaited: listen for as long as a sound takes to arrive.
  EXPECT_TRUE(test_support::holds_for([&] { return loud.load() == 0; }, 400ms));

  ASSERT_TRUE(settings->update([](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
    s.set_bool(core::settings::key::PlayFeedback, true);
    return {};
  }));
  play(h, platform::feedback::Sound::Shutter);
  EXPECT_TRUE(wait_until([&] { return loud.load() > 0; }, 10s));
}

TEST(SoundPlayer, WithoutAServerOrAFileNothingPlaysAndNothingWaits) {
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  platform::linux_platform::SoundPlayer player;
  auto started = std::chrono::steady_clock::now();
  player.play(platform::feedback::Sound::Copy, "/nonexistent/copy.wav");
  player.play(platform::feedback::Sound::Shutter, fs::path(QUORBIT_BINARY_DIR) / "desktop" / "sounds" / "shutter.wav");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace quorbit::desktop::feedback
