// Recording sessions against the fake helper: start, controls, publishing into the
// library, failures, discards, recovery and the input tests.
#include <unistd.h>

#include <atomic>

#include "core/ids/ids.h"
#include "desktop/library_service/video.h"
#include "desktop/video/tests/fixture.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::video::testing {
namespace {

using test_support::wait_until;

// Options for display 1. The default countdown of 0 lets the helper run without a wait; tests
// about the countdown pass their own seconds.
cv::Options screen_options(std::uint32_t countdown = 0) {
  cv::Options o;
  o.displayId = 1;
  o.countdown = countdown;
  return o;
}

// A record run that starts, waits for a stop line and completes a 3-second recording.
Json recording_until_stop(
    Json completed = {
        {"event", "completed"}, {"durationSeconds", 3.0}, {"width", 320}, {"height", 240}, {"reason", "stopped"}}) {
  // The order matters: "started" moves the session to recording, the read holds the fake there
  // until the stop line arrives, and the outputs are on disk before "completed" is reported, since
  // publishing needs the files.
  return Json::array({event({{"event", "started"}, {"elapsedSeconds", 0}}), Json{{"read", "stop"}},
                      Json{{"write_outputs", true}}, event(std::move(completed))});
}

// Counts the entries of the recovery folder, stray files included. The error_code overloads make a
// folder that was never created count as 0 instead of throwing, so "no jobs" holds before the
// first recording too.
std::size_t job_folders(const fs::path& recovery) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(recovery, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Follows one take from start to library item. The item's id, the job folder's name and the id in
// the status result must be the same string.
TEST_F(VideoTest, RecordingRunsUntilStopAndIsPublishedUnderItsJobId) {
  use_script({{"record", recording_until_stop()}});
  ASSERT_TRUE(video_start(app, "video-capture", screen_options()));
  // Sent without waiting for the helper: the accepted start has already made the session active,
  // so a second one is refused even before "started" comes in.
  auto again = video_start(app, "video-capture", screen_options());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A video recording is already running.");
  ASSERT_TRUE(wait_for_phase("recording"));
  // A mute without a mute state is refused before a control line is written; the exact list of
  // control lines at the end of the test confirms that.
  auto mute = video_control(app, "video-capture", "mute", std::nullopt);
  ASSERT_FALSE(mute);
  EXPECT_EQ(mute.error(), "Choose a microphone mute state.");
  ASSERT_TRUE(video_control(app, "video-capture", "stop", std::nullopt));
  ASSERT_TRUE(wait_for_phase("complete"));

  auto done = status();
  EXPECT_EQ(done.reason, "stopped");
  const auto id = done.result.value("id", "");
  EXPECT_TRUE(core::is_canonical_uuid(id)) << id;
  auto saved = library_service::video_result(app, id);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->width, 320u);
  EXPECT_EQ(saved->duration_seconds, 3.0);
  // Polled because the folder may still be there for a moment after the phase reads complete.
  EXPECT_TRUE(wait_until([&] { return job_folders(recovery()) == 0; }));  // removed once published

  Json job;
  std::vector<std::string> control_lines;
  // The log mixes argv, job files and stdin lines, one JSON value each, so entries are picked by
  // key and the rest are skipped.
  for (const auto& line : helper_log()) {
    if (line.contains("job")) job = line["job"];
    if (line.contains("stdin")) control_lines.push_back(line["stdin"]);
  }
  EXPECT_EQ(job["appPid"], ::getpid());
  EXPECT_EQ(job["excludedWindowIds"], Json::array());
  EXPECT_EQ(job["outputPath"], (recovery() / id / "recording.mp4").string());
  EXPECT_EQ(job["displayId"], 1);
  // Comparing the whole list also shows that neither the refused second start nor the refused mute
  // reached the helper.
  EXPECT_EQ(control_lines, std::vector<std::string>{R"({"action":"stop"})"});
}

// A take that lost more than 5 % of its frames says so above the saved recording and in
// the diagnostics log, with the count; one that lost less says nothing of it.
TEST_F(VideoTest, ATakeThatLostFramesSaysSoInItsSavedViewAndTheLog) {
  // The total in the sentence is dropped plus kept frames: 30 + 270 = 300, of which 30 is 10%.
  const std::string sentence =
      "The recording missed 30 of its 300 frames (10%): the screen could not be read fast enough, so the video skips "
      "where they are missing.";
  struct Case {
    int dropped, kept;
    std::optional<std::string> reason;
  };
  // One case on each side of the 5% limit: 30 of 300 is 10% and adds the sentence, 3 of 300 is 1%
  // and leaves the plain reason. Both run in the same session state, so the second also shows that
  // no sentence is carried over from the first.
  for (const auto& c : {Case{30, 270, "stopped " + sentence}, Case{3, 297, "stopped"}}) {
    SCOPED_TRACE(c.dropped);
    use_script({{"record", recording_until_stop({{"event", "completed"},
                                                 {"durationSeconds", 10.0},
                                                 {"width", 320},
                                                 {"height", 240},
                                                 {"reason", "stopped"},
                                                 {"droppedFrames", c.dropped},
                                                 {"frames", c.kept}})}});
    ASSERT_TRUE(video_start(app, "video-capture", screen_options()));
    ASSERT_TRUE(wait_for_phase("recording"));
    ASSERT_TRUE(video_control(app, "video-capture", "stop", std::nullopt));
    ASSERT_TRUE(wait_for_phase("complete"));
    EXPECT_EQ(status().reason, c.reason);
    ASSERT_TRUE(video_control(app, "video-capture", "cancel", std::nullopt));  // "New recording"
  }
  std::vector<Json> dropped;
  // The log holds the lines of both takes by now, so exactly one frames_dropped entry means the 1%
  // take wrote none.
  for (const auto& line : diagnostics())
    if (line["event"] == "frames_dropped") dropped.push_back(line["details"]);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0]["droppedFrames"], 30);
  EXPECT_EQ(dropped[0]["frames"], 270);
  EXPECT_EQ(dropped[0]["message"], sentence);
}

// Quitting while the helper hangs (it never answers the stop): the quit goes on after
// its few seconds of patience, the recording ends in error with its sentence, and at exit
// the helper is killed within seconds rather than after the two minutes a stopped
// recording may otherwise take; its job folder stays for the next start.
TEST_F(VideoTest, QuittingDuringARecordingWhoseHelperHangsTakesSeconds) {
  // The fake reports "started" and then hangs, so the session reaches recording but gets no
  // completed event.
  use_script({{"record", Json::array({event({{"event", "started"}}), Json{{"hang", true}}})}});
  ASSERT_TRUE(video_start(app, "video-capture", screen_options()));
  ASSERT_TRUE(wait_for_phase("recording"));
  const auto begin = std::chrono::steady_clock::now();
  // Atomic because the callback may run on a different thread from the one polling the flag.
  std::atomic<bool> quit_goes_on = false;
  finish_before_quit(app, [&] { quit_goes_on = true; });
  // The 20 seconds merely keep a broken quit from blocking the test; the bound under test is
  // quit_patience plus 2 seconds, checked below.
  ASSERT_TRUE(wait_until([&] { return quit_goes_on.load(); }, std::chrono::seconds(20)));
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(waited, quit_patience + std::chrono::seconds(2));
  EXPECT_EQ(status().phase, "error");
  EXPECT_EQ(status().error, quit_unsaved);
  EXPECT_FALSE(is_active(app)) << "a second quit request does not wait again";
  shutdown(app);
  // The recording's task ends once its helper is killed, and says why in the log.
  EXPECT_TRUE(wait_until(
      [&] {
        // Each poll reads the log file anew, since the entry is written by the recording's own
        // task some time after shutdown.
        for (const auto& line : diagnostics())
          if (line["event"] == "failed" &&
              line["details"]["message"] ==
                  "Quorbit quit before the video helper finished the recording. Any recoverable recording is kept in "
                  "Video Recovery.")
            return true;
        return false;
      },
      std::chrono::seconds(8)));
  EXPECT_EQ(job_folders(recovery()), 1u);
}

TEST_F(VideoTest, CommandsRefuseOtherWindowsAndUnknownActions) {
  // Commands are gated by window label: the capture commands refuse "library" and
  // "recording-controls", and the controls' commands refuse "video-capture" in turn.
  auto from_library = video_status(app, "library");
  ASSERT_FALSE(from_library);
  EXPECT_EQ(from_library.error(), "Open the video capture controls to use this action.");
  EXPECT_EQ(video_start(app, "library", screen_options()).error(),
            "Open the video capture controls to use this action.");
  EXPECT_EQ(video_configure(app, "recording-controls", screen_options()).error(),
            "Open the video capture controls to use this action.");
  EXPECT_EQ(recording_controls_status(app, "video-capture").error(),
            "Only the recording controls can use this action.");
  EXPECT_EQ(recording_controls_action(app, "recording-controls", "zoom", std::nullopt).error(),
            "That recording action is not available here.");
  cv::Options bad = screen_options();
  // A countdown of 10 is not an accepted value, whereas the countdown test below starts with 3.
  // Refused options must not reach the settings file either.
  bad.countdown = 10;
  EXPECT_EQ(video_configure(app, "video-capture", bad).error(), "Choose valid recording options.");
  EXPECT_FALSE(fs::exists(root / "config" / "quorbit" / "video-settings.json"));
  // An area target with no display: configure stores such an incomplete choice, so the user can go
  // on choosing, and the start refuses it.
  cv::Options area;
  area.target = "area";
  EXPECT_TRUE(video_configure(app, "video-capture", area));  // the target's checks are the start's
  EXPECT_EQ(video_start(app, "video-capture", area).error(), "Choose a display to record.");
}

TEST_F(VideoTest, HelperErrorFailsTheSessionAndKeepsTheJobFolder) {
  // The error comes before any "started", so this covers a failure on the way into recording; the
  // helper's message must reach the status unchanged.
  use_script({{"record",
               Json::array({event({{"event", "error"}, {"message", "The display went away."}}), Json{{"exit", 1}}})}});
  ASSERT_TRUE(video_start(app, "video-capture", screen_options()));
  ASSERT_TRUE(wait_for_phase("error"));
  EXPECT_EQ(status().error, "The display went away.");
  EXPECT_EQ(job_folders(recovery()), 1u);  // left for the next start's recovery
}

TEST_F(VideoTest, DiscardFromTheControlsEndsIdleWithoutAnItem) {
  use_script({{"record", recording_until_stop()}});
  ASSERT_TRUE(video_start(app, "video-capture", screen_options()));
  ASSERT_TRUE(wait_for_phase("recording"));
  ASSERT_TRUE(recording_controls_action(app, "recording-controls", "discard", std::nullopt));
  // Both outcomes are right here: the session is either still finalizing with the discarding flag
  // set, or the helper has already ended and it is idle.
  EXPECT_TRUE(status().discarding || status().phase == "idle");
  ASSERT_TRUE(wait_for_phase("idle"));
  // The fake would still write its outputs and report completion, yet a discarded take must leave
  // no result in the status.
  EXPECT_EQ(status().result, nullptr);
  EXPECT_TRUE(wait_until([&] { return job_folders(recovery()) == 0; }));
}

TEST_F(VideoTest, CancelDuringTheCountdownStartsNoHelper) {
  ASSERT_TRUE(video_start(app, "video-capture", screen_options(3)));
  EXPECT_EQ(status().phase, "countdown");
  EXPECT_EQ(status().countdownRemaining, 3u);
  ASSERT_TRUE(video_control(app, "video-capture", "cancel", std::nullopt));
  // Checked without a wait: during the countdown there is no helper to finish, so cancel itself
  // brings the session back to idle.
  EXPECT_EQ(status().phase, "idle");
  // Past the next countdown tick, nothing starts.
  EXPECT_TRUE(test_support::holds_for([&] { return status().phase == "idle"; }, std::chrono::milliseconds(1500)));
  // A log file that was never created reads as an empty list, so this holds when the fake was not
  // launched at all.
  EXPECT_TRUE(helper_log().empty());
  EXPECT_EQ(job_folders(recovery()), 0u);
}

TEST_F(VideoTest, RecoveryPublishesOnlyFoldersItMayAndRetriesOnesStillBeingSaved) {
  // Builds one recovery folder. A null manifest writes no manifest.json, and recording = false
  // leaves out recording.mp4.
  auto job = [&](const std::string& name, Json manifest, bool recording = true) {
    auto folder = recovery() / name;
    fs::create_directories(folder);
    // The length of 24 is needed because the bytes contain zeros, at which a plain C string would
    // end. The literal is split after \x18 because the f that follows is a hex digit and would be
    // read as part of the escape.
    if (recording)
      std::ofstream(folder / "recording.mp4") << std::string(
          "\0\0\0\x18"
          "ftypmp42\0\0\0\0mp42isom",
          24);
    if (!manifest.is_null()) std::ofstream(folder / "manifest.json") << manifest.dump();
    return folder;
  };
  const auto other = core::new_uuid();
  auto no_file = job(core::new_uuid(), Json{{"appPid", 1}}, false);
  // This manifest names the running process, whose recording may still be in progress, so recovery
  // must leave the folder alone.
  auto own = job(core::new_uuid(), Json{{"appPid", ::getpid()}});
  auto published = job(other, Json{{"appPid", 1}});  // no target: a screen recording
  // Its recording.mp4 is a symbolic link to another job's file; recovery must not follow it and
  // publish that recording under this folder's id.
  auto linked = job(core::new_uuid(), Json{{"appPid", 1}}, false);
  fs::create_symlink(published / "recording.mp4", linked / "recording.mp4");
  std::ofstream(recovery() / "stray.txt") << "not a job";

  // First pass: inspect reports that the file is still being saved, which must ask for a retry and
  // keep the folder rather than count as a final failure.
  use_script({{"inspect", Json::array({event({{"event", "error"},
                                              {"message", "This recording is still being saved by another process."}}),
                                       Json{{"exit", 1}}})}});
  EXPECT_EQ(recovery_pass(app), PassEnd::retry);
  EXPECT_TRUE(fs::exists(published));

  // Second pass over the same folders: inspect now succeeds, and the size and length it reports
  // become those of the library item, hence the height of 360 below.
  use_script({{"inspect", Json::array({Json{{"write_outputs", true}},
                                       event({{"width", 640}, {"height", 360}, {"durationSeconds", 1.5}})})}});
  EXPECT_EQ(recovery_pass(app), PassEnd::done);
  EXPECT_FALSE(fs::exists(published));
  EXPECT_TRUE(fs::exists(no_file));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(linked));
  EXPECT_TRUE(fs::exists(recovery() / "stray.txt"));
  auto saved = library_service::video_result(app, other);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->height, 360u);
}

TEST_F(VideoTest, TrayIndicatorFollowsThePhase) {
  cv::Status s;
  s.phase = "paused";
  // Elapsed time is cut to whole seconds, not rounded: 65.9 becomes 65, shown as 1:05. Likewise
  // 750 is 12 × 60 + 30, shown as 12:30.
  s.elapsedSeconds = 65.9;
  auto paused = tray_indicator(s);
  EXPECT_EQ(paused.title, "Ⅱ 1:05");
  EXPECT_EQ(paused.tooltip, "Quorbit · Video recording");
  s.phase = "recording";
  s.elapsedSeconds = 750;
  EXPECT_EQ(tray_indicator(s).title, "● 12:30");
  // elapsedSeconds is still 750, so the missing title comes from the phase and not from the time.
  s.phase = "complete";
  EXPECT_EQ(tray_indicator(s).title, std::nullopt);
  EXPECT_EQ(tray_indicator(s).tooltip, "Quorbit");
}

struct InputTestTest : VideoTest {
  void SetUp() override {
    // Must be set before the base SetUp, which registers the state with the manual clock; the
    // permission script comes after it because headless is null until then.
    manual_clock = true;
    VideoTest::SetUp();
    headless->script("microphone_permission", platform::MicrophonePermission::granted);
  }
};

TEST_F(InputTestTest, MeterLevelsAreClampedAndATestWithoutPollsEnds) {
  cv::Options o = screen_options();
  o.microphone = true;
  ASSERT_TRUE(video_configure(app, "video-capture", o));
  // The 400 ms gap gives the 10 ms polls time to see 0.3 before 1.5 arrives, which must be clamped
  // to 1.0. Reading until EOF keeps the helper alive until the test closes its input.
  use_script({{"meter", Json::array({Json{{"out", R"({"microphoneLevel":0.3})"}}, Json{{"sleep_ms", 400}},
                                     Json{{"out", R"({"microphoneLevel":1.5})"}}, Json{{"read_until_eof", true}}})}});
  auto started = video_test_microphone(app, "video-capture", true);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->microphoneTesting);
  std::vector<double> levels;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline uses real time, as the manual clock stands still here and the input test cannot
  // expire during the loop.
  while (std::chrono::steady_clock::now() < deadline && (levels.empty() || levels.back() != 1.0)) {
    auto polled = video_status(app, "video-capture");
    ASSERT_TRUE(polled);
    // Skips zero and repeated levels, so many polls of the same value leave one entry and the list
    // shows just the changes.
    if (polled->microphoneLevel > 0 && (levels.empty() || levels.back() != polled->microphoneLevel))
      levels.push_back(polled->microphoneLevel);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(levels, (std::vector<double>{0.3, 1.0}));

  // A test is current while its last poll is less than 3 s old, so exactly 3 s ends it; the 30 s
  // life is far off and cannot be the cause. The checks below read status(), a plain copy that
  // does not count as a poll.
  clock.advance(std::chrono::seconds(3));  // no poll for 3 s: the monitor ends the test
  (void)wait_until([&] { return !status().microphoneTesting; });
  EXPECT_FALSE(status().microphoneTesting);
  EXPECT_EQ(status().microphoneLevel, 0);
  EXPECT_TRUE(wait_for_test_exit(app));  // the helper was reaped
}

TEST_F(InputTestTest, AHelperStillStoppingIsWaitedForInRealTimeWhileTheRecordingsClockStandsStill) {
  // Stands in for the exit flag of a stopped test whose helper has not been reaped; the test keeps
  // its own share so it can set the flag later.
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  {
    auto& state = app.state<VideoState>();
    // The lock ends with this block. Held any longer, it would keep the wait below from looking at
    // the retired flags.
    auto held = state.lock();
    state.session().retired.push_back(stopping);
  }
  // The test's clock never moves: the wait still ends, with its sentence, once the
  // helper has had its five seconds.
  auto waited = wait_for_test_exit(app);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "The input preview is still stopping. Try again in a moment.");
  // With the flag set the helper counts as gone, so the same wait now succeeds.
  stopping->store(true);
  EXPECT_TRUE(wait_for_test_exit(app));
}

TEST_F(InputTestTest, CameraTestWithTheWebcamOffStartsNothing) {
  // The webcam is off in the default options, so the request is refused before a helper is
  // launched, as the empty log confirms.
  auto refused = video_test_camera(app, "video-capture", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Enable the input before testing it.");
  EXPECT_TRUE(helper_log().empty());
}

}  // namespace
}  // namespace quorbit::desktop::video::testing
