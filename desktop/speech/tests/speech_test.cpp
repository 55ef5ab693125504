// The speech commands through the application's real command table, a headless window
// shell and a speech state over a scripted engine: arguments by key, answers and
// sentences passed through, transcribe_audio with the request registry and activity log,
// and the settings step that selects the chosen model.
#include "desktop/speech/speech.h"

#include <gtest/gtest.h>

#include <future>

#include "core/activity/state.h"
#include "core/ids/ids.h"
#include "core/speech/tests/fake_registry.h"
#include "core/speech/tests/scripted_backend.h"
#include "core/speech/wav.h"
#include "desktop/app/commands.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::speech {
namespace {

namespace fs = std::filesystem;
namespace cs = core::speech;
using window_shell::Answer;

// Sends speech commands through the app's routing and the real command table to a speech state
// whose engine follows a script. A test calls result or failure, which route a request by way of
// call, wait for the reply and check its kind before handing back the JSON or the sentence. The
// fixture manages only the speech state, so a test that transcribes has to add the request
// registry and the activity log itself. The script is shared with the engine, which lets a test
// see what the engine was asked to do.
struct SpeechCommands : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("desktop-speech-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle handle = app.handle();
  dispatch::Dispatcher dispatcher{app::command_table()};
  std::shared_ptr<cs::testing::Script> script = std::make_shared<cs::testing::Script>();
  std::shared_ptr<core::speech::SpeechState> state;

  void SetUp() override {
    // Clears what an earlier run with the same process id and test name may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Must be set before the first call, since routed requests reach the dispatcher through this
    // handler.
    app.set_command_handler(
        [this](const window_shell::AppHandle& a, window_shell::IpcRequest& r) { return dispatcher.dispatch(a, r); });
    (void)handle.create_window({.label = "editor-1"});
    state = std::make_shared<core::speech::SpeechState>(cs::testing::scripted_in_process(dir, script));
    handle.manage(state);
  }
  void TearDown() override {
    // The state is stopped before its folder is deleted, so its work does not run into vanishing
    // files.
    state->stop();
    fs::remove_all(dir);
  }

  // From the page that asks it: the editor transcribes and shows the status, the
  // settings manage the models.
  Answer call(std::string name, json::Value args = json::Value::object()) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    // Picks the calling window's label: "transcribe_audio" comes from "editor-1", while
    // "delete_speech_model" comes from "settings".
    const bool editor = name == "transcribe_audio" || name == "get_speech_status";
    // The reply may come from another thread, so the promise carries it back. Capturing the
    // promise by reference works because get() below waits for the answer; a command that never
    // replied would hang the test here.
    app.route({name, std::move(args), editor ? "editor-1" : "settings", "page-1", handle.page_key(),
               window_shell::Reply(name, [&](Answer a) { promise.set_value(std::move(a)); })});
    return future.get();
  }
  json::Value result(std::string name, json::Value args = json::Value::object()) {
    auto answer = call(std::move(name), std::move(args));
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
    // body is printed to show the sentence behind an unexpected failure.
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.body;
    return json::Value::parse(answer.body);
  }
  std::string failure(std::string name, json::Value args = json::Value::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::failure) << answer.body;
    return answer.failure_text();
  }
};

TEST_F(SpeechCommands, ModelCommandsTakeTheirArgumentsByKey) {
  EXPECT_EQ(result("get_speech_status")["id"], "cohere-q4");
  auto catalog = result("get_speech_models");
  EXPECT_EQ(catalog["selected_model"], "cohere-q4");
  EXPECT_EQ(catalog["models"].size(), 2u);

  for (std::string name : {"cancel_speech_download", "delete_speech_model"})
    EXPECT_EQ(failure(name),
              "invalid args `model` for command `" + name + "`: command " + name + " missing required key model");
  // Without a model the selected one is meant: installed already, so nothing downloads
  // and its engine is started again.
  EXPECT_EQ(result("download_speech_model")["installed"], true);
  EXPECT_EQ(result("retry_speech_startup")["selected_model"], "cohere-q4");
  // Retrying applies to the selected model alone, so naming another one is refused, not taken as a
  // selection.
  EXPECT_EQ(failure("retry_speech_startup", {{"model", "whisper-base.en"}}),
            "Select this speech model before retrying startup.");
  EXPECT_EQ(failure("download_speech_model", {{"model", "whisper-base.en"}}),
            "The speech runtime is unavailable in this build.");
  EXPECT_EQ(failure("delete_speech_model", {{"model", "cohere-q4"}}),
            "Choose another speech model before deleting this one.");
  // Cancelling when nothing is being downloaded is not an error; the catalogue comes back as
  // usual.
  EXPECT_EQ(result("cancel_speech_download", {{"model", "cohere-q4"}})["models"][1]["downloading"], false);
  // Deleting is refused for the selected model above but accepted for the other one, and the
  // selection stays as it was.
  EXPECT_EQ(result("delete_speech_model", {{"model", "whisper-base.en"}})["selected_model"], "cohere-q4");
}

TEST_F(SpeechCommands, TranscribeAudioNeedsTheRegistryAndLogsTheRequest) {
  // 16000 samples of two bytes are 32000 bytes, and the 44-byte WAV header makes 32044. The
  // scripted transcript below repeats that number, which proves that the whole recording arrived
  // decoded.
  auto wav = core::base64_encode(cs::write_wav(std::vector<std::int16_t>(16000, 3)));
  json::Value args{{"requestId", "r1"}, {"wavBase64", wav}, {"turn", 2}};
  // Neither the registry nor the activity log is managed yet.
  EXPECT_EQ(failure("transcribe_audio", args), "Requests are unavailable.");

  auto registry = std::make_shared<cs::testing::FakeRegistry>();
  // Converted to the interface type first, because transcribe_audio looks it up as RequestRegistry
  // and not as the fake.
  handle.manage(std::shared_ptr<cs::RequestRegistry>(registry));
  core::RecordingEventSink events;
  auto log = core::activity::ActivityState::open(dir / "activity.json", std::nullopt,
                                                 {events, core::system_clock(), nullptr, {}});
  ASSERT_TRUE(log);
  auto activity = std::shared_ptr<core::activity::ActivityState>(std::move(*log));
  handle.manage(activity);

  auto transcript = result("transcribe_audio", args);
  EXPECT_EQ(transcript.dump(), R"({"text":"heard 32044","words":[{"word":"heard","start":0.0,"end":0.5}]})");
  auto entry = activity->snapshot()["entries"][0];
  // The owner was not among the arguments; it comes from the window that sent the request.
  EXPECT_EQ(entry["owner"], "editor-1");
  EXPECT_EQ(entry["request_id"], "r1");
  EXPECT_EQ(entry["turn"], 2);
  EXPECT_EQ(entry["status"], "completed");

  EXPECT_EQ(failure("transcribe_audio", {{"requestId", ""}, {"wavBase64", wav}}), "Invalid request identifier.");
  // The argument is a valid string, so it passes the argument check and fails only when decoded as
  // base64.
  EXPECT_EQ(failure("transcribe_audio", {{"requestId", "r2"}, {"wavBase64", "***"}}),
            "The recording could not be decoded.");
  // 1.5 is no whole number, so the request is refused while its arguments are read. Only the first
  // 45 characters are compared, which ends in the middle of the command name and leaves the rest
  // of the wording open.
  EXPECT_EQ(failure("transcribe_audio", {{"requestId", "r3"}, {"wavBase64", wav}, {"turn", 1.5}}).substr(0, 45),
            "invalid args `turn` for command `transcribe_a");
}

TEST_F(SpeechCommands, ChoosingASpeechModelInSettingsSelectsIt) {
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  core::RecordingEventSink events;
  core::settings::SettingChanges changes(**settings, events);
  // The hooks have to be in place before the first set_setting, or the change would be stored
  // without reaching the speech state.
  install_settings_hooks(changes.hooks(), handle);

  ASSERT_TRUE(changes.set_setting("speech_model", "whisper-base.en"));
  // The selection has changed by the time set_setting returns, so no wait is needed. Unloading the
  // old engine and warming the new one happen in the background and are polled for.
  EXPECT_EQ(state->selected_id(), "whisper-base.en");
  EXPECT_TRUE(test_support::wait_until([&] { return script->unload_calls > 0; }));  // the previous engine let go
  ASSERT_TRUE(changes.set_setting("speech_model", "cohere-q4"));
  EXPECT_EQ(state->selected_id(), "cohere-q4");
  // Going back to the first model has to start its engine again, so the state must reach ready and
  // not just report the id.
  EXPECT_TRUE(test_support::wait_until([&] { return state->status()["runtime_state"] == "ready"; }));
}

}  // namespace
}  // namespace quorbit::desktop::speech
