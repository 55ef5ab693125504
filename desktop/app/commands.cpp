// The application's command table. See commands.h.
#include "desktop/app/commands.h"

#include "desktop/app/windows.h"
#include "desktop/platform/platform.h"
#include "desktop/speech/speech.h"

namespace quorbit::desktop::app {

namespace {

std::expected<void, std::string> open_settings(const window_shell::AppHandle& app) {
  return show_window_on(app, "settings");
}

std::expected<void, std::string> toggle_activity(const window_shell::AppHandle& app) {
  if (auto toggled = app.state<platform::Shell>()->toggle_activity(app); !toggled)
    return std::unexpected(toggled.error().display());
  return {};
}

}  // namespace

dispatch::CommandTable command_table() {
  using dispatch::App;
  using dispatch::Arg;
  using dispatch::State;
  using dispatch::Window;
  using Speech = core::speech::SpeechState;
  using OptionalText = std::optional<std::string>;
  dispatch::CommandTable table;
  table.sync("get_speech_status", speech::get_speech_status, State<Speech>{"state"});
  table.sync("get_speech_models", speech::get_speech_models, State<Speech>{"state"});
  table.sync("download_speech_model", speech::download_speech_model, App{}, State<Speech>{"state"},
             Arg<OptionalText>{"model"});
  table.sync("cancel_speech_download", speech::cancel_speech_download, State<Speech>{"state"},
             Arg<std::string>{"model"});
  table.sync("delete_speech_model", speech::delete_speech_model, App{}, State<Speech>{"state"},
             Arg<std::string>{"model"});
  table.sync("retry_speech_startup", speech::retry_speech_startup, App{}, State<Speech>{"state"},
             Arg<OptionalText>{"model"});
  table.async("transcribe_audio", speech::transcribe_audio, App{}, Window{}, Arg<std::string>{"requestId"},
              Arg<std::string>{"wavBase64"}, Arg<std::optional<std::int32_t>>{"turn"});  // cancellable by request id
  table.async("open_settings", open_settings, App{});
  table.async("toggle_activity", toggle_activity, App{});
  // Each feature adds its commands here when it lands, for example:
  //   table.sync("get_settings", settings_commands::get, dispatch::State<SettingsState>{"state"});
  return table;
}

}  // namespace quorbit::desktop::app
