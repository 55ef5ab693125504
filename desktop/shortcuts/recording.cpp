// Shortcut recording mode and the reset of all shortcuts. See recording.h.
#include "desktop/shortcuts/recording.h"

#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/shortcuts.h"
#include "desktop/shortcuts/health.h"
#include "desktop/shortcuts/shortcuts.h"

namespace quorbit::desktop::shortcuts {

namespace settings = core::settings;
namespace {

bool voice_take_active(const window_shell::AppHandle& app) {
  auto changes = app.try_state<settings::SettingChanges>();
  return changes && changes->hooks().voice_take_active && changes->hooks().voice_take_active();
}

}  // namespace

std::expected<void, std::string> set_shortcut_recording(const window_shell::AppHandle& app, std::string_view window,
                                                        bool active) {
  if (window != "settings" && window != "onboarding")
    return std::unexpected(std::string("Shortcuts can only be recorded in Settings or Setup."));
  if (!active) return finish_shortcut_recording(app);
  auto focused = app.window(window);
  if (!focused || !focused->focused || voice_take_active(app))
    return std::unexpected(
        std::string("Focus Settings or Setup and finish voice capture before recording a shortcut."));
  auto& state = app.state<settings::SettingsState>();
  if (auto snapshot = state.snapshot(); !snapshot) return std::unexpected(snapshot.error().message);
  if (state.shortcut_recording.exchange(true)) return {};
  auto shell = app.state<platform::Shell>().shortcuts;
  if (auto cleared = unregister_all(app); !cleared) {
    (void)finish_shortcut_recording(app);
    return cleared;
  }
  if (auto started = shell->record_shortcut(app, true); !started) {
    (void)finish_shortcut_recording(app);
    return std::unexpected(started.error().display());
  }
  return {};
}

std::expected<void, std::string> finish_shortcut_recording(const window_shell::AppHandle& app) {
  auto state = app.try_state<settings::SettingsState>();
  if (!state || !state->shortcut_recording.load()) return {};
  if (auto stopped = app.state<platform::Shell>().shortcuts->record_shortcut(app, false); !stopped)
    return std::unexpected(stopped.error().display());
  auto snapshot = state->snapshot();
  if (!snapshot) {
    state->shortcut_recording.store(false);
    return std::unexpected(snapshot.error().message);
  }
  auto registered = register_capture_shortcuts(app, *snapshot);
  if (!registered) announce(app, register_available_shortcuts(app, *snapshot));
  state->shortcut_recording.store(false);
  return registered;
}

std::expected<settings::Settings, std::string> reset_hot_keys(const window_shell::AppHandle& app) {
  auto& changes = app.state<settings::SettingChanges>();
  auto lease = changes.hooks().begin_activity();
  if (!lease) return std::unexpected(lease.error());
  if (voice_take_active(app)) return std::unexpected(std::string("Finish voice capture before changing shortcuts."));
  auto& state = app.state<settings::SettingsState>();
  auto previous = state.snapshot();
  if (!previous) return std::unexpected(previous.error().message);

  auto reset = state.update([](settings::JsonStore& store) -> std::expected<void, settings::SettingsError> {
    settings::reset_hot_keys(store);
    settings::apply_default_shortcuts(store);
    return {};
  });
  if (!reset) return std::unexpected(reset.error().message);
  auto now = state.snapshot();
  if (!now) return std::unexpected(now.error().message);

  if (auto registered = register_capture_shortcuts(app, *now); !registered) {
    auto restored = state.update([&](settings::JsonStore& store) -> std::expected<void, settings::SettingsError> {
      settings::restore_hot_keys(store, *previous);
      return {};
    });
    if (!restored) return std::unexpected(restored.error().message);
    auto fresh = state.snapshot();
    if (!fresh) return std::unexpected(fresh.error().message);
    (void)register_capture_shortcuts(app, *fresh);
    return std::unexpected(registered.error());
  }
  if (changes.hooks().refresh_tray) {
    if (auto refreshed = changes.hooks().refresh_tray(*now); !refreshed) return std::unexpected(refreshed.error());
  }
  window_shell::AppHandle(app).emit("settings-changed", now->to_json());
  return *now;
}

}  // namespace quorbit::desktop::shortcuts
