// The editor's microphone takes on the WAV-file microphone: keys, one take at a time,
// superseding, ended ids, closed windows, the silent-page rule and the audio answered.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <unistd.h>

#include "core/ids/ids.h"
#include "core/speech/wav.h"
#include "desktop/platform/null/wav_microphone.h"
#include "desktop/recording/recording.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"

namespace rec = quorbit::desktop::recording;
namespace platform = quorbit::platform;
namespace ws = quorbit::desktop::window_shell;
namespace core = quorbit::core;
using namespace std::chrono_literals;

namespace {

// A steady clock the test moves by hand.
struct ManualTime {
  // The counter sits behind a shared pointer, so a clock handed out earlier still sees later
  // advances. It is atomic because a meter thread may read it while the test moves it.
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
  rec::SteadyClock clock() const {
    // The lambda copies the pointer rather than capturing this, so the clock stays valid even if
    // it outlives the ManualTime that made it.
    return [ms = ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms->load())); };
  }
  void advance(std::chrono::milliseconds by) const { *ms += by.count(); }
};

// silence_samples of silence, then a loud 440 Hz tone.
std::vector<std::int16_t> tone(std::size_t count, std::size_t silence_samples = 0) {
  std::vector<std::int16_t> out(count, 0);
  // The phase counts from the start of the buffer, not from the end of the silence. The peak of
  // 12000 is about 0.37 of full scale. With silence_samples at or above count the loop never runs
  // and the result is all silence.
  for (std::size_t i = silence_samples; i < count; ++i)
    out[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
  return out;
}

// Members are initialised in declaration order: shell must come before the handle taken from it,
// and time before the state that receives its clock.
struct Takes : ::testing::Test {
  ws::App shell{std::make_unique<ws::HeadlessBackend>(ws::HeadlessBackend::Options{})};
  ws::AppHandle app = shell.handle();
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  ManualTime time;
  std::shared_ptr<rec::RecordingState> state = std::make_shared<rec::RecordingState>(time.clock());

  void SetUp() override {
    // The start and stop commands are given just the app handle, so the platform and the state
    // have to be managed before a test calls them.
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(state);
    platform->script("microphone_permission", platform::MicrophonePermission::granted);
    microphone(tone(24'000));
  }
  // The next recordings hear these samples, on the test's clock.
  void microphone(const std::vector<std::int16_t>& samples) {
    // The recorder is created here, on the test's clock, before a take asks for it. Tests that
    // need a second recorder call this again right before the second start, after moving the
    // clock.
    auto recording = platform::WavFileRecording::start(core::speech::write_wav(samples), "test", time.clock());
    // A failed ASSERT returns from this helper and not from the calling test, and it needs a
    // function returning void.
    ASSERT_TRUE(recording);
    platform->script("start_audio_recording",
                     platform::Result<std::shared_ptr<platform::AudioRecording>>(std::move(*recording)));
  }
  rec::Answer start(const std::string& window, const std::string& id) { return rec::start_recording(app, window, id); }
  rec::Answer stop(const std::string& window, const std::string& id) { return rec::stop_recording(app, window, id); }
};

}  // namespace

// A label must be exactly "editor" or continue with a hyphen, so "editorial" fails while the bare
// "editor-" passes. The refused ids have one digit too few, a letter beyond f, or no text at all.
TEST(TakeKeys, WindowsAndRequestIds) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::string window, request_id;
    bool valid;
  } cases[] = {
      {"editor", id, true},
      {"editor-", id, true},
      {"editor-0f8fad5b-d9cb-469f-a165-70867728950e", id, true},
      {"voice-overlay-shared", id, true},
      {"editorial", id, false},
      {"settings", id, false},
      {"preview-1", id, false},
      {"editor", "0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"editor", "0f8fad5bd9cb469fa16570867728950e", true},
      {"editor", "{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"editor", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"editor", "0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"editor", "0f8fad5bd9cb469fa16570867728950g", false},
      {"editor", "", false},
  };
  for (const auto& c : cases) {
    auto key = rec::make_key(c.window, c.request_id);
    EXPECT_EQ(key.has_value(), c.valid) << c.window << " " << c.request_id;
    if (!key) {
      EXPECT_EQ(key.error(), "Invalid recording identifier.");
    }
  }
}

// Both halves of the key are tried: a foreign window with a good id, and a good window with a bad
// id. The last check shows that the refused start left no reservation behind.
TEST_F(Takes, EveryKeyCommandRefusesAnInvalidIdentifier) {
  const std::string id = core::new_uuid();
  EXPECT_EQ(start("settings", id).error(), "Invalid recording identifier.");
  EXPECT_EQ(stop("settings", id).error(), "Invalid recording identifier.");
  EXPECT_EQ(rec::recording_level(*state, "editor", "not-a-uuid").error(), "Invalid recording identifier.");
  EXPECT_EQ(rec::cancel_recording(*state, "settings", id).error(), "Invalid recording identifier.");
  EXPECT_FALSE(state->has_active_take());
}

TEST_F(Takes, ATakeOf24000SamplesLastsOneAndAHalfSeconds) {
  const std::string id = core::new_uuid();
  auto started = start("editor", id);
  ASSERT_TRUE(started) << started.error();
  // The clock has not moved since SetUp made the recorder, so its own time is exactly zero.
  EXPECT_EQ((*started)["elapsedSeconds"], 0.0);
  EXPECT_GE((*started)["startupMilliseconds"].get<double>(), 0.0);
  // A well-formed id without a running take answers level 0 instead of an error.
  EXPECT_EQ(rec::recording_level(*state, "editor", core::new_uuid()).value(), 0.0);
  time.advance(2s);  // longer than the file: the microphone has heard all of it
  auto audio = stop("editor", id);
  ASSERT_TRUE(audio) << audio.error();
  // 24000 samples / 16000 = 1.5, although the clock moved 2 s: the duration follows the audio, not
  // the time the take was open.
  EXPECT_EQ((*audio)["duration"], 1.5);
  auto wav = core::base64_decode((*audio)["wavBase64"].get<std::string>());
  ASSERT_TRUE(wav);
  auto header = core::speech::parse_wav(*wav);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frames(), 24'000u);
  EXPECT_EQ(*core::speech::read_pcm16(*wav, *header), tone(24'000));
  EXPECT_FALSE(state->has_active_take());
  // The id is spent: a second stop answers null, a new start is cancelled.
  EXPECT_TRUE(stop("editor", id)->is_null());
  EXPECT_EQ(start("editor", id).error(), "Cancelled.");
}

TEST_F(Takes, OneTakeInTheApplicationAndANewerRequestSupersedes) {
  const std::string first = core::new_uuid(), second = core::new_uuid();
  ASSERT_TRUE(start("editor", first));
  EXPECT_EQ(start("editor-0f8fad5b-d9cb-469f-a165-70867728950e", core::new_uuid()).error(),
            "A recording is already in progress.");
  // Superseding needs a different id. Repeating the running take's own key is refused even from
  // the same window.
  EXPECT_EQ(state->reserve({"editor", first}).error(), "A recording is already in progress.");
  time.advance(500ms);
  // The second take needs its own recorder, because starting it stops the first one.
  microphone(tone(16'000));
  ASSERT_TRUE(start("editor", second));  // the same window: the first take is superseded
  time.advance(300ms);                   // the stopped first take hears no more
  auto older = stop("editor", first);
  ASSERT_TRUE(older && !older->is_null());
  // The first take was stopped 500 ms in, when the second started, so it holds 8000 samples. The
  // 300 ms that passed before it was collected add nothing.
  EXPECT_EQ((*older)["duration"], 0.5);
  // Collecting the superseded take must leave its successor running.
  EXPECT_TRUE(state->has_active_take());
  time.advance(5s);
  EXPECT_EQ((*stop("editor", second))["duration"], 1.0);
}

TEST_F(Takes, HidingTheEditorDropsItsTakeUntilItIsShownAgain) {
  const std::string id = core::new_uuid();
  ASSERT_TRUE(start("editor", id));
  state->close_owner("editor");
  EXPECT_FALSE(state->has_active_take());
  EXPECT_TRUE(stop("editor", id)->is_null());
  // A fresh id is used, so this refusal comes from the closed window and not from an ended id.
  EXPECT_EQ(start("editor", core::new_uuid()).error(), "Cancelled.");
  state->reopen_owner("editor");
  microphone(tone(1'600));
  EXPECT_TRUE(start("editor", core::new_uuid()));
}

// The state is driven directly, without start_meter, so no thread samples in the background and
// the test decides when a meter step happens.
TEST_F(Takes, ATakeWhosePageStoppedPollingIsCancelled) {
  const rec::Key key{"editor", core::new_uuid()};
  ASSERT_TRUE(state->reserve(key));
  ASSERT_TRUE(state->start(key, *platform, std::nullopt, state->now()));
  for (int i = 0; i < 150; ++i) {  // 7.5 s of polling keeps it alive
    time.advance(50ms);
    EXPECT_TRUE(state->meter(key));
    // Polling at every tenth step asks for the level once per 500 ms, well inside the silent-page
    // limit.
    if (i % 10 == 0) (void)state->level(key);
  }
  // This request also counts as a poll and restarts the ten seconds. Without it the last poll
  // would be the one at i = 140, 450 ms earlier, and the 9.9 s below would add up to 10.35 s and
  // cancel the take too soon.
  EXPECT_GT(state->level(key), 0.5);  // the tone is loud
  time.advance(9'900ms);
  EXPECT_TRUE(state->meter(key));
  time.advance(200ms);  // 10.1 s without a poll
  // Capturing begins right before the step expected to cancel, so the text searched below comes
  // from that step.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(state->meter(key));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("stopped asking for the level"), std::string::npos);
  EXPECT_FALSE(state->has_active_take());
  EXPECT_EQ(state->reserve(key).error(), "Cancelled.");
}

TEST_F(Takes, SpeechIsHeardOnlyInTakesLongerThanAThirdOfASecond) {
  // Runs one whole take with a meter step per 50 ms. It checks with EXPECT because ASSERT cannot
  // be used in a lambda that returns a value.
  auto record = [&](std::vector<std::int16_t> samples, int steps) {
    microphone(samples);
    const rec::Key key{"voice-overlay-shared", core::new_uuid()};
    EXPECT_TRUE(state->reserve(key));
    EXPECT_TRUE(state->start(key, *platform, std::nullopt, state->now()));
    for (int i = 0; i < steps; ++i) {
      time.advance(50ms);
      state->meter(key);
    }
    // take stops the recorder and removes the take before finish_take reads its audio. The
    // diagnostics are fetched afterwards, since finishing the take is what notes them.
    auto audio = state->finish_take(key, state->take(key));
    EXPECT_TRUE(audio && *audio);
    return std::pair{**audio, state->take_diagnostics(key.window, key.request_id)};
  };
  // 20 steps of 50 ms cover the 16000 samples exactly: 8 steps of silence, then 12 of tone.
  auto [speech, speech_notes] = record(tone(16'000, 6'400), 20);  // 0.4 s of silence, then a tone
  EXPECT_TRUE(speech.has_speech);
  ASSERT_TRUE(speech_notes);
  EXPECT_NE(speech_notes->find("Native capture started in"), std::string::npos);
  EXPECT_NE(speech_notes->find("1.000 seconds recorded · "), std::string::npos);
  // 7 steps cover 5600 samples. The tone is loud from the start, yet this take reports no speech
  // and leaves no diagnostics.
  auto [short_take, short_notes] = record(tone(5'600), 7);  // 0.35 s
  EXPECT_EQ(short_take.duration, 0.35);
  EXPECT_FALSE(short_take.has_speech);
  EXPECT_FALSE(short_notes);
}

TEST_F(Takes, MicrophoneAccess) {
  platform->script("microphone_permission", platform::MicrophonePermission::denied);
  EXPECT_EQ(start("editor", core::new_uuid()).error(),
            "Allow microphone access for Quorbit in your system settings to record.");
  EXPECT_FALSE(state->has_active_take());

  // Asked, and stopped while the question is open: the start is cancelled.
  platform->script("microphone_permission", platform::MicrophonePermission::undetermined);
  const std::string id = core::new_uuid();
  auto pending = std::async(std::launch::async, [&] { return start("editor", id); });
  // Waiting for the reservation makes sure the stop arrives while the permission question is open.
  // An earlier stop would spend the id first, and the start would be refused without ever asking.
  ASSERT_TRUE(quorbit::test_support::wait_until([&] { return state->has_active_take(); }));
  // The take is still just reserved, with no recorder, so there is no audio to answer.
  EXPECT_TRUE(stop("editor", id)->is_null());
  EXPECT_EQ(pending.get().error(), "Cancelled.");
}

TEST_F(Takes, NothingIsReservedAfterExit) {
  ASSERT_TRUE(start("editor", core::new_uuid()));
  state->stop();
  EXPECT_FALSE(state->has_active_take());
  // Both the id and the window are usable here, which leaves the exit as the sole reason for the
  // refusal.
  EXPECT_EQ(start("editor", core::new_uuid()).error(), "Cancelled.");
}

TEST(WavMicrophone, HearsTheFileFromTheEnvironment) {
  // The process id keeps test processes running at the same time from sharing one file.
  auto path = std::filesystem::temp_directory_path() / ("quorbit-microphone-" + std::to_string(::getpid()) + ".wav");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // microphone reads it.
  std::ofstream(path, std::ios::binary) << core::speech::write_wav(tone(800));
  setenv("QUORBIT_MICROPHONE_WAV", path.c_str(), 1);
  platform::HeadlessPlatform headless;
  EXPECT_EQ(headless.microphone_permission(), platform::MicrophonePermission::granted);
  auto recording = headless.start_audio_recording(std::nullopt);
  ASSERT_TRUE(recording);
  EXPECT_EQ((*recording)->wav().error().display(), "The recording is still running.");
  // The whole 50 ms file has been played in.
  EXPECT_TRUE(quorbit::test_support::wait_until([&] { return (*recording)->elapsed() >= 0.05; }));
  (*recording)->stop();
  // 800 / 16000 = 0.05 exactly: elapsed stops at the file's length however late the wait noticed
  // it.
  EXPECT_EQ((*recording)->elapsed(), 0.05);
  EXPECT_EQ((*recording)->wav().value(), core::speech::write_wav(tone(800)));
  // The environment belongs to the whole process, so the variable must not stay behind for later
  // tests.
  unsetenv("QUORBIT_MICROPHONE_WAV");
  std::filesystem::remove(path);

  // The same samples labelled as 8 kHz are refused at the start instead of being resampled.
  auto slow = platform::WavFileRecording::start(core::speech::write_wav(tone(800), 8000), "x");
  EXPECT_EQ(slow.error().display(), "The test microphone needs a mono 16 kHz 16-bit WAV file.");
}
