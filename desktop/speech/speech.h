// The speech side of the desktop program: the managed SpeechState created at launch,
// the bodies of the speech commands the pages call, and the settings follow-up steps
// that select the chosen speech model.
//
// Commands (registered in desktop/app/commands.cpp; arguments by key):
//   | command                | arguments                           | answer                     |
//   |------------------------|-------------------------------------|----------------------------|
//   | get_speech_status      | —                                   | the selected model's status|
//   | get_speech_models      | —                                   | the catalogue              |
//   | download_speech_model  | model?                              | the selected model's status|
//   | cancel_speech_download | model                               | the catalogue              |
//   | delete_speech_model    | model                               | the catalogue              |
//   | retry_speech_startup   | model?                              | the catalogue              |
//   | transcribe_audio       | requestId, wavBase64, turn? (async) | the Transcript             |
// An absent model stands for the selected one. Download, delete and retry emit
// "speech-status-changed" and "speech-models-changed" to every window.
//
// transcribe_audio registers its request with the managed RequestRegistry (the planning
// service's request registry, so that cancel_request cancels it) and logs it in the
// managed ActivityState; until both are managed it answers "Requests are unavailable.".
//
// Threading: the synchronous bodies run on the main thread and return at once;
// transcribe_audio blocks its task-pool thread until the transcript is there.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/changes.h"
#include "core/speech/state.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::speech {

namespace json = core::json;

// Creates the speech state over the model store folder and the platform's speech
// programs, with `selected` (the speech_model setting) chosen, and manages it. The
// selected model starts warming in the background when its file is installed, and the
// speech servers' folders that earlier runs left behind are removed in the background.
std::shared_ptr<core::speech::SpeechState> start(const window_shell::AppHandle& app,
                                                 const std::filesystem::path& models_dir,
                                                 const std::vector<std::string>& speech_executables,
                                                 const std::string& selected);

json::Value get_speech_status(core::speech::SpeechState& state);
json::Value get_speech_models(core::speech::SpeechState& state);
std::expected<json::Value, std::string> download_speech_model(const window_shell::AppHandle& app,
                                                              core::speech::SpeechState& state,
                                                              const std::optional<std::string>& model);
std::expected<json::Value, std::string> cancel_speech_download(core::speech::SpeechState& state,
                                                               const std::string& model);
std::expected<json::Value, std::string> delete_speech_model(const window_shell::AppHandle& app,
                                                            core::speech::SpeechState& state, const std::string& model);
std::expected<json::Value, std::string> retry_speech_startup(const window_shell::AppHandle& app,
                                                             core::speech::SpeechState& state,
                                                             const std::optional<std::string>& model);
std::expected<json::Value, std::string> transcribe_audio(const window_shell::AppHandle& app, const std::string& window,
                                                         const std::string& request_id, const std::string& wav_base64,
                                                         std::optional<std::int32_t> turn);

// Fills the speech steps of a speech_model change: select the model in the managed
// speech state, then emit the two status events.
void install_settings_hooks(core::settings::SettingsHooks& hooks, const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::speech
