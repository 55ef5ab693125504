// Released command takes with real speech and model servers (the fake whisper-server and
// the fake llama-server behind the model runtime) on the headless shell: wording the
// rules do not know goes to the local model, whose suggestion runs only once the user
// confirms it; the settings page's tester reports what the model answered; a take made
// during a video recording pauses or stops that recording; recording commands check
// what they need before the recorder opens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "core/ids/ids.h"
#include "core/model/runtime.h"
#include "core/speech/state.h"
#include "core/speech/wav.h"
#include "core/video/helper.h"
#include "core/voice_commands/model_fallback.h"
#include "desktop/dictation/tests/fake_servers.h"
#include "desktop/platform/capture_png.h"
#include "desktop/voice_capture/process.h"
#include "desktop/voice_capture/resolution.h"
#include "desktop/voice_capture/sources.h"
#include "desktop/voice_capture/tests/fixture.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = core::json::Value;

struct CommandTest : testing::TakeTest {
  std::shared_ptr<core::speech::SpeechState> speech;
  std::shared_ptr<core::model::ModelRuntime> runtime;
  fs::path replies = data / "model-replies.json";
  fs::path model_log = data / "model-requests.log";

  void SetUp() override {
    TakeTest::SetUp();
    platform->script<platform::Result<platform::Capture>>("capture_voice_display", display_capture());
    platform->script<records::SourceContext>("capture_source_snapshot", records::SourceContext{});
    platform->script<records::SourceContext>("enrich_capture_sources", records::SourceContext{});
  }
  void TearDown() override {
    if (speech) speech->stop();
    if (runtime) runtime->stop();
    for (const char* name : {"FAKE_WHISPER_SCRIPT", "FAKE_LLAMA_MODE", "FAKE_LLAMA_REPLIES", "FAKE_LLAMA_LOG"})
      unsetenv(name);
    TakeTest::TearDown();
  }
  video::VideoState& video() { return app.state<video::VideoState>(); }

  static platform::Capture display_capture() {
    records::RgbaImage image{800, 600, std::vector<std::uint8_t>(800u * 600u * 4u, 200)};
    return platform::Capture{core::geometry::Rect{0, 0, 800, 600}, platform::encode_capture_png(image).value(), nullptr,
                             800, 600};
  }

  // The speech server: the fake whisper-server hearing these transcripts, in turn.
  void hears(const std::vector<std::string>& transcripts) {
    auto script = data / "whisper-script.jsonl";
    std::ofstream out(script);
    for (const auto& t : transcripts) out << Json{{"text", " " + t}}.dump() << "\n";
    out.close();
    setenv("FAKE_WHISPER_SCRIPT", script.c_str(), 1);
    speech = desktop::testing::fake_speech(data / "speech");
    app.manage(speech);
  }

  // The local model: the fake llama-server behind the model runtime, answering the
  // action `answer` until told otherwise.
  void model_answers(const std::string& answer) {
    std::ofstream(replies) << Json::array({Json{{"action", answer}}.dump()}).dump();
    if (runtime) return;
    setenv("FAKE_LLAMA_MODE", "ok", 1);
    setenv("FAKE_LLAMA_REPLIES", replies.c_str(), 1);
    setenv("FAKE_LLAMA_LOG", model_log.c_str(), 1);
    runtime = desktop::testing::fake_local_model(data, app.events(), 23000);
    app.manage(runtime);
  }
  std::size_t model_requests() const {
    std::ifstream in(model_log);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // A released take that spoke, the pointer at the display's centre; `recording` makes
  // it a take during that video recording; `drawn`, one that dragged out the area
  // {100, 100, 200, 150}.
  static Take spoken_take(std::optional<std::uint64_t> recording = std::nullopt, bool drawn = false) {
    auto now = core::system_clock().steady();
    platform::VoiceDisplay display{7, core::geometry::Rect{0, 0, 800, 600}, 800, 600};
    vg::Gesture gesture(800, 600, 0, {400, 300}, false);
    if (drawn) {
      gesture.begin_panel_drag(100, 100);
      gesture.rectangle_motion(250, 200);
      (void)gesture.end_panel_drag(300, 250);
    }
    return Take{recording,
                std::move(gesture),
                "voice-overlay-" + core::new_uuid(),
                {},
                {},
                std::nullopt,
                now,
                now,
                std::nullopt,
                nullptr,
                display,
                {400, 300},
                nullptr,
                nullptr,
                false};
  }
  static ReleasedCapture speech_clip() {
    return ReleasedCapture{core::speech::write_wav(std::vector<std::int16_t>(16000, 900))};
  }

  // The details of the newest activity entry with this title, in order, as "label=value".
  std::vector<std::string> details_of(const std::string& title) {
    std::vector<std::string> out;
    const auto snapshot = activity->snapshot();
    for (const auto& entry : snapshot["entries"]) {
      if (entry["instruction"] != title) continue;
      for (const auto& d : entry["details"])
        out.push_back(d["label"].get<std::string>() + "=" + d["value"].get<std::string>());
      break;  // the log lists the newest first
    }
    return out;
  }
  static bool has(const std::vector<std::string>& details, const std::string& detail) {
    return std::ranges::find(details, detail) != details.end();
  }
};

TEST_F(CommandTest, UnfamiliarWordingIsSuggestedByTheModelAndRunsOnlyWhenConfirmed) {
  const std::string words = "please grab what is in this part";
  ASSERT_TRUE(vc::should_use_model(words, {}));
  hears({words, words});
  model_answers("copy_text");
  // The user declines, confirms (the copy then tells that the area holds no text), and
  // declines again.
  answer_dialogs("Cancel\nCopy text\nok\nCancel\n");
  auto declined = process(app, spoken_take(std::nullopt, true), speech_clip(), Interrupt{});
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_FALSE(*declined);
  EXPECT_EQ(model_requests(), 1u);
  auto interpretation = details_of("Interpret voice command");
  EXPECT_EQ(std::ranges::count_if(interpretation, [](const std::string& d) { return d.starts_with("Mode="); }), 1)
      << "the mode is recorded once";
  EXPECT_TRUE(has(interpretation, "Mode=model"));
  EXPECT_TRUE(has(interpretation, "Action=copy_text"));
  EXPECT_TRUE(has(interpretation, "Match explanation=" + std::string(vc::model_suggestion_reason)));
  EXPECT_FALSE(std::ranges::any_of(interpretation, [](const std::string& d) { return d.starts_with("Rule-match"); }));
  EXPECT_TRUE(has(details_of("Capture voice result"), "Result=Model suggestion dismissed; no action taken."));

  // Confirmed with its label, the suggestion runs on the drawn area.
  auto confirmed = process(app, spoken_take(std::nullopt, true), speech_clip(), Interrupt{});
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_TRUE(*confirmed);
  EXPECT_FALSE(has(details_of("Capture voice result"), "Result=Model suggestion dismissed; no action taken."));

  // A declined recording suggestion opens no recorder and leaves no result behind.
  model_answers("record_screen");
  EXPECT_EQ(process(app, spoken_take(), speech_clip(), Interrupt{}), false);
  EXPECT_FALSE(std::ranges::any_of(details_of("Capture voice result"),
                                   [](const std::string& d) { return d.starts_with("Result="); }));
  EXPECT_EQ(video().status_copy().phase, "idle");
  EXPECT_EQ(model_requests(), 3u);
}

TEST_F(CommandTest, APressDuringARecordingOnlyListensAndOneDuringItsCountdownIsRefused) {
  {
    auto held = video().lock();
    video().session().status.phase = "recording";
  }
  ASSERT_TRUE(begin_now(app, false, false));
  {
    std::lock_guard lock(voice->take_mutex);
    ASSERT_TRUE(voice->take);
    EXPECT_TRUE(voice->take->recording);
  }
  EXPECT_EQ(platform->count("begin_voice_input"), 0u) << "no area selection during a recording";
  cancel_hold(app);
  {
    auto held = video().lock();
    video().session().status.phase = "countdown";
  }
  EXPECT_EQ(begin_now(app, false, false), std::unexpected(std::string(recording_starting_sentence)));
}

TEST_F(CommandTest, TheTesterReportsTheModelsAnswerOnlyForWordingTheRulesDoNotKnow) {
  struct Case {
    std::string transcript, answer;
    Json expected;  // the keys that matter, in the record's order
  };
  const std::string none_sentence =
      "The thinking model could not identify one supported command. Try a built-in phrase or add a custom phrase in "
      "Settings.";
  const Case cases[] = {
      {"please grab what is in this part",
       "region",
       {{"mode", "model"}, {"target", "selection_or_screen"}, {"action", "region"}, {"error", nullptr}}},
      {"please grab what is in this part", "none", {{"mode", "model"}, {"action", nullptr}, {"error", none_sentence}}},
      {"take a screenshot", "none", {{"mode", "rules"}, {"action", "region"}, {"matched_phrase", "take a screenshot"}}},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    model_answers(c.answer);
    Json record = test_voice_command(app, c.transcript, {});
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mode", "target", "action", "context", "error", "matched_phrase",
                                              "confidence"}));
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(record[key], value) << c.transcript << " " << key;
    if (c.expected["mode"] == "model") {
      ++asked;
      EXPECT_EQ(record["confidence"]["reason"], vc::model_suggestion_reason);
    }
    EXPECT_EQ(model_requests(), asked) << c.transcript;
  }
}

TEST_F(CommandTest, ATakeDuringARecordingPausesOrStopsIt) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  std::uint64_t generation = 0;
  {
    auto held = video().lock();
    auto& s = video().session();
    s.status.phase = "recording";
    s.input = std::make_shared<core::video::ControlInput>(core::process::UniqueFd(pipe_ends[1]));
    generation = s.generation;
  }
  hears({"pause the recording", "take a screenshot", "stop recording"});
  EXPECT_EQ(process(app, spoken_take(generation), speech_clip(), Interrupt{}), true);
  EXPECT_EQ(process(app, spoken_take(generation), speech_clip(), Interrupt{}),
            std::unexpected(std::string("During a video recording, hold the voice shortcut and say ‘pause recording’, "
                                        "‘resume recording’, or ‘stop recording’.")));
  EXPECT_EQ(process(app, spoken_take(generation), speech_clip(), Interrupt{}), true);
  EXPECT_EQ(video().status_copy().phase, "finalizing");
  // A take of a recording that has ended meanwhile changes nothing.
  EXPECT_EQ(process(app, spoken_take(generation + 1), speech_clip(), Interrupt{}),
            std::unexpected(std::string("That recording has ended. The voice command was not applied.")));
  {
    auto held = video().lock();
    video().session().input->close();
  }
  std::string lines(256, '\0');
  lines.resize(std::size_t(std::max<ssize_t>(0, ::read(pipe_ends[0], lines.data(), lines.size()))));
  ::close(pipe_ends[0]);
  EXPECT_EQ(lines, "{\"action\":\"pause\"}\n{\"action\":\"stop\"}\n");
}

TEST_F(CommandTest, RecordingCommandsNeedTheirAreaOrWindowBeforeTheRecorderOpens) {
  hears({"record this section", "record this window", "record this section"});
  // No area was drawn: the area recording says how to draw one and opens nothing.
  EXPECT_EQ(process(app, spoken_take(), speech_clip(), Interrupt{}),
            std::unexpected(std::string(records::no_recording_selection)));
  EXPECT_EQ(video().status_copy().phase, "idle");
  // No window under the pointer: the window recording says to point at one.
  platform->script<platform::Result<std::pair<platform::Capture, records::CaptureSource>>>(
      "capture_window_at_pointer",
      std::unexpected(platform::PlatformError::capture("No window is under the pointer.")));
  EXPECT_EQ(process(app, spoken_take(), speech_clip(), Interrupt{}),
            std::unexpected(std::string("capture failed: No window is under the pointer.")));
  // With the area drawn, the recorder opens prepared for it; it records only once the
  // user presses Record.
  EXPECT_EQ(process(app, spoken_take(std::nullopt, true), speech_clip(), Interrupt{}), true);
  auto prepared = video().status_copy();
  EXPECT_EQ(prepared.phase, "idle");
  EXPECT_EQ(prepared.options.target, "area");
  EXPECT_EQ(prepared.options.region, (core::geometry::Rect{100, 100, 200, 150}));
  EXPECT_EQ(prepared.options.displayId, 7u);
}

// A browser that publishes its page's address only at the third reading of its window.
struct LatePage : platform::HeadlessPlatform {
  std::atomic<int> readings = 0;
  static records::CaptureSource page(std::optional<std::string> url) {
    records::CaptureSource window;
    window.app = "Browser";
    window.window_title = "Article";
    window.bundle_id = "org.example.Browser";
    window.window_id = 77;
    window.pid = 4242;
    window.bounds = {0, 0, 800, 600};
    window.url = std::move(url);
    return window;
  }
  records::SourceContext capture_source_snapshot(const core::geometry::Rect&) override {
    return records::SourceContext{{page(std::nullopt)}, {}, true};
  }
  records::SourceContext enrich_capture_sources(records::SourceContext, const core::geometry::Rect&) override {
    bool published = ++readings >= 3;
    return records::SourceContext{
        {page(published ? std::optional<std::string>("https://example.com/article") : std::nullopt)}, {}, true};
  }
};

TEST_F(CommandTest, ABookmarkReadsThePageAgainUntilItsAddressShows) {
  auto late = std::make_shared<LatePage>();
  late->script<platform::Result<platform::Capture>>("capture_voice_display", display_capture());
  app.state<platform::Shell>() = platform::Shell{late};
  hears({"bookmark this page"});
  auto saved = process(app, spoken_take(), speech_clip(), Interrupt{});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(*saved);
  EXPECT_EQ(late->readings, 3);  // the take's own reading, then two retries
  auto details = details_of("Capture voice result");
  EXPECT_TRUE(has(details, "Source context note=Bookmark URL retry 1: page URL still unavailable."));
  EXPECT_TRUE(has(details, "Source context note=Bookmark URL retry 2: page URL recovered."));
  EXPECT_TRUE(has(details, "URL lookup=https://example.com/article"));
  EXPECT_TRUE(std::ranges::any_of(details, [](const std::string& d) { return d.starts_with("URL retry="); }));
}

TEST(RecordingSelection, TheDrawnAreaMovesToGlobalPoints) {
  EXPECT_EQ(records::recording_selection({1920, 0}, core::geometry::Rect{10, 20, 300, 200}),
            (core::geometry::Rect{1930, 20, 300, 200}));
  EXPECT_EQ(records::recording_selection({1920, 0}, std::nullopt),
            std::unexpected(std::string(records::no_recording_selection)));
}

}  // namespace
}  // namespace quorbit::desktop::voice_capture
