// Transcription requests over a scripted engine and a real activity log: the rows they
// leave, refusals before any entry, size limits, and cancellation in its three forms.
#include "core/speech/transcribe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/ids/ids.h"
#include "core/speech/tests/fake_registry.h"
#include "core/speech/tests/scripted_backend.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;
using test_support::wait_until;
using testing::FakeRegistry;
using testing::Script;
using testing::ScriptedBackend;

// Runs transcription requests end to end through an in-process scripted engine, a fake registry
// and an activity log on disk, then reads the newest log entry back to check its rows and status.
// The fixture and the engine share one script object, through which a test blocks recognition and
// sees what the engine was given. SetUp builds the log and speech state before the context that
// refers to them. Cancellation tests wait until the script reports that inference has begun, so
// that the flag rises during recognition and not while the job is queued.
struct TranscribeFixture : ::testing::Test {
  // Process id and test name together keep parallel runs and neighbouring tests out of the same
  // directory.
  fs::path dir = fs::temp_directory_path() / ("speech-transcribe-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  RecordingEventSink events;
  std::unique_ptr<core::activity::ActivityState> log;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::unique_ptr<SpeechState> speech;
  FakeRegistry registry;
  std::unique_ptr<TranscriptionContext> context;

  void SetUp() override {
    // Clears what an interrupted run with the same process id may have left, so the log starts
    // with no entries.
    fs::remove_all(dir);
    fs::create_directories(dir);
    log = std::move(*core::activity::ActivityState::open(dir / "activity.json", std::nullopt,
                                                         {events, system_clock(), nullptr, {}}));
    speech = std::make_unique<SpeechState>(testing::scripted_in_process(dir, script));
    context = std::make_unique<TranscriptionContext>(TranscriptionContext{*speech, *log, registry});
    // Answers for a single request id, so requests with other ids leave no "Microphone startup"
    // row.
    context->take_diagnostics = [](const std::string&, const std::string& id) -> std::optional<std::string> {
      if (id == "with-diagnostics") return "opened in 40 ms";
      return std::nullopt;
    };
  }
  void TearDown() override {
    // The speech state was built on this directory, so it goes before the directory is deleted.
    speech.reset();
    fs::remove_all(dir);
  }

  // The default is one second: 16000 samples of two bytes after a 44-byte header give 32044 bytes,
  // the number the scripted engine echoes as "heard 32044".
  static std::string wav(std::size_t samples = 16000) { return write_wav(std::vector<std::int16_t>(samples, 3)); }
  TranscriptionRequest request(std::string id, Recording recording = Recording::from_bytes(wav())) {
    return {"editor-1", std::move(id), std::move(recording), std::nullopt, std::nullopt, std::nullopt};
  }
  // Index 0 is the newest entry, as the loop over refused recordings relies on. There must be at
  // least one entry.
  json::Value entry() const { return log->snapshot()["entries"][0]; }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    // The local copy keeps the snapshot alive while the loop walks a part of it.
    const auto e = entry();
    for (const auto& d : e["details"]) out.push_back(d["label"]);
    return out;
  }
  // Returns the first row with this label. The "<absent>" marker tells a missing row from a row
  // with an empty value.
  std::string value(std::string_view label) const {
    const auto e = entry();
    for (const auto& d : e["details"])
      if (d["label"] == label) return d["value"];
    return "<absent>";
  }
};

// The recording arrives as base64, yet the rows show the decoded size of 32044 bytes. The label
// list is compared in order, so it also pins the sequence in which the stages are logged.
TEST_F(TranscribeFixture, VoiceInstructionLogsEveryStage) {
  auto base64 = Recording::from_base64(base64_encode(wav()));
  auto r = request("with-diagnostics", base64);
  r.turn = 3;
  auto transcript = transcribe_with_prompt(*context, std::move(r));
  ASSERT_TRUE(transcript) << transcript.error();
  EXPECT_EQ(transcript->text, "heard 32044");
  EXPECT_EQ(entry()["instruction"], "Voice instruction");
  EXPECT_EQ(entry()["status"], "completed");
  EXPECT_EQ(entry()["turn"], 3);
  EXPECT_EQ(labels(), (std::vector<std::string>{"editor", "request id", "Microphone startup", "Speech engine",
                                                "Recording", "Elapsed", "Transcript", "Word timings"}));
  // Only the start of the row is compared, because the rest includes the worker's state at that
  // moment.
  EXPECT_TRUE(value("Speech engine").starts_with(speech->find("cohere-q4")->descriptor.display_name + " · "));
  EXPECT_EQ(value("Recording"), "1.00 seconds · mono 16 kHz PCM16 · 32044 bytes");
  EXPECT_EQ(value("Transcript"), "heard 32044");
  EXPECT_EQ(value("Word timings"), "0.000–0.500s heard");
  // The id must be free again once the call has returned.
  EXPECT_FALSE(registry.running("with-diagnostics"));
}

// A prompt alone turns the request into dictation; the dictation flag is not set here. "heard
// 32044" is 11 characters, and that count is logged in place of the text.
TEST_F(TranscribeFixture, DictationKeepsOnlyTheLength) {
  auto r = request("d1");
  r.prompt = "Names and terms that may come up: Quorbit";
  ASSERT_TRUE(transcribe_with_prompt(*context, std::move(r)));
  EXPECT_EQ(entry()["instruction"], "Dictation");
  EXPECT_EQ(value("Transcript"), "11 characters, not kept");
  EXPECT_EQ(value("Word timings"), "<absent>");
  EXPECT_EQ(script->last_prompt, "Names and terms that may come up: Quorbit");
}

// An empty id stops at registration, before an entry is begun. The later cases fail inside an
// entry, so each leaves a failed one whose detail is the error the caller got.
TEST_F(TranscribeFixture, RefusalsAndFailures) {
  // Refused at registration: no entry at all.
  EXPECT_EQ(transcribe_with_prompt(*context, request("")).error(), "Invalid request identifier.");
  EXPECT_TRUE(log->snapshot()["entries"].empty());

  // The sizes sit just past the limits: 26,000,004 base64 characters stand for 19,500,003 bytes,
  // the raw recording is 19,500,001 bytes, and 1599 samples is one fewer than the minimum.
  struct Case {
    Recording recording;
    std::string error;
  } cases[] = {
      {Recording::from_base64(std::string(26'000'004, 'A')),
       "The recording is too long. Keep voice instructions under ten minutes."},
      {Recording::from_bytes(std::string(19'500'001, 'A')),
       "The recording is too long. Keep voice instructions under ten minutes."},
      {Recording::from_base64("%%%%"), "The recording could not be decoded."},
      {Recording::from_bytes(wav(1599)), "The recording is too short. Hold Record while speaking."},
  };
  for (auto& c : cases) {
    EXPECT_EQ(transcribe_with_prompt(*context, request("r", c.recording)).error(), c.error);
    EXPECT_EQ(entry()["status"], "failed");
    EXPECT_EQ(entry()["detail"], c.error);
    // "Elapsed" is written for failures too, while the engine and recording rows come after
    // validation and so are missing.
    EXPECT_EQ(labels(), (std::vector<std::string>{"editor", "request id", "Elapsed"}));
  }
  EXPECT_EQ(script->infer_calls, 0);
}

TEST_F(TranscribeFixture, CancelDuringRecognitionIsLoggedAsCancelled) {
  script->block_infer = true;
  std::thread canceller([&] {
    ASSERT_TRUE(wait_until([&] { return script->in_infer.load(); }));
    registry.cancel("c1");
  });
  EXPECT_EQ(transcribe_with_prompt(*context, request("c1")).error(), "Cancelled.");
  canceller.join();
  EXPECT_EQ(entry()["status"], "canceled");
  EXPECT_EQ(value("Elapsed").ends_with(" seconds"), true);
}

// Copies of a cancel flag share their state, so raising the local one reaches the request. From
// there a watcher thread passes it on to the request's own flag, which stops the engine.
TEST_F(TranscribeFixture, AbandonedTakeStopsRecognitionAndIsNotLoggedAsHeard) {
  script->block_infer = true;
  auto r = request("take");
  CancelFlag abandon;
  r.abandon = abandon;
  std::thread giver_up([&] {
    ASSERT_TRUE(wait_until([&] { return script->in_infer.load(); }));
    abandon.cancel();
  });
  EXPECT_EQ(transcribe_with_prompt(*context, std::move(r)).error(), "Cancelled.");
  giver_up.join();
  EXPECT_EQ(entry()["status"], "canceled");
  EXPECT_TRUE(wait_until([&] { return !script->in_infer; }));  // the engine was told to stop
}

// Lines are joined by a newline with none at the end, and a transcript without words gives an
// empty string.
TEST(WordTimings, ThreeDecimalsAndAnEnDash) {
  EXPECT_EQ(word_timings({"", {{"hello", 0.12, 0.48}, {"there", 0.5, 1.0}}}), "0.120–0.480s hello\n0.500–1.000s there");
  EXPECT_EQ(word_timings({}), "");
}

}  // namespace
}  // namespace quorbit::core::speech
