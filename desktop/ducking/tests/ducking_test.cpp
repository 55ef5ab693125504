// Ducking over a scripted output volume: the ramp's values, the user's change, a device
// switch, two takes in a row and the restore at exit.
#include "desktop/ducking/ducking.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/settings/state.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::ducking {
namespace {

using test_support::wait_until;

using namespace std::chrono_literals;
using platform::OutputDevice;

// Runs the ducking code against an in-memory output that starts at 0.8 and logs each accepted
// write. `device` is what it reports as the default output, while reads and writes work for
// `bound` alone, so a test can switch the default and still watch the first device being restored.
// The fixture registers this output and a settings file with a headless app, and the tests go
// through Ducking::begin and the release of the Duck. Since the ramp runs on its own threads, they
// wait for a count or level before checking values.
class ScriptedVolume final : public platform::OutputVolume {
 public:
  std::optional<OutputDevice> default_output() override {
    std::lock_guard lock(mutex);
    return device;
  }
  std::optional<float> volume(const OutputDevice& d) override {
    std::lock_guard lock(mutex);
    if (d != bound) return std::nullopt;
    return level;
  }
  platform::Result<> set_volume(const OutputDevice& d, float v) override {
    std::lock_guard lock(mutex);
    if (d != bound || refuse) return std::unexpected(platform::PlatformError::capture("the output device changed"));
    level = std::clamp(v, 0.0F, 1.0F);
    set.push_back(level);
    return {};
  }
  // The user moves the slider.
  void user_sets(float v) {
    std::lock_guard lock(mutex);
    // Not added to `set`, so the log holds the program's writes alone and the ramp meets a level
    // that differs from its `last`.
    level = v;
  }
  std::vector<float> values() {
    std::lock_guard lock(mutex);
    return set;
  }
  float now() {
    std::lock_guard lock(mutex);
    return level;
  }

  std::mutex mutex;
  OutputDevice bound{"speakers", 1, 0};
  // Initialised from `bound`, which therefore has to be declared first.
  std::optional<OutputDevice> device = bound;
  float level = 0.8F;
  bool refuse = false;
  std::vector<float> set;
};

// Each test gets its own folder, app, output and Ducking, so no generation or managed device
// carries over from one test to the next.
struct DuckingTest : ::testing::Test {
  test_support::TestFolder folder{"ducking"};
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  std::shared_ptr<ScriptedVolume> output = std::make_shared<ScriptedVolume>();
  Ducking ducking;

  void SetUp() override {
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    // Makes the scripted output the one that Ducking::begin receives when it creates its
    // controller.
    platform->script("output_volume", std::shared_ptr<platform::OutputVolume>(output));
    auto opened = core::settings::SettingsState::open(folder.path() / "settings.json");
    ASSERT_TRUE(opened);
    settings = std::shared_ptr<core::settings::SettingsState>(std::move(*opened));
    app.manage(settings);
    // begin returns null while the setting is off, so it is switched on for the tests by default.
    set_on(true);
  }
  void set_on(bool on) {
    ASSERT_TRUE(
        settings->update([on](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
          s.set_bool(core::settings::key::LowerVolumeWhileSpeaking, on);
          return {};
        }));
  }
  std::shared_ptr<core::settings::SettingsState> settings;
};

TEST_F(DuckingTest, LowersTo45PercentInEightStepsAndBack) {
  auto duck = ducking.begin(app);
  ASSERT_TRUE(duck);
  ASSERT_TRUE(wait_until([&] { return output->values().size() == 8; }));
  // Smoothstep values from 0.8 to 0.36, which is 0.8 * 0.45; the fourth is the midpoint, 0.58.
  const float down[] = {0.7811F, 0.7313F, 0.6608F, 0.58F, 0.4992F, 0.4288F, 0.3789F, 0.36F};
  auto values = output->values();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(values[i], down[i], 1e-4) << i;
  duck.reset();
  ASSERT_TRUE(wait_until([&] { return output->values().size() == 16; }));
  values = output->values();
  // The curve is symmetric, so the way up passes the same levels in reverse: its first step is
  // 0.3789, the seventh value of the way down.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(values[8 + i], down[6 - i], 1e-4) << i;
  EXPECT_FLOAT_EQ(values[15], 0.8F);
  // The last write is logged before advance clears `device`, so this has to be waited for as well.
  ASSERT_TRUE(wait_until([&] { return !ducking.controller()->ramp.device; })) << "the restore ends the management";
}

TEST_F(DuckingTest, OffMutedOrChangedByTheUserIsLeftAlone) {
  set_on(false);
  EXPECT_EQ(ducking.begin(app), nullptr);
  set_on(true);

  // With the level at zero begin still returns a Duck, but its ramp manages no device, so neither
  // the start nor the release writes.
  output->user_sets(0);
  // A ramp's first steps would come within these.
  auto muted = ducking.begin(app);
  EXPECT_TRUE(test_support::holds_for([&] { return output->values().empty(); }, 150ms)) << "lowered";
  muted.reset();
  EXPECT_TRUE(test_support::holds_for([&] { return output->values().empty(); }, 150ms)) << "restored";

  output->user_sets(0.8F);
  auto duck = ducking.begin(app);
  ASSERT_TRUE(wait_until([&] { return output->values().size() == 8; }));
  output->user_sets(0.9F);  // raised by hand while lowered
  // After the eighth step the thread looks every 100 ms; it finds 0.9 instead of 0.36 and lets go
  // of the device.
  ASSERT_TRUE(wait_until([&] { return !ducking.controller()->ramp.device; }));
  duck.reset();
  // The release still starts a thread, but finish has no device to restore, so the count stays at
  // eight.
  EXPECT_TRUE(test_support::holds_for([&] { return output->values().size() == 8; }, 200ms)) << "restored";
  EXPECT_FLOAT_EQ(output->now(), 0.9F);
}

TEST_F(DuckingTest, ASecondTakeLowersAgainFromWhereTheRestoreStands) {
  auto first = ducking.begin(app);
  ASSERT_TRUE(wait_until([&] { return output->values().size() == 8; }));
  first.reset();
  // Ten writes mean at least two steps of the restore are done, so the second take normally begins
  // partway up.
  ASSERT_TRUE(wait_until([&] { return output->values().size() >= 10; }));
  auto second = ducking.begin(app);
  (void)wait_until([&] { return std::abs(output->now() - 0.36F) < 1e-4; });
  EXPECT_NEAR(output->now(), 0.36F, 1e-4) << "down again to 45 % of the first level";
  // Had the second take measured afresh, this would be the half-restored level and the volume
  // would end too low.
  EXPECT_FLOAT_EQ(ducking.controller()->ramp.initial, 0.8F);
  second.reset();
  ASSERT_TRUE(wait_until([&] { return output->now() == 0.8F; }));
}

TEST_F(DuckingTest, ADeviceSwitchRestoresTheFirstAndExitRestoresAtOnce) {
  auto duck = ducking.begin(app);
  ASSERT_TRUE(wait_until([&] { return output->values().size() == 8; }));
  {
    std::lock_guard lock(output->mutex);
    // Only the reported default changes; the speakers still accept writes, which lets their
    // restore succeed.
    output->device = OutputDevice{"headphones", 2, 0};
  }
  ASSERT_TRUE(wait_until([&] { return output->now() == 0.8F; })) << "the managed device is restored at once";
  duck.reset();

  {
    std::lock_guard lock(output->mutex);
    output->device = output->bound;
  }
  auto again = ducking.begin(app);
  // Below 0.5 is first reached at step 5 (0.4992), so the restore may arrive while the ramp is
  // still going down.
  ASSERT_TRUE(wait_until([&] { return output->now() < 0.5F; }));
  ducking.restore_immediately();
  // No waiting is needed: restore_immediately writes the level on the calling thread before it
  // returns.
  EXPECT_FLOAT_EQ(output->now(), 0.8F);
  EXPECT_FALSE(ducking.controller()->ramp.device);
}

}  // namespace
}  // namespace quorbit::desktop::ducking
