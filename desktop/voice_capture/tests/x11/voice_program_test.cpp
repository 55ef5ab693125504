// quorbit-desktop as a user meets its voice takes: a private X server with a window
// manager, a session bus with accessibility on, a private sound server whose "mic" sink
// feeds the default source, the fake speech server, and a fresh home. The chords are held
// with xdotool while espeak-ng's speech plays into "mic":
//   - the dictation chord types the words into another program's focused field, and the
//     user's clipboard is what it was before, the clipboard history holding only the
//     user's copy;
//   - the voice chord with "capture the full screen" stores a capture in the library and
//     shows its card; with "take a screenshot" and a circle drawn, the screen's pixels in
//     the circle's box;
//   - wording the rules do not know goes to the local model, whose suggestion waits in
//     the "Confirm voice command" dialog, and Cancel there runs nothing;
//   - "record the screen" opens the video window, and once the recording runs, a take
//     saying "stop recording" ends it into a library video;
//   - the Command Mode chord has the local model (the fake llama-server) rewrite the
//     selected word, and refuses a changed selection, a too-long one and a terminal's;
//   - another program's sound is lowered while a chord is held and comes back after;
//   - presses released in silence type nothing, store nothing and ask the speech server
//     nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include <signal.h>

#include "core/sqlite/sqlite.h"
#include "desktop/app/linux_platform.h"
#include "desktop/dictation/tests/x11/dictation_app.h"
#include "desktop/preview/content.h"
#include "desktop/vips/vips.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/program.h"
#include "tests/support/shown_windows.h"

// Last: it brings Xlib, whose macros would break the headers above.
#include "tests/support/only_item.h"
#include "tests/support/pixels.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::voice_capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::testing::AccessibilityBus;
using desktop::testing::Field;
using test_support::Program;
using test_support::shared_x_server;

// Control+Alt+D dictates, Control+Alt+E is Command Mode; the voice chord is the Linux
// default, Control+Alt+Space. The polish is on (without a thinking model it capitalises
// and ends the sentence).
const std::string dictation_chord = "ctrl+alt+d";
const std::string command_chord = "ctrl+alt+e";
const std::string voice_chord = "ctrl+alt+space";

// `vision_model`: the thinking model chosen, none when empty.
std::string settings_json(const std::string& vision_model) {
  return R"({"onboardingVersion": 1, "DictationSmartPolish": true, "LowerVolumeWhileSpeaking": true, )"
         R"("DictationHotKey": )" +
         test_support::stored_binding(R"({"keyCode":2,"modifiers":6144,"keyLabel":"D"})") +
         R"(, "CommandModeHotKey": )" +
         test_support::stored_binding(R"({"keyCode":14,"modifiers":6144,"keyLabel":"E"})") +
         (vision_model.empty() ? "" : R"(, "VisionModel": ")" + vision_model + "\"") + "}";
}

std::size_t lines(const fs::path& file);

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// One run of the program with everything a voice take meets. The speech server answers
// every recording with `transcript` and logs each request; with `rewrite`, the local
// thinking model (the fake llama-server) is installed and answers every request with it;
// otherwise `vision_model` is the thinking model chosen, if any.
class VoiceProgram {
 public:
  explicit VoiceProgram(const std::string& transcript, const std::optional<std::string>& rewrite = std::nullopt,
                        const std::string& vision_model = "")
      : VoiceProgram(std::vector<std::string>{transcript}, rewrite, vision_model) {}
  // The speech server answers the recordings with these transcripts in turn (the last
  // one repeats), each `speech_delay` seconds late.
  explicit VoiceProgram(const std::vector<std::string>& transcripts,
                        const std::optional<std::string>& rewrite = std::nullopt, const std::string& vision_model = "",
                        double speech_delay = 0)
      : bus_(AccessibilityBus::shared()),
        x_(test_support::shared_x_server()),
        home_("quorbit-voice-program", settings_json(rewrite ? "local/gemma-4-E2B-it" : vision_model)),
        sound_(home_.path() / "sound") {
    desktop::testing::install_debian_terminal_entries();
    auto script = home_.path() / "speech-script.jsonl";
    {
      std::ofstream out(script);
      for (const auto& t : transcripts)
        out << core::json::Value{{"text", " " + t}, {"delay", speech_delay}}.dump() << "\n";
    }
    auto model = home_.path() / "models" / "custom.bin";
    fs::create_directories(model.parent_path());
    std::ofstream(model, std::ios::binary).close();
    fs::resize_file(model, 1'000'001);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + std::string(bus ? bus : ""),
                                 "PULSE_SERVER=" + sound_.address(),
                                 "QUORBIT_WHISPER_SERVER=" QUORBIT_SOURCE_DIR
                                 "/tests/fakes/whisper_server/fake_whisper_server.py",
                                 "QUORBIT_WHISPER_MODEL=" + model.string(),
                                 "FAKE_WHISPER_SCRIPT=" + script.string(),
                                 "FAKE_WHISPER_LOG=" + requests_log().string()};
    if (rewrite) {
      // The catalogue's model counts as installed at its exact size: a sparse file.
      auto thinking = home_.path() / "llm" / "gemma-4-E2B-it-Q4_0.gguf";
      fs::create_directories(thinking.parent_path());
      std::ofstream(thinking, std::ios::binary).close();
      fs::resize_file(thinking, 2'841'481'184ULL);
      core::json::Value reply = {{"choices", {{{"finish_reason", "stop"}, {"message", {{"content", *rewrite}}}}}}};
      env.insert(env.end(),
                 {"QUORBIT_MODELS_DIR=" + thinking.parent_path().string(),
                  "QUORBIT_LLAMA_SERVER=" QUORBIT_SOURCE_DIR "/tests/fakes/llama_server/fake_llama_server.py",
                  "FAKE_LLAMA_MODE=ok", "FAKE_LLAMA_BODY=" + reply.dump(),
                  "FAKE_LLAMA_LOG=" + (home_.path() / "model-requests.log").string()});
    }
    // Recordings record the screen and start without a countdown.
    fs::create_directories(home_.path() / ".config" / "quorbit");
    std::ofstream(home_.path() / ".config" / "quorbit" / "video-settings.json")
        << R"({"target":"screen","displayId":null,"windowId":null,"region":null,"microphone":false,)"
           R"("microphoneId":null,"webcam":false,"cameraId":null,"cameraPosition":"bottom-right",)"
           R"("cameraSize":"medium","systemAudio":false,"showCursor":true,"resolution":"1080p","countdown":0})";
    program_.emplace(home_.options(x_.display(), std::move(env)));
  }
  ~VoiceProgram() { EXPECT_TRUE(Program::exited_cleanly(program_->stop())) << home_.log(); }

  const test_support::SoundServer& sound() const { return sound_; }
  bool ready() const { return bus_.enabled() && sound_.ready() && program_->started() && home_.launched(); }
  const test_support::ProgramHome& home() const { return home_; }
  const std::string& display() const { return x_.display(); }
  Program& program() { return *program_; }
  fs::path requests_log() const { return home_.path() / "speech-requests.log"; }
  std::size_t speech_requests() const { return lines(requests_log()); }
  // The first request the speech server got, as its log line: the WAV's "wav_rate" and
  // "wav_seconds" among others.
  core::json::Value first_speech_request() const {
    auto text = test_support::read_file(requests_log());
    return core::json::Value::parse(text.substr(0, text.find('\n')));
  }
  std::size_t model_requests() const { return lines(home_.path() / "model-requests.log"); }
  // The program's processes that run the speech server: its supervisor and the server.
  std::vector<pid_t> speech_server() const {
    std::vector<pid_t> out;
    for (pid_t pid : home_.processes()) {
      auto command = test_support::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
      if (command.find("fake_whisper_server.py") != std::string::npos) out.push_back(pid);
    }
    return out;
  }
  pid_t speech_supervisor() const {
    for (pid_t pid : speech_server())
      if (test_support::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline")
              .find("quorbit-sidecar-supervisor") != std::string::npos)
        return pid;
    return -1;
  }
  // Whether the library holds one picture and its record.
  bool stored_one_capture() const {
    return test_support::wait_until(
        [&] {
          return home_.library_files("objects", ".png") == 1 && home_.library_files("metadata/items", ".json") == 1;
        },
        60s);
  }
  std::string activity() const {
    return test_support::read_file(home_.path() / ".config" / "quorbit" / "activity.json");
  }
  // Whether the activity log tells that the words were understood by the built-in rules
  // as this action.
  bool interpreted(const std::string& action) const {
    return test_support::wait_until(
        [&] {
          auto log = activity();
          return log.find("Interpret voice command") != std::string::npos &&
                 log.find("\"rules\"") != std::string::npos && log.find("\"" + action + "\"") != std::string::npos;
        },
        10s);
  }
  // Whether the take's notice (traced on the error stream) said this.
  bool noticed(const std::string& sentence) const {
    return test_support::wait_until([&] { return home_.log().find("voice: notice " + sentence) != std::string::npos; },
                                    30s);
  }

  // espeak-ng saying the words, as a WAV file.
  fs::path spoken(const std::string& words) const {
    auto file = home_.path() / "spoken.wav";
    EXPECT_EQ(std::system(("espeak-ng -w " + file.string() + " '" + words + "'").c_str()), 0);
    return file;
  }

  // Holds the chord (its keys pressed in order), plays the fixture into the microphone
  // (or holds as long in silence) once the take records, and lets go. `meanwhile` runs
  // just before the release.
  void hold(const std::string& chord, const std::optional<fs::path>& fixture, std::chrono::milliseconds silence = {},
            const std::function<void()>& meanwhile = {}) {
    auto opened_or_told = [&] {
      auto log = home_.log();
      return occurrences(log, "voice: microphone hears\n") + occurrences(log, "voice: notice ");
    };
    const auto before = opened_or_told();
    xdotool("keydown " + chord);
    // The take opens the microphone in the background and hears it, unless a notice ends
    // it first.
    EXPECT_TRUE(test_support::wait_until([&] { return opened_or_told() > before; }, 10s)) << home_.log();
    if (fixture) {
      EXPECT_EQ(sound_.run("paplay --device=mic " + fixture->string()), 0);
    }
    // The user goes on holding a moment after the last word, or in silence.
    std::this_thread::sleep_for(fixture ? 400ms : silence);
    if (meanwhile) meanwhile();
    std::string up;
    for (auto end = chord.size(); end != std::string::npos;) {
      auto plus = chord.rfind('+', end - 1);
      auto from = plus == std::string::npos ? 0 : plus + 1;
      up += " keyup " + chord.substr(from, end - from);
      end = plus;
    }
    xdotool(up);
  }

  void xdotool(const std::string& arguments) const {
    EXPECT_EQ(std::system(("DISPLAY=" + display() + " xdotool " + arguments).c_str()), 0) << arguments;
  }

 private:
  AccessibilityBus& bus_;
  test_support::XServer& x_;
  test_support::ProgramHome home_;
  test_support::SoundServer sound_;
  std::optional<Program> program_;
};

std::size_t lines(const fs::path& file) {
  auto text = test_support::read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Whether the field's program has joined the accessibility bus with its field focused, as
// a field the user has just selected words in has; read as the program reads it.
bool joined_accessibility(const Field& field) {
  static platform::LinuxPlatform probe;
  return test_support::wait_until(
      [&] {
        auto target = probe.applications->focused_text_target();
        return target && target->application.pid == field.pid() && target->accepts_text;
      },
      30s);
}

// The volume (percent) of the sound server's stream that process `pid` plays; -1 without one.
int stream_volume(const test_support::SoundServer& sound, int pid) {
  auto listing = sound.output("pactl list sink-inputs");
  auto owner = listing.find("application.process.id = \"" + std::to_string(pid) + "\"");
  if (owner == std::string::npos) return -1;
  auto block = listing.rfind("Sink Input #", owner);
  auto volume = listing.find("Volume:", block == std::string::npos ? 0 : block);
  auto slash = listing.find('/', volume);
  if (volume == std::string::npos || slash == std::string::npos) return -1;
  return std::atoi(listing.c_str() + slash + 1);
}

// The previews the running program's clipboard history holds, read beside it.
std::vector<std::string> recorded_previews(const fs::path& history_folder) {
  std::vector<std::string> out;
  auto db = core::sqlite::Database::open(history_folder / "history.sqlite3", core::sqlite::Database::Mode::read_only);
  if (!db) return out;
  auto rows = db->prepare("SELECT preview FROM entries");
  if (!rows) return out;
  while (rows->step().value_or(false)) out.push_back(rows->column_text(0));
  return out;
}

std::string clipboard_text(const std::string& display) {
  return desktop::testing::shell("xclip -selection clipboard -o -display " + display + " 2>/dev/null");
}

TEST(VoiceProgram, TheDictationChordTypesTheSpokenWordsAndTheUsersCopyComesBack) {
  // The user's copy is on the clipboard before the program starts, so the history does
  // not list it: whatever it lists later is the take's doing.
  ASSERT_TRUE(test_support::xclip(test_support::shared_x_server().display(), "the user's copy"));
  VoiceProgram voice("hello from quorbit");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken("hello from quorbit");
  auto history_folder = voice.home().path() / ".local" / "share" / "quorbit" / "ClipboardHistory";
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(history_folder); }, 30s));
  Field field({"--field", "entry"});
  ASSERT_TRUE(field.ready());

  voice.hold(dictation_chord, fixture);
  EXPECT_TRUE(field.shows("Hello from quorbit.", 30s)) << field.text() << "\n" << voice.home().log();
  ASSERT_EQ(voice.speech_requests(), 1u);
  // The microphone is the monitor of a 48 kHz sink: the speech server gets 16 kHz, and
  // the words kept (with the trimming's margins) last about as long as they were spoken,
  // not three times as long.
  auto sent = voice.first_speech_request();
  EXPECT_EQ(sent["wav_rate"], 16000) << sent.dump();
  double spoken = std::stod(desktop::testing::shell("soxi -D " + fixture.string()));
  EXPECT_GT(sent["wav_seconds"].get<double>(), 0.5) << sent.dump();
  EXPECT_LT(sent["wav_seconds"].get<double>(), spoken + 1.0) << sent.dump() << " spoken " << spoken;
  // The text went through the clipboard or straight into the field: either way the
  // user's copy is there again once the take is over.
  EXPECT_TRUE(test_support::wait_until([&] { return clipboard_text(voice.display()) == "the user's copy"; }, 5s))
      << clipboard_text(voice.display());
  // The clipboard history recorded neither the dictated text nor its restore: a copy
  // made after them is the one entry once the history has it.
  ASSERT_TRUE(test_support::xclip(voice.display(), "after the take"));
  EXPECT_TRUE(test_support::wait_until([&] { return !recorded_previews(history_folder).empty(); }, 10s));
  EXPECT_EQ(recorded_previews(history_folder), std::vector<std::string>{"after the take"});
}

TEST(VoiceProgram, ADictationOverAPasswordFieldIsRefusedBeforeAnythingIsTranscribed) {
  VoiceProgram voice("hello from quorbit");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken("hello from quorbit");
  Field password({"--field", "password"});
  ASSERT_TRUE(password.ready());
  ASSERT_TRUE(joined_accessibility(password));

  // The chord's key grab takes the focus from the field at the press; the field it was
  // pressed over is still known.
  voice.hold(dictation_chord, fixture);
  EXPECT_TRUE(voice.noticed("Nothing is typed into a password field.")) << voice.home().log();
  // A transcription and a paste would be done within this.
  EXPECT_TRUE(test_support::holds_for([&] { return voice.speech_requests() == 0; }, 2s)) << voice.home().log();
  EXPECT_EQ(password.text(), "");
}

// Holds the dictation chord while speech plays; true once the speech server has the take.
bool take_reaches_the_speech_server(VoiceProgram& voice) {
  voice.hold(dictation_chord, voice.spoken("hello from quorbit"));
  return test_support::wait_until([&] { return voice.speech_requests() == 1; }, 30s);
}

// kill -9 of the speech server's supervisor while the server works on a dictation take:
// the take ends with its sentence at once, nothing is typed, and nothing of the server
// is left; the next take starts a speech server again by itself and is typed.
TEST(VoiceProgram, ATakeWhoseSpeechServersSupervisorIsKilledEndsWithASentence) {
  VoiceProgram voice(std::vector<std::string>{"hello from quorbit"}, std::nullopt, "", 120);  // answers late
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  Field field({"--field", "entry"});
  ASSERT_TRUE(field.ready());
  ASSERT_TRUE(take_reaches_the_speech_server(voice)) << voice.home().log();

  ASSERT_EQ(::kill(voice.speech_supervisor(), SIGKILL), 0);
  auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(voice.noticed("Couldn’t transcribe that. Try again.")) << voice.home().log();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
  EXPECT_TRUE(test_support::wait_until([&] { return voice.speech_server().empty(); }, 3s))
      << voice.speech_server().size() << " processes of the speech server are left";
  EXPECT_EQ(field.text(), "");

  // The next server answers at once (it reads its script when it starts); the polish
  // gives the typed words their capital.
  std::ofstream(voice.home().path() / "speech-script.jsonl") << R"({"text": " hello from quorbit"})"
                                                             << "\n";
  voice.hold(dictation_chord, voice.spoken("hello from quorbit"));
  EXPECT_TRUE(
      test_support::wait_until([&] { return field.text().find("ello from quorbit") != std::string::npos; }, 30s))
      << field.text() << "\n"
      << voice.home().log();
  EXPECT_FALSE(voice.speech_server().empty());
}

// The session's SIGTERM while that take is still in flight (its speech server's
// supervisor killed a moment before) ends the program within its quit time, and
// everything it started with it.
TEST(VoiceProgram, SigtermDuringATakeEndsTheProgramAndEverythingItStarted) {
  VoiceProgram voice(std::vector<std::string>{"hello from quorbit"}, std::nullopt, "", 120);
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  Field field({"--field", "entry"});
  ASSERT_TRUE(field.ready());
  ASSERT_TRUE(take_reaches_the_speech_server(voice)) << voice.home().log();

  ASSERT_EQ(::kill(voice.speech_supervisor(), SIGKILL), 0);
  ASSERT_EQ(::kill(voice.program().pid(), SIGTERM), 0);
  EXPECT_TRUE(Program::exited_cleanly(voice.program().wait(10s))) << voice.home().log();
  EXPECT_TRUE(test_support::wait_until([&] { return voice.home().processes().empty(); }, 3s))
      << voice.home().processes().size() << " processes of the program are left";
}

TEST(VoiceProgram, TheSystemModelIsNotAvailableOnLinuxForThePolishOrForCommandMode) {
  // A question without its mark is left to a model by the polish.
  VoiceProgram voice("what time is it", std::nullopt, "apple-intelligence");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken("what time is it");
  {
    Field field({"--field", "entry"});
    ASSERT_TRUE(field.ready());
    ASSERT_TRUE(joined_accessibility(field));
    voice.hold(dictation_chord, fixture);
    EXPECT_TRUE(voice.noticed("Typed as spoken. Apple Intelligence is not available.")) << voice.home().log();
    EXPECT_TRUE(test_support::wait_until([&] { return field.text().find("time is it") != std::string::npos; }, 10s))
        << field.text();
  }
  {
    Field field({"--field", "entry", "--text", "teh word", "--select", "0", "3"});
    ASSERT_TRUE(field.ready());
    ASSERT_TRUE(joined_accessibility(field));
    voice.hold(command_chord, fixture);
    EXPECT_TRUE(voice.noticed("Apple Intelligence is not available.")) << voice.home().log();
    EXPECT_EQ(field.text(), "") << "the field changed";  // it tells changes only
  }
}

TEST(VoiceProgram, TheVoiceChordWithACaptureCommandStoresTheScreenAndShowsItsCard) {
  VoiceProgram voice("capture the full screen");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken("capture the full screen");

  voice.hold(voice_chord, fixture);
  ASSERT_TRUE(voice.stored_one_capture()) << voice.home().log();
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_window(voice.display(), "Quorbit screenshots").has_value(); }, 30s))
      << voice.home().log();
  EXPECT_EQ(voice.speech_requests(), 1u);
  EXPECT_TRUE(voice.interpreted("screen")) << voice.activity();
}

// The pointer's moves (xdotool words) of a circle of radius 100 around (600, 400).
std::string circle_moves() {
  std::string circle;
  for (int step = 0; step <= 40; ++step) {
    double angle = step * 2 * 3.14159265358979 / 40;
    circle += " mousemove " + std::to_string(int(600 + 100 * std::cos(angle))) + " " +
              std::to_string(int(400 + 100 * std::sin(angle))) + " sleep 0.02";
  }
  return circle;
}

TEST(VoiceProgram, ACircleDrawnWhileSpeakingStoresTheScreensPixelsInsideIt) {
  test_support::FakeXClient painter(test_support::shared_x_server(), {"--root"});
  VoiceProgram voice("take a screenshot");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken("take a screenshot");
  // The circle is drawn after the words, before the release.
  voice.xdotool("mousemove 700 400");
  voice.hold(voice_chord, fixture, {}, [&] { voice.xdotool(circle_moves()); });
  ASSERT_TRUE(voice.stored_one_capture()) << voice.home().log();
  EXPECT_TRUE(voice.interpreted("region")) << voice.activity();
  EXPECT_TRUE(Program::exited_cleanly(voice.program().stop())) << voice.home().log();

  auto stored = test_support::only_item(voice.home().library());
  ASSERT_TRUE(stored) << stored.error();
  const auto& [item, file] = *stored;
  EXPECT_EQ(item.context.capture_mode, "region");
  ASSERT_TRUE(item.context.region);
  const auto& box = *item.context.region;
  // The box holds the circle and not much more.
  EXPECT_LE(box.x, 501);
  EXPECT_LE(box.y, 301);
  EXPECT_GE(box.x + box.width, 699);
  EXPECT_GE(box.y + box.height, 499);
  EXPECT_LE(box.width * box.height, 300.0 * 300.0);
  ASSERT_TRUE(desktop::vips::ready());
  auto picture = records::decode_rgba(test_support::read_file(file));
  ASSERT_TRUE(picture) << picture.error();
  ASSERT_EQ(picture->width, std::uint32_t(box.width));
  ASSERT_EQ(picture->height, std::uint32_t(box.height));
  EXPECT_TRUE(picture->pixels == test_support::pattern_crop(int(box.x), int(box.y), picture->width, picture->height))
      << "the stored picture differs from the screen";
}

// Clicks a point of a shown window (`at` finds it from the window's place) until `done`
// holds. On a busy machine a window first seen may not be drawn, or may still be placed:
// the user waits for it to be drawn and clicks again where the window now is.
bool click_until(VoiceProgram& voice, test_support::ShownWindow window,
                 const std::function<std::pair<int, int>(const test_support::ShownWindow&)>& at,
                 const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (auto now = test_support::settled_window(voice.display(), window.title, 10s)) window = *now;
    auto [x, y] = at(window);
    voice.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 click 1");
    if (test_support::wait_until(done, 8s)) return true;
  }
  return false;
}

TEST(VoiceProgram, UnfamiliarWordingIsSuggestedByTheModelAndADeclinedSuggestionDoesNothing) {
  const std::string words = "please grab what is in this part";
  VoiceProgram voice(words, R"({"action":"copy_text"})");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken(words);
  voice.xdotool("mousemove 700 400");
  voice.hold(voice_chord, fixture, {}, [&] { voice.xdotool(circle_moves()); });
  // The suggestion waits for the user in the confirmation dialog; Cancel declines it.
  std::optional<test_support::ShownWindow> dialog;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (dialog = test_support::shown_window(voice.display(), "Confirm voice command")).has_value(); }, 60s))
      << voice.home().log();
  // The two buttons share the dialog's bottom row: the action on the left, Cancel right.
  bool declined = click_until(
      voice, *dialog,
      [](const test_support::ShownWindow& w) {
        return std::pair{w.x + int(w.width) * 3 / 4, w.y + int(w.height) - 18};
      },
      [&] { return voice.activity().find("Model suggestion dismissed; no action taken.") != std::string::npos; });
  EXPECT_TRUE(declined) << voice.activity() << voice.home().log();
  EXPECT_EQ(voice.model_requests(), 1u);
  auto log = voice.activity();
  EXPECT_NE(log.find("\"model\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"copy_text\""), std::string::npos) << log;
  EXPECT_FALSE(test_support::shown_window(voice.display(), "Confirm voice command"));
  EXPECT_EQ(voice.home().library_files("metadata/items", ".json"), 0u);
}

// The helper recording for the program, if one runs. The same helper also lists the
// sources and runs the meter of the video window, so only its "record" job counts.
std::optional<pid_t> recording_helper(const test_support::ProgramHome& home) {
  for (pid_t pid : home.processes()) {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || exe.filename() != "quorbit-video-capture") continue;
    auto arguments = test_support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    auto job = arguments.find('\0');
    if (job != std::string::npos && arguments.compare(job + 1, 7, std::string("record\0", 7)) == 0) return pid;
  }
  return std::nullopt;
}

// Whether the recording runs: the helper has reported its start.
bool recording_started(const test_support::ProgramHome& home) {
  auto diagnostics = home.path() / ".local" / "state" / "quorbit" / "video-capture.jsonl";
  return test_support::read_file(diagnostics).find("native_started") != std::string::npos;
}

TEST(VoiceProgram, OneCommandOpensTheRecorderAndATakeDuringTheRecordingStopsIt) {
  VoiceProgram voice(std::vector<std::string>{"record the screen", "stop recording"});
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  voice.hold(voice_chord, voice.spoken("record the screen"));
  std::optional<test_support::ShownWindow> setup;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (setup = test_support::shown_window(voice.display(), "Record Video")).has_value(); }, 60s))
      << voice.home().log();
  EXPECT_TRUE(voice.interpreted("record_screen")) << voice.activity();
  // Record (the page keeps it at the window's bottom right): the recording starts at once.
  bool recording = click_until(
      voice, *setup,
      [](const test_support::ShownWindow& w) {
        return std::pair{w.x + 548, w.y + 665};
      },
      [&] { return recording_started(voice.home()); });
  ASSERT_TRUE(recording) << voice.home().log();
  EXPECT_TRUE(recording_helper(voice.home()));
  std::this_thread::sleep_for(2s);
  voice.hold(voice_chord, voice.spoken("stop recording"));
  ASSERT_TRUE(test_support::wait_until([&] { return voice.home().library_files("metadata/items", ".json") == 1; }, 60s))
      << voice.home().log();
  EXPECT_EQ(voice.home().library_files("objects", ".mp4"), 1u) << "the recording is kept as a video";
  EXPECT_EQ(voice.speech_requests(), 2u);
  EXPECT_FALSE(recording_helper(voice.home()));
}

TEST(VoiceProgram, CommandModeRewritesTheSelectedWordAndRefusesWhatItCannotRewrite) {
  VoiceProgram voice("fix the spelling", "the");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto fixture = voice.spoken("fix the spelling");
  {
    Field field({"--field", "entry", "--text", "teh word", "--select", "0", "3"});
    ASSERT_TRUE(field.ready());
    ASSERT_TRUE(joined_accessibility(field));
    voice.hold(command_chord, fixture);
    EXPECT_TRUE(field.shows("the word", 30s)) << field.text() << "\n" << voice.home().log();
    EXPECT_EQ(voice.model_requests(), 1u);
    // The user selects other words while speaking: nothing is replaced.
    field.send("select 0 3");
    voice.hold(command_chord, fixture, {}, [&] { EXPECT_TRUE(field.send("select 4 8")); });
    EXPECT_TRUE(voice.noticed("Your selection changed, so nothing was replaced.")) << voice.home().log();
    EXPECT_EQ(field.text(), "the word");
  }
  // Refused before anything is transcribed: the selection is too long, or the field is
  // a terminal's (a field readable over the accessibility bus in xterm's window class,
  // which Debian's desktop file names "debian-xterm").
  {
    Field field({"--field", "entry", "--text", std::string(24'001, 'a'), "--select", "0", "24001"});
    ASSERT_TRUE(field.ready());
    ASSERT_TRUE(joined_accessibility(field));
    voice.hold(command_chord, fixture);
    EXPECT_TRUE(voice.noticed("That selection is too long to rewrite.")) << voice.home().log();
  }
  {
    Field terminal({"--field", "entry", "--class", "xterm", "--text", "ls -la", "--select", "0", "6"});
    ASSERT_TRUE(terminal.ready());
    ASSERT_TRUE(joined_accessibility(terminal));
    voice.hold(command_chord, fixture);
    EXPECT_TRUE(voice.noticed("Command Mode can’t rewrite text in a terminal.")) << voice.home().log();
  }
  EXPECT_EQ(voice.speech_requests(), 2u);
  EXPECT_EQ(voice.model_requests(), 2u);
}

TEST(VoiceProgram, OtherAudioIsLoweredWhileAChordIsHeldAndComesBackAfter) {
  VoiceProgram voice("never said");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  auto tone = voice.home().path() / "tone.wav";
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 " + tone.string() + " synth 30 sine 440").c_str()), 0);
  int player = voice.sound().play_in_background(tone, "speakers");
  ASSERT_GT(player, 0);
  ASSERT_TRUE(test_support::wait_until([&] { return stream_volume(voice.sound(), player) == 100; }, 10s));
  voice.hold(voice_chord, std::nullopt, 1000ms, [&] {
    // 45 % of its level, in steps of 15 ms.
    EXPECT_TRUE(test_support::wait_until([&] { return stream_volume(voice.sound(), player) == 45; }, 5s))
        << stream_volume(voice.sound(), player);
  });
  EXPECT_TRUE(test_support::wait_until([&] { return stream_volume(voice.sound(), player) == 100; }, 5s))
      << stream_volume(voice.sound(), player);
  ::kill(player, SIGTERM);
}

TEST(VoiceProgram, ChordsReleasedInSilenceTypeNothingAndTakeNothing) {
  VoiceProgram voice("this must never be typed");
  ASSERT_TRUE(voice.ready()) << voice.home().log();
  Field field({"--field", "entry"});
  ASSERT_TRUE(field.ready());

  voice.hold(dictation_chord, std::nullopt, 1500ms);  // long enough for "Didn’t hear anything."
  EXPECT_TRUE(voice.noticed("Didn’t hear anything.")) << voice.home().log();
  voice.hold(voice_chord, std::nullopt, 1500ms);
  voice.hold(dictation_chord, std::nullopt, 0ms);  // a short press ends silently
  // The notices' time and more: nothing is typed, stored or asked meanwhile.
  EXPECT_TRUE(test_support::holds_for(
      [&] {
        return field.text().empty() && voice.home().library_files("metadata/items", ".json") == 0 &&
               voice.speech_requests() == 0;
      },
      4s));
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(voice.home().library_files("metadata/items", ".json"), 0u);
  EXPECT_EQ(voice.speech_requests(), 0u) << voice.home().log();
}

}  // namespace
}  // namespace quorbit::desktop::voice_capture
