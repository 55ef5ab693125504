// Setting changes: the one way the pages change a setting (set_setting), the key table
// that checks each value (apply_setting), the hot-key write paths, and the follow-up
// steps that carry a stored change into the running system.
//
// set_setting writes the change to settings.json first, then runs the follow-up steps
// of its key in a fixed order through SettingsHooks (filled in by the subsystems that
// own them: shortcuts, tray, dock and login item, accent colour, speech, microphone,
// previews, clipboard history, break reminders), and last sends "settings-changed"
// with the whole new snapshot.
//
// When a follow-up step fails:
//   - for the dock visibility, the dock icon, the preview display and the shortcuts,
//     the keys the change touched get back exactly the values they had in the file
//     (a key that was absent is removed again, not written with its default), and no
//     event is sent: file and windows both keep the previous values;
//   - otherwise (or when that rollback cannot be written) the file keeps the new
//     value, and "settings-changed" tells the windows so that they agree with it.
// Either way the step's sentence is returned.
//
// Thread-safe: commands may run from several windows at once; stored changes are
// serialised by the settings state, follow-up steps are not ordered against each other.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/activity/lease.h"
#include "core/events/events.h"
#include "core/settings/state.h"

namespace quorbit::core::settings {

// Checks one page key and value and writes it into the given store (never the disk,
// no side effects). The error is the sentence for the user.
[[nodiscard]] std::expected<void, std::string> apply_setting(KeyValueStore& store, std::string_view key,
                                                             const json::Value& value);
// Writes one of the 14 shortcut keys (page name); no binding clears it, except for
// "voice_capture_hot_key", where no binding writes nothing. False for other keys.
bool set_hot_key(KeyValueStore& store, std::string_view key, const std::optional<HotKeyBinding>& binding);
// Writes the platform's suggested shortcuts, in ascending key order.
void apply_default_shortcuts(KeyValueStore& store, const ShortcutDefaults& defaults = platform_default_shortcuts());
// Writes every shortcut value of a snapshot back (absent ones as explicit values).
void restore_hot_keys(KeyValueStore& store, const Settings& previous);
// Stores a folder chosen in the folder chooser; nullopt (no event) when none was chosen.
[[nodiscard]] SettingsResult<std::optional<Settings>> apply_chosen_directory(
    SettingsState& state, const std::optional<std::filesystem::path>& folder);

using StepResult = std::expected<void, std::string>;

// The follow-up steps and outside facts a change needs. Empty members do nothing and
// succeed; owners fill theirs in at start-up, before commands run.
struct SettingsHooks {
  std::function<std::expected<activity::ActivityLease, std::string>()> begin_activity = [] {
    return activity::begin_activity();
  };
  std::function<bool()> voice_take_active;                      // a voice take is in progress
  std::function<StepResult(bool)> set_login_item_enabled;       // platform login item
  std::function<bool()> login_item_enabled;                     // read back from the platform
  std::function<StepResult(bool)> set_show_in_dock;             // taskbar presence
  std::function<void(const std::string&)> set_highlight;        // accent colour
  std::function<StepResult(const std::string&)> set_dock_icon;  // application icon variant
  std::function<StepResult(const std::string&)> select_speech_model;
  std::function<void()> emit_speech_status;
  std::function<void()> stop_microphone_test;
  std::function<void()> keep_microphone_ready;
  std::function<StepResult()> relayout_previews;
  // Registers what can be registered and announces the problems (never fails).
  std::function<void(const Settings&)> register_available_shortcuts;
  std::function<StepResult(const Settings&)> register_capture_shortcuts;
  std::function<void(const Settings&)> apply_clipboard_history;
  std::function<void(const breaks::BreakConfiguration&)> configure_break_reminders;
  std::function<StepResult(const Settings&)> refresh_tray;
};

class SettingChanges {
 public:
  SettingChanges(SettingsState& state, EventSink& events, SettingsHooks hooks = {})
      : state_(state), events_(events), hooks_(std::move(hooks)) {}

  // The command "set_setting": the new snapshot, or the sentence.
  [[nodiscard]] SettingsResult<Settings> set_setting(std::string_view key, const json::Value& value);
  // The command "get_settings": reads the login item first.
  [[nodiscard]] SettingsResult<Settings> get_settings();

  // Set at start-up only.
  SettingsHooks& hooks() { return hooks_; }

 private:
  SettingsState& state_;
  EventSink& events_;
  SettingsHooks hooks_;
};

}  // namespace quorbit::core::settings
