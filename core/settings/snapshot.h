// Settings: the typed snapshot of every user setting that features read before they
// act, and what the pages see ("get_settings", "settings-changed").
//
// Page form: one JSON object with the first 51 fields below, in this order, snake_case
// keys; absent optional values are null (never left out); bindings are
// {"key_code","modifiers","key_label"}; phrases {"phrase","action"}; the break
// configuration and replacement rules use their own JSON forms. The two *_yielded
// flags are not sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/breaks/breaks.h"
#include "core/settings/dictation_lists.h"
#include "core/settings/hot_key_binding.h"
#include "core/settings/key_value_store.h"
#include "core/settings/keys.h"

namespace quorbit::core::settings {

using Binding = std::optional<HotKeyBinding>;

struct Settings {
  bool launch_at_login = false;  // the login-item state; not stored in the file
  bool show_in_dock = true;
  std::string highlight_color = "system";
  std::string dock_icon = "default";
  std::string vision_model;
  std::string speech_model = "whisper-base.en";
  std::vector<VoiceCommandPhrase> voice_command_phrases;
  std::string vision_reasoning_effort;
  bool use_local_grounding = true;
  bool auto_copy_captures = false;
  bool save_captures_to_folder = false;
  bool show_quick_preview_after_capture = true;
  std::string copy_colors_as;
  std::int64_t card_auto_close_seconds = 0;
  bool hide_windows_during_capture = true;
  bool play_feedback = true;
  std::optional<std::string> preview_display_id;
  std::optional<std::string> dictation_microphone_id;
  std::optional<std::string> screenshot_save_directory;
  Binding capture_region_hot_key;
  Binding capture_window_hot_key;
  Binding stop_video_hot_key;
  Binding capture_full_screen_hot_key;
  Binding capture_text_hot_key;
  Binding pick_color_hot_key;
  HotKeyBinding voice_capture_hot_key;  // never none
  Binding voice_rectangle_hot_key;
  Binding open_library_hot_key;
  Binding open_editor_hot_key;
  Binding open_settings_hot_key;
  bool clipboard_history_enabled = true;
  Binding clipboard_history_hot_key;
  std::int64_t clipboard_history_retention_days = 30;
  bool clipboard_history_keep_forever = false;
  std::int64_t clipboard_history_max_entries = 1000;
  std::int64_t clipboard_history_max_storage_mb = 512;
  bool clipboard_history_record_secrets = true;
  bool clipboard_history_show_in_library = true;
  std::int64_t clipboard_history_secret_lifetime_minutes = 5;
  std::vector<std::string> clipboard_history_excluded_apps;
  std::vector<std::string> clipboard_history_sensitive_apps;
  bool dictation_enabled = true;
  Binding dictation_hot_key;
  Binding command_mode_hot_key;
  bool dictation_smart_polish = false;
  bool dictation_app_aware_formatting = true;
  bool dictation_command_mode = true;
  bool lower_volume_while_speaking = false;
  breaks::BreakConfiguration break_reminders;
  std::vector<std::string> dictation_vocabulary;
  std::vector<dictation::ReplacementRule> dictation_replacements;
  // Not sent: a default dictation / command-mode chord that another shortcut uses.
  bool dictation_hot_key_yielded = false;
  bool command_mode_hot_key_yielded = false;

  // Reads every field from a store (launch_at_login false). Never fails.
  [[nodiscard]] static Settings read(const KeyValueStore& store);
  [[nodiscard]] json::Value to_json() const;

  // True when the candidate's chord equals one of the other shortcuts' chords.
  [[nodiscard]] bool chord_is_taken(const Binding& candidate) const;
  enum class ChordAction { Dictate, CommandMode };
  // The default dictation chords that are not registered because another shortcut
  // already uses the same chord.
  [[nodiscard]] std::vector<std::pair<ChordAction, HotKeyBinding>> yielded_dictation_chords() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace quorbit::core::settings
