// Dictation takes end to end on the headless platform: the speech server is the fake
// whisper-server behind the real supervisor, the local model the fake llama-server, the
// activity log and settings real; the focused field and the delivery are scripted.
#include "desktop/dictation/take.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "core/activity/state.h"
#include "core/model/runtime.h"
#include "core/settings/state.h"
#include "core/speech/state.h"
#include "core/speech/tests/fake_registry.h"
#include "core/speech/wav.h"
#include "desktop/dictation/model.h"
#include "desktop/dictation/tests/fake_servers.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::dictation {
namespace {

using test_support::wait_until;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::InsertOutcome;
using platform::TextTarget;

// The focused field and the delivery, scripted.
class TakePlatform final : public platform::HeadlessPlatform {
 public:
  // The getters and deliveries lock because a session may read the platform from another thread
  // while the test changes it.
  std::optional<TextTarget> focused_text_target() override {
    std::lock_guard lock(mutex);
    return target;
  }
  // Answers from the same scripted target, so the focused application and the focused field cannot
  // disagree; without a target there is no application either.
  std::optional<platform::ForegroundApplication> keyboard_focus_application() override {
    std::lock_guard lock(mutex);
    if (!target) return std::nullopt;
    return target->application;
  }
  void prepare_text_target(const platform::ForegroundApplication&) override {}
  bool secure_keyboard_entry_active() override { return secure.load(); }
  std::optional<std::string> selected_text() override {
    std::lock_guard lock(mutex);
    return selection;
  }
  // The text is recorded before the scripted outcome is returned, so delivered lists attempts,
  // including those that report a failure.
  platform::Result<InsertOutcome> insert_text(const TextTarget&, std::string_view text) override {
    std::lock_guard lock(mutex);
    delivered.push_back("type " + std::string(text));
    return outcome;
  }
  // Keeps the selection next to its replacement, so a test can check which text the take believed
  // it was replacing.
  platform::Result<InsertOutcome> replace_selection(const TextTarget&, std::string_view selected,
                                                    std::string_view text) override {
    std::lock_guard lock(mutex);
    delivered.push_back("replace " + std::string(selected) + " -> " + std::string(text));
    return outcome;
  }

  std::mutex mutex;  // guards the four below
  std::optional<TextTarget> target;
  std::optional<std::string> selection;
  InsertOutcome outcome = InsertOutcome::typed();
  std::vector<std::string> delivered;
  // Atomic because it is read and written without the mutex.
  std::atomic<bool> secure{false};
};

class RecordingVoiceTake final : public VoiceTake {
 public:
  void refuse_dictation(const window_shell::AppHandle&, std::uint64_t session, const std::string& sentence) override {
    std::lock_guard lock(mutex);
    refusals.emplace_back(session, sentence);
  }
  // Hands out "dictation-1", "dictation-2" and so on, and keeps the diagnostics, with an empty
  // string standing for none.
  std::string noted_request(const window_shell::AppHandle&, const std::string&,
                            const std::optional<std::string>& diagnostics) override {
    std::lock_guard lock(mutex);
    noted.push_back(diagnostics.value_or(""));
    return "dictation-" + std::to_string(noted.size());
  }
  // Returns a copy made under the lock, since tests poll it while a session may still be adding a
  // refusal.
  std::vector<std::pair<std::uint64_t, std::string>> refused() {
    std::lock_guard lock(mutex);
    return refusals;
  }
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> refusals;
  std::vector<std::string> noted;
};

// A finished recording of a WAV file's samples.
struct FileRecording final : platform::AudioRecording {
  // Only the WAV bytes matter to these tests; the other readings are fixed values.
  explicit FileRecording(std::string bytes) : bytes_(std::move(bytes)) {}
  double elapsed() override { return 3; }
  std::string startup_diagnostics() override { return "file"; }
  double average_power() override { return -30; }
  std::optional<double> level() override { return std::nullopt; }
  void stop() override {}
  platform::Result<std::string> wav() override { return bytes_; }
  std::string bytes_;
};

TextTarget entry() {
  TextTarget t;
  t.application = {"quorbit-fake-text-field", 4242, "Text field"};
  t.role = "AXTextField";
  t.accepts_text = true;
  return t;
}

// Holds one application with its managed services. speech and runtime stay null until a test calls
// speaks or thinks, so a test that calls neither runs without those servers.
struct TakeTest : ::testing::Test {
  test_support::TestFolder folder{"dictation"};
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<TakePlatform> platform = std::make_shared<TakePlatform>();
  std::shared_ptr<RecordingVoiceTake> voice = std::make_shared<RecordingVoiceTake>();
  std::shared_ptr<core::settings::SettingsState> settings;
  std::shared_ptr<core::activity::ActivityState> activity;
  std::shared_ptr<core::speech::SpeechState> speech;
  std::shared_ptr<core::model::ModelRuntime> runtime;
  // The fake speech server logs its requests here, which is how tests learn whether audio was
  // sent.
  fs::path requests = folder.path() / "whisper-requests.jsonl";

  void SetUp() override {
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(std::shared_ptr<VoiceTake>(voice));
    app.manage(std::shared_ptr<core::speech::RequestRegistry>(std::make_shared<core::speech::testing::FakeRegistry>()));
    auto opened = core::settings::SettingsState::open(folder.path() / "settings.json");
    ASSERT_TRUE(opened);
    settings = std::shared_ptr<core::settings::SettingsState>(std::move(*opened));
    app.manage(settings);
    auto log = core::activity::ActivityState::open(
        folder.path() / "activity.json", std::nullopt,
        {.events = app.events(), .clock = core::system_clock(), .settings = nullptr, .toggle_panel = {}});
    ASSERT_TRUE(log);
    activity = std::shared_ptr<core::activity::ActivityState>(std::move(*log));
    app.manage(activity);
    // Each test starts with an editable field in focus and smart polish on, and changes only what
    // it is about.
    platform->target = entry();
    set([](core::settings::JsonStore& s) { s.set_bool(core::settings::key::DictationSmartPolish, true); });
  }
  void TearDown() override {
    // The servers are stopped while their folder still exists; the members are destroyed only
    // after this.
    if (speech) speech->stop();
    if (runtime) runtime->stop();
    // The environment belongs to the whole process, so a script or reply left set would also steer
    // the servers of later tests.
    for (const char* name :
         {"FAKE_WHISPER_TEXT", "FAKE_WHISPER_SCRIPT", "FAKE_WHISPER_LOG", "FAKE_LLAMA_MODE", "FAKE_LLAMA_BODY"})
      unsetenv(name);
  }

  // A failed assertion in here returns from this helper only, not from the test that called it.
  void set(const std::function<void(core::settings::JsonStore&)>& change) {
    ASSERT_TRUE(
        settings->update([&](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
          change(s);
          return {};
        }));
  }

  // The speech server: the fake whisper-server saying `text`.
  void speaks(const std::string& text) {
    // The blank in front must not reach the typed text: "hello from quorbit" is delivered without
    // it.
    setenv("FAKE_WHISPER_TEXT", (" " + text).c_str(), 1);
    setenv("FAKE_WHISPER_LOG", requests.c_str(), 1);
    speech = desktop::testing::fake_speech(folder.path());
    app.manage(speech);
  }

  // The local model: the fake llama-server answering `content`.
  void thinks(const std::string& content) {
    setenv("FAKE_LLAMA_MODE", "ok", 1);
    // The outer pair of braces around the choice makes choices an array with one object, the shape
    // local_answer reads; finish_reason "stop" marks the reply as complete.
    core::json::Value reply = {{"choices", {{{"finish_reason", "stop"}, {"message", {{"content", content}}}}}}};
    setenv("FAKE_LLAMA_BODY", reply.dump().c_str(), 1);
    // With this base the port ranges start between 21000 and 49784, depending on the process id,
    // and the last port used is at most 49799.
    runtime = desktop::testing::fake_local_model(folder.path(), app.events(), 21000);
    app.manage(runtime);
  }

  // Counts one line per request. Before the first request the file may not exist; reading then
  // fails at once and the count is 0.
  std::size_t transcriptions() {
    std::ifstream in(requests);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // One take: the press, one second of audio, the release.
  TakeOutcome take(bool command_mode, Timing& timing, Interrupt interrupt = {}) {
    auto session = Session::begin(app, command_mode);
    // The promise is fulfilled before the take runs, so the take finds its audio ready and does
    // not wait for it.
    std::promise<AudioResult> audio;
    // 16,000 samples make one second at 16 kHz. The two numbers are the seconds of speech kept and
    // the seconds recorded, and come back in the note "1.00 of 1.25 seconds".
    core::speech::vad::Voice voice_span{core::speech::write_wav(std::vector<std::int16_t>(16000, 900)), 1.0, 1.25};
    audio.set_value(std::optional(voice_span));
    TakeInputs in;
    in.owner = "voice-overlay-1";
    // The inputs hold plain pointers to the session and the timing, so both must outlive run_take;
    // the session does because it is a local here.
    in.session = session.get();
    in.audio = audio.get_future();
    in.recorded_seconds = 1.25;
    in.diagnostics = "opened in 3 ms";
    // This is a copy of the caller's interrupt, yet raising the caller's one has to reach the
    // take, so copies must share their state.
    in.interrupt = interrupt;
    in.timing = &timing;
    return run_take(app, std::move(in));
  }

  std::string entry_status(const std::string& title) {
    // The snapshot is kept in a variable because the loop walks a part of it; looping over a part
    // of a temporary could leave the loop with a dangling reference.
    const auto snapshot = activity->snapshot();
    for (const auto& e : snapshot["entries"])
      if (e["instruction"] == title) return e["status"];
    return "<none>";
  }
};

// No model runtime is set up, so the capital letter and the full stop come from the polish that
// needs no model, as the fourth mark says.
TEST_F(TakeTest, TheSpokenTextIsPolishedAndTyped) {
  speaks("hello from quorbit");
  Timing timing;
  EXPECT_EQ(take(false, timing), TakeOutcome::done());
  EXPECT_EQ(platform->delivered, std::vector<std::string>{"type Hello from quorbit."});
  std::vector<std::string> marks;
  for (const auto& m : timing.marks()) marks.push_back(m.name);
  EXPECT_EQ(marks, (std::vector<std::string>{"Audio ready", "Field ready", "Transcribed", "Polished without a model",
                                             "Typed"}));
  // The speech note is written first and the field note last, whatever notes lie between them.
  EXPECT_EQ(timing.notes().front(), (std::pair<std::string, std::string>{"Speech kept", "1.00 of 1.25 seconds"}));
  EXPECT_EQ(timing.notes().back().second, "quorbit-fake-text-field · text field · takes text");
  EXPECT_EQ(voice->noted, std::vector<std::string>{"opened in 3 ms"});
  EXPECT_EQ(entry_status("Dictation"), "completed");
  EXPECT_TRUE(voice->refused().empty());
}

// No take is run here: beginning a session is enough to bring the refusal, while the user would
// still be speaking.
TEST_F(TakeTest, RefusedBeforeAnythingIsTranscribed) {
  speaks("secret");
  struct Case {
    std::function<void()> arrange;
    std::string sentence;
  } cases[] = {
      {[&] { platform->target->password_field = true; }, "Nothing is typed into a password field."},
      {[&] { platform->secure = true; }, "Secure Keyboard Entry is on in another app, so Quorbit can’t type."},
      {[&] { ASSERT_TRUE(app.create_window({.label = "settings", .visible = true, .focused = true})); },
       "Dictation can’t type into Quorbit’s own windows yet."},
  };
  // The own-window case has to come last, because its window stays open and would give its own
  // sentence to any case after it.
  for (auto& c : cases) {
    platform->target = entry();
    platform->secure = false;
    c.arrange();
    auto session = Session::begin(app, false);
    ASSERT_TRUE(wait_until([&] { return !voice->refused().empty(); })) << c.sentence;
    // The refusal carries the session's number, which ties it to this press and not to an earlier
    // one.
    EXPECT_EQ(voice->refused().back(), (std::pair{session->number(), c.sentence}));
    // Emptied so that the next wait cannot be satisfied by this case's refusal.
    voice->refusals.clear();
  }
  EXPECT_EQ(transcriptions(), 0u);
  EXPECT_TRUE(platform->delivered.empty());
}

TEST_F(TakeTest, CommandModeRewritesTheSelectionWithTheLocalModel) {
  speaks("fix the spelling");
  thinks("the word");
  platform->selection = "teh word";
  Timing timing;
  EXPECT_EQ(take(true, timing), TakeOutcome::done());
  EXPECT_EQ(platform->delivered, std::vector<std::string>{"replace teh word -> the word"});

  platform->delivered.clear();
  // The replacement is attempted and fails; the platform's sentence becomes the take's own
  // failure.
  platform->outcome = InsertOutcome::failed("Your selection changed, so nothing was replaced.");
  Timing again;
  EXPECT_EQ(take(true, again), TakeOutcome::failed("Your selection changed, so nothing was replaced."));

  platform->selection = std::string(24'001, 'a');
  auto session = Session::begin(app, true);
  // Jobs that settle before the mode is stored leave the refusal to early_refusal, which
  // the voice take asks after the press.
  std::optional<std::string> refusal;
  // The sentence can arrive by either of two ways, depending on which job finishes first, so each
  // poll looks at the sent refusals and otherwise asks the session.
  ASSERT_TRUE(wait_until([&] {
    auto sent = voice->refused();
    refusal = sent.empty() ? session->early_refusal() : std::optional(sent.back().second);
    return refusal.has_value();
  }));
  EXPECT_EQ(refusal, "That selection is too long to rewrite.");

  // The earlier refusals are dropped, and the short selection makes sure that the terminal, not
  // the length, causes the next failure.
  voice->refusals.clear();
  platform->selection = "ls -la";
  platform->target->terminal = true;
  platform->target->accepts_text = false;
  Timing in_terminal;
  EXPECT_EQ(take(true, in_terminal), TakeOutcome::failed("Command Mode can’t rewrite text in a terminal."));
  // A sent outcome carries a sentence, but the take ends as done and does not show it.
  platform->outcome = InsertOutcome::sent("Sent to the terminal. If it didn't appear, your text is on the clipboard.");
  Timing dictated;
  EXPECT_EQ(take(false, dictated), TakeOutcome::done()) << "dictation into a terminal is sent";
}

TEST_F(TakeTest, WithTheSystemModelCommandModeFailsAndThePolishTypesAsSpoken) {
  set([](core::settings::JsonStore& s) { s.set_string(core::settings::key::VisionModel, "apple-intelligence"); });
  // The filler words make the take ask the model, unlike the clean sentence of the first test. As
  // that model is unavailable, the words are typed as spoken and the reason is added as a note.
  speaks("um so I think we should uh go");
  platform->selection = "teh word";
  Timing command;
  EXPECT_EQ(take(true, command), TakeOutcome::failed("Apple Intelligence is not available."));
  Timing dictation;
  auto outcome = take(false, dictation);
  EXPECT_EQ(outcome, TakeOutcome::noted("Typed as spoken. Apple Intelligence is not available."));
  // The one delivery is the dictation's; the failed command left the selection untouched.
  EXPECT_EQ(platform->delivered.size(), 1u);
}

TEST_F(TakeTest, AnInterruptCancelsTheTakeAndItsTranscription) {
  auto script = folder.path() / "script.jsonl";
  // The answer is held back for 3 seconds, which leaves time to interrupt while the request is
  // under way. The script has to be in the environment before speaks starts the server.
  std::ofstream(script) << R"({"text":" too late","delay":3})"
                        << "\n";
  setenv("FAKE_WHISPER_SCRIPT", script.c_str(), 1);
  speaks("unused");
  Interrupt interrupt;
  // Waits for the request to be logged before raising, so that the interrupt meets a running
  // transcription and not a take that has sent nothing.
  std::thread raise([&] {
    wait_until([&] { return transcriptions() == 1; });
    interrupt.raise();
  });
  Timing timing;
  EXPECT_EQ(take(false, timing, interrupt), TakeOutcome::cancelled());
  // The thread refers to locals of this test and must end before they go away.
  raise.join();
  EXPECT_TRUE(platform->delivered.empty());
  // The take returns before its log entry has settled, so the status is polled.
  ASSERT_TRUE(wait_until([&] { return entry_status("Dictation") == "canceled"; }))
      << "a transcription nobody waits for is not logged as succeeded";
}

TEST_F(TakeTest, SilenceEndsQuietlyOrWithItsSentence) {
  // Without a voice, the length of the press decides: half a second counts as a slip and ends
  // quietly, two seconds get the sentence.
  for (auto [held, expected] :
       {std::pair{0.5, TakeOutcome::done()}, std::pair{2.0, TakeOutcome::failed("Didn’t hear anything.")}}) {
    auto session = Session::begin(app, false);
    std::promise<AudioResult> audio;
    // An empty optional is a recording that worked but held no voice, which differs from an error
    // in the audio result.
    audio.set_value(std::optional<core::speech::vad::Voice>());
    Timing timing;
    TakeInputs in;
    in.owner = "voice-overlay-1";
    in.session = session.get();
    in.audio = audio.get_future();
    in.recorded_seconds = held;
    in.timing = &timing;
    EXPECT_EQ(run_take(app, std::move(in)), expected) << held;
    EXPECT_TRUE(timing.marks().empty());
  }
}

// Sounds that are no speech never reach the speech server and type nothing.
TEST_F(TakeTest, NoiseHumAndKeyClicksSendNoRequest) {
  speaks("should never be heard");
  struct Case {
    const char* name;
    // Arguments for sox, with {} standing for the output file. The key clicks are 0.01 s of sound
    // and 0.24 s of silence, played once and repeated 11 times: 12 times 0.25 s is 3 s.
    std::string sox;  // the sound, 3 s at 16 kHz
  } cases[] = {
      {"silence", "-n -r 16000 -c 1 -b 16 {} trim 0 3"},
      {"noise", "-n -r 16000 -c 1 -b 16 {} synth 3 whitenoise vol 0.05"},
      {"hum", "-n -r 16000 -c 1 -b 16 {} synth 3 sine 50 vol 0.3"},
      {"key-clicks", "-n -r 16000 -c 1 -b 16 {} synth 0.01 square 2000 vol 0.6 pad 0 0.24 repeat 11"},
  };
  for (const auto& c : cases) {
    auto file = folder.path() / (std::string(c.name) + ".wav");
    auto command = c.sox;
    command.replace(command.find("{}"), 2, file.string());
    // sox has to be installed; without it the command returns nonzero and the test fails here.
    ASSERT_EQ(std::system(("sox " + command).c_str()), 0) << c.name;
    std::ifstream bytes(file, std::ios::binary);
    std::string wav{std::istreambuf_iterator<char>(bytes), {}};
    auto heard = finish_audio(std::make_shared<FileRecording>(wav));
    // Two levels are checked: the recording must be read without an error, and the voice inside
    // the result must be empty.
    ASSERT_TRUE(heard) << c.name;
    EXPECT_FALSE(*heard) << c.name << " holds no voice";

    auto session = Session::begin(app, false);
    std::promise<AudioResult> audio;
    // The real result of the voice detection is passed on, so detection and take are tested
    // together.
    audio.set_value(*heard);
    Timing timing;
    TakeInputs in;
    in.owner = "voice-overlay-1";
    in.session = session.get();
    in.audio = audio.get_future();
    in.recorded_seconds = 3;
    in.timing = &timing;
    EXPECT_EQ(run_take(app, std::move(in)), TakeOutcome::failed("Didn’t hear anything.")) << c.name;
  }
  // The server was running throughout, so a count of 0 means the takes ended before asking it.
  EXPECT_EQ(transcriptions(), 0u);
  EXPECT_TRUE(platform->delivered.empty());
}

}  // namespace
}  // namespace quorbit::desktop::dictation
