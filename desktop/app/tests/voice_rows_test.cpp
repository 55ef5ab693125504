// The speech, voice and dictation-microphone rows of the real command table: a malformed
// request of each family (a wrong type, an unknown key inside an argument) is answered
// with the decoder's sentence naming its key, and changes nothing: the speech model stays
// chosen, no voice take starts, the settings file is untouched.
#include <gtest/gtest.h>

#include "core/speech/state.h"
#include "desktop/app/commands.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/speech/speech.h"
#include "desktop/voice_capture/state.h"
#include "tests/support/program.h"

namespace quorbit::desktop::app {
namespace {

namespace json = core::json;

struct VoiceRows : capture::testing::CaptureApp {
  dispatch::CommandTable table = [] {
    auto t = command_table();
    t.freeze();
    return t;
  }();
  std::shared_ptr<core::speech::SpeechState> speech;

  void SetUp() override {
    CaptureApp::SetUp();
    core::speech::SpeechState::Options options;
    options.models_dir = dir / "models";
    options.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    speech = std::make_shared<core::speech::SpeechState>(options);
    h.manage(speech);
  }
  void TearDown() override {
    speech->stop();
    CaptureApp::TearDown();
  }
  // The answer's failure sentence, waiting for an asynchronous row.
  std::string refusal(const std::string& name, const std::string& args, const std::string& window) {
    const auto* command = table.find(name);
    EXPECT_TRUE(command) << name;
    if (!command) return {};
    auto answer = command->run(dispatch::Call{h, name, *json::parse(args), window});
    return answer.kind == window_shell::Answer::Kind::failure ? answer.failure_text() : "<answered>";
  }
};

TEST_F(VoiceRows, AMalformedRequestOfEachFamilyGetsItsSentenceAndChangesNothing) {
  auto status = speech::get_speech_status(*speech).dump();
  auto settings = test_support::read_file(dir / "settings.json");
  struct Case {
    std::string command, args, window, sentence;
  };
  const Case cases[] = {
      {"download_speech_model", R"({"model": 5})", "settings",
       "invalid args `model` for command `download_speech_model`: invalid type: integer `5`, expected a string"},
      {"transcribe_audio", R"({"requestId": "r1", "wavBase64": "", "turn": "first"})", "editor-1",
       "invalid args `turn` for command `transcribe_audio`: invalid type: string \"first\", expected i32"},
      {"test_voice_command",
       R"({"transcript": "take a screenshot", "phrases": [{"phrase": "grab", "action": "region", "x": 1}]})",
       "settings", "invalid args `phrases` for command `test_voice_command`: unknown field `x`"},
      {"set_voice_pill_glass", R"({"rect": {"x": 0, "y": 0, "width": 10, "height": 10, "depth": 1}, "radius": 4})",
       "voice-overlay-shared", "invalid args `rect` for command `set_voice_pill_glass`: unknown field `depth`"},
      {"set_editor_voice_ready", R"({"ready": "yes"})", "editor-1",
       "invalid args `ready` for command `set_editor_voice_ready`: invalid type: string \"yes\", expected a boolean"},
      {"test_dictation_microphone", R"({"enabled": 1})", "settings",
       "invalid args `enabled` for command `test_dictation_microphone`: invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(refusal(c.command, c.args, c.window).starts_with(c.sentence)) << refusal(c.command, c.args, c.window);
  }
  EXPECT_EQ(speech::get_speech_status(*speech).dump(), status);
  EXPECT_FALSE(h.state<voice_capture::VoiceCaptureState>().is_active());
  EXPECT_EQ(test_support::read_file(dir / "settings.json"), settings);
}

}  // namespace
}  // namespace quorbit::desktop::app
