// The speech state at launch, the speech commands and the settings steps; see speech.h.
#include "desktop/speech/speech.h"

#include <cassert>

#include "core/activity/state.h"
#include "core/speech/downloads.h"
#include "core/speech/server.h"
#include "core/speech/transcribe.h"
#include "core/tasks/tasks.h"

namespace quorbit::desktop::speech {

namespace {

namespace fs = std::filesystem;
namespace cs = core::speech;

// Emits the two status events to every window when the speech state is managed.
std::function<void()> emitter(const window_shell::AppHandle& app) {
  // The state is looked up at each call instead of being captured. That lets the callback be made
  // before the state is managed, when it simply does nothing, and keeps a callback handed to the
  // state from owning that state. The lambda is mutable because emit_status is given the captured
  // handle itself.
  return [app = window_shell::AppHandle(app)]() mutable {
    if (auto state = app.try_state<core::speech::SpeechState>()) cs::emit_status(*state, app);
  };
}

}  // namespace

std::shared_ptr<core::speech::SpeechState> start(const window_shell::AppHandle& app, const fs::path& models_dir,
                                                 const std::vector<std::string>& speech_executables,
                                                 const std::string& selected) {
  core::speech::SpeechState::Options options;
  options.models_dir = models_dir;
  options.speech_executables.assign(speech_executables.begin(), speech_executables.end());
  options.native_capture = true;
  options.selected_id = selected;
  // The state does not exist yet at this point; the callback finds it once manage has run below.
  options.changed = emitter(app);
  // Folders that runs killed with SIGKILL left behind go now, off the launch's way.
  (void)core::blocking_pool().post([] {
    // The error_code form does not throw on the pool thread; without a temporary folder the
    // clean-up is skipped.
    std::error_code error;
    if (auto temp = fs::temp_directory_path(error); !error) (void)cs::remove_abandoned_folders(temp);
  });
  auto state = std::make_shared<core::speech::SpeechState>(options);
  // From here on the emitter and the commands find the state. A change reported earlier, during
  // construction, reaches no window.
  app.manage(state);
  return state;
}

json::Value get_speech_status(core::speech::SpeechState& state) { return state.status(); }

json::Value get_speech_models(core::speech::SpeechState& state) { return state.catalog(); }

std::expected<json::Value, std::string> download_speech_model(const window_shell::AppHandle& app,
                                                              core::speech::SpeechState& state,
                                                              const std::optional<std::string>& model) {
  // The task holds the managed state alive; the dispatcher has checked it is managed.
  auto shared = app.try_state<core::speech::SpeechState>();
  // Checks that the reference and the managed pointer are the same object, since the download
  // works on the pointer. Builds with NDEBUG drop the check.
  assert(shared.get() == &state);
  // An absent model is passed on as it is; the choice of the selected one is left to the core
  // function.
  return cs::download_speech_model(shared, model, {.changed = emitter(app), .spawn = {}});
}

std::expected<json::Value, std::string> cancel_speech_download(core::speech::SpeechState& state,
                                                               const std::string& model) {
  // No emitter is handed over here, unlike in download and delete.
  return cs::cancel_speech_download(state, model);
}

std::expected<json::Value, std::string> delete_speech_model(const window_shell::AppHandle& app,
                                                            core::speech::SpeechState& state,
                                                            const std::string& model) {
  return cs::delete_speech_model(state, model, emitter(app));
}

std::expected<json::Value, std::string> retry_speech_startup(const window_shell::AppHandle& app,
                                                             core::speech::SpeechState& state,
                                                             const std::optional<std::string>& model) {
  // With "cohere-q4" selected, an absent model retries "cohere-q4". A refused retry returns its
  // sentence before any event is emitted.
  if (auto retried = state.retry_startup(model ? *model : state.selected_id()); !retried)
    return std::unexpected(retried.error());
  // A copy, because app is const and emit_status needs a handle it may change.
  window_shell::AppHandle events(app);
  cs::emit_status(state, events);
  return state.catalog();
}

std::expected<json::Value, std::string> transcribe_audio(const window_shell::AppHandle& app, const std::string& window,
                                                         const std::string& request_id, const std::string& wav_base64,
                                                         std::optional<std::int32_t> turn) {
  auto state = app.try_state<core::speech::SpeechState>();
  auto activity = app.try_state<core::activity::ActivityState>();
  auto registry = app.try_state<cs::RequestRegistry>();
  // All three are checked before the recording is decoded, so an early call costs nothing and
  // leaves no log entry.
  if (!state || !activity || !registry) return std::unexpected(std::string("Requests are unavailable."));
  // The context is built from the objects behind the three local pointers, which stay in scope
  // until the transcription returns.
  cs::TranscriptionContext context{.speech = *state, .activity = *activity, .registry = *registry};
  // The owner is the label of the calling window, and the activity log shows it. The decoding
  // result is not examined here: a recording that is not valid base64 comes back as an error from
  // transcribe_with_prompt.
  cs::TranscriptionRequest request{.owner = window,
                                   .request_id = request_id,
                                   .recording = cs::Recording::from_base64(wav_base64),
                                   .prompt = std::nullopt,
                                   .turn = turn,
                                   .abandon = std::nullopt};
  auto transcript = cs::transcribe_with_prompt(context, std::move(request));
  if (!transcript) return std::unexpected(transcript.error());
  return cs::to_value(*transcript);
}

void install_settings_hooks(core::settings::SettingsHooks& hooks, const window_shell::AppHandle& app) {
  // The handle is captured by value because the hook outlives this call. The lookup happens when
  // the hook runs, so hooks may be installed before the speech state is managed.
  hooks.select_speech_model = [app](const std::string& id) -> core::settings::StepResult {
    auto state = app.try_state<core::speech::SpeechState>();
    if (!state) return {};  // launched without speech: nothing to select
    // A refusal by the state becomes the result of the settings step.
    return state->select(id);
  };
  hooks.emit_speech_status = emitter(app);
}

}  // namespace quorbit::desktop::speech
