// Every user setting's stored key, stored form, default, read rule and write rule,
// over any KeyValueStore. Getters are total: an absent key, a value of another type or
// text that does not parse reads as the key's default; a getter never writes.
// Validating setters return true when they stored and leave the store untouched when
// they refuse; the other setters always store.
//
// Stored keys (PascalCase for typed settings; structured values are compact JSON
// stored with set_data; "null" data is a cleared shortcut, unlike an absent key):
//
//   key                                    form    default
//   VisionModel                            string  "local/gemma-4-E2B-it"
//   VisionReasoningEffort                  string  "low" (none|low|medium|high|xhigh|max)
//   UseLocalGrounding                      bool    true
//   AutoCopyCaptures                       bool    false
//   SaveCapturesToFolder                   bool    false
//   ShowQuickPreviewAfterCapture           bool    true
//   CopyColorsAs                           string  "hex" (hex|rgb)
//   CardAutoCloseSeconds                   int     0 (0|5|10|30|60)
//   HideWindowsDuringCapture               bool    true
//   PlayFeedback                           bool    true
//   PreviewDisplayID                       string  absent (blank reads absent)
//   ScreenshotSaveDirectory                string  absent (empty reads absent)
//   DictationEnabled                       bool    true
//   DictationHotKey                        data    ⌃Fn; null = none
//   CommandModeHotKey                      data    ⇧Fn; null = none
//   DictationCommandMode                   bool    true
//   DictationSmartPolish                   bool    false
//   DictationAppAwareFormatting            bool    true
//   DictationMicrophoneID                  string  absent
//   DictationVocabulary                    data    [] (canonical form)
//   DictationReplacements                  data    [] (canonical form)
//   LowerVolumeWhileSpeaking               bool    false
//   VoiceCommandPhrases                    data    [] (whole list empty when invalid)
//   VoiceCaptureHotKey                     data    Fn (never none)
//   VoiceRectangleHotKey                   data    none
//   BreakReminders                         data    the default BreakConfiguration
//   BreakRemindersPausedUntil              int     absent (Unix seconds)
//   Capture{Region,Window,FullScreen,Text}HotKey, PickColorHotKey, StopVideoHotKey,
//   Open{Library,Editor,Settings}HotKey    data    none
//   ClipboardHistoryEnabled                bool    true
//   ClipboardHistoryHotKey                 data    ⌥⌘V; null = none
//   ClipboardHistoryRetentionDays          int     30, clamped 1..365
//   ClipboardHistoryKeepForever            bool    false
//   ClipboardHistoryMaxEntries             int     1000, clamped 0..1,000,000
//   ClipboardHistoryMaxStorageMB           int     512, clamped 0..1,048,576
//   ClipboardHistoryRecordSecrets          bool    true
//   ClipboardHistoryShowInLibrary          bool    true
//   ClipboardHistorySecretLifetimeMinutes  int     5, clamped 1..1440
//   ClipboardHistoryExcludedApps           data    [] (normalized ids)
//   ClipboardHistorySensitiveApps          data    seven password managers
//   SettingsSchemaVersion                  int     written by migrate_if_needed (4)
// Keys the desktop program keeps itself (camelCase): showInDock, highlightColor,
// dockIcon, speechModel, onboardingVersion, updateAlertShownAt, updateAlertBuild,
// and the "ModelRate.<model id>" dictionaries.
//
// Not thread-safe: functions run on whoever holds the store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/breaks/breaks.h"
#include "core/settings/dictation_lists.h"
#include "core/settings/hot_key_binding.h"
#include "core/settings/key_value_store.h"

namespace quorbit::core::settings {

inline constexpr std::int64_t kSchemaVersion = 4;
inline constexpr std::string_view kDefaultVisionModel = "local/gemma-4-E2B-it";
inline constexpr std::string_view kAppleIntelligence = "apple-intelligence";
inline constexpr std::array<std::string_view, 6> kReasoningEfforts = {"none", "low", "medium", "high", "xhigh", "max"};
inline constexpr std::array<std::int64_t, 5> kCardCloseDelays = {0, 5, 10, 30, 60};
inline constexpr std::array<std::string_view, 7> kDefaultSensitiveApps = {
    "com.apple.passwords",     "com.apple.passwords.menubarextra", "com.apple.keychainaccess",
    "com.1password.1password", "com.agilebits.onepassword7",       "com.bitwarden.desktop",
    "org.keepassxc.keepassxc"};
inline constexpr std::array<std::string_view, 14> kPhraseActions = {
    "region",     "window",      "screen",       "color",         "bookmark",    "copy_text",     "copy_image",
    "copy_color", "open_editor", "open_library", "open_settings", "record_area", "record_screen", "record_window"};

// Stored key names.
namespace key {
inline constexpr std::string_view VisionModel = "VisionModel";
inline constexpr std::string_view VisionReasoningEffort = "VisionReasoningEffort";
inline constexpr std::string_view UseLocalGrounding = "UseLocalGrounding";
inline constexpr std::string_view AutoCopyCaptures = "AutoCopyCaptures";
inline constexpr std::string_view SaveCapturesToFolder = "SaveCapturesToFolder";
inline constexpr std::string_view ShowQuickPreviewAfterCapture = "ShowQuickPreviewAfterCapture";
inline constexpr std::string_view CopyColorsAs = "CopyColorsAs";
inline constexpr std::string_view CardAutoCloseSeconds = "CardAutoCloseSeconds";
inline constexpr std::string_view HideWindowsDuringCapture = "HideWindowsDuringCapture";
inline constexpr std::string_view PlayFeedback = "PlayFeedback";
inline constexpr std::string_view PreviewDisplayID = "PreviewDisplayID";
inline constexpr std::string_view ScreenshotSaveDirectory = "ScreenshotSaveDirectory";
inline constexpr std::string_view DictationEnabled = "DictationEnabled";
inline constexpr std::string_view DictationHotKey = "DictationHotKey";
inline constexpr std::string_view CommandModeHotKey = "CommandModeHotKey";
inline constexpr std::string_view DictationCommandMode = "DictationCommandMode";
inline constexpr std::string_view DictationSmartPolish = "DictationSmartPolish";
inline constexpr std::string_view DictationAppAwareFormatting = "DictationAppAwareFormatting";
inline constexpr std::string_view DictationMicrophoneID = "DictationMicrophoneID";
inline constexpr std::string_view DictationVocabulary = "DictationVocabulary";
inline constexpr std::string_view DictationReplacements = "DictationReplacements";
inline constexpr std::string_view LowerVolumeWhileSpeaking = "LowerVolumeWhileSpeaking";
inline constexpr std::string_view VoiceCommandPhrases = "VoiceCommandPhrases";
inline constexpr std::string_view VoiceCaptureHotKey = "VoiceCaptureHotKey";
inline constexpr std::string_view VoiceRectangleHotKey = "VoiceRectangleHotKey";
inline constexpr std::string_view BreakReminders = "BreakReminders";
inline constexpr std::string_view BreakRemindersPausedUntil = "BreakRemindersPausedUntil";
inline constexpr std::string_view CaptureRegionHotKey = "CaptureRegionHotKey";
inline constexpr std::string_view CaptureWindowHotKey = "CaptureWindowHotKey";
inline constexpr std::string_view CaptureFullScreenHotKey = "CaptureFullScreenHotKey";
inline constexpr std::string_view CaptureTextHotKey = "CaptureTextHotKey";
inline constexpr std::string_view PickColorHotKey = "PickColorHotKey";
inline constexpr std::string_view StopVideoHotKey = "StopVideoHotKey";
inline constexpr std::string_view OpenLibraryHotKey = "OpenLibraryHotKey";
inline constexpr std::string_view OpenEditorHotKey = "OpenEditorHotKey";
inline constexpr std::string_view OpenSettingsHotKey = "OpenSettingsHotKey";
inline constexpr std::string_view ClipboardHistoryEnabled = "ClipboardHistoryEnabled";
inline constexpr std::string_view ClipboardHistoryHotKey = "ClipboardHistoryHotKey";
inline constexpr std::string_view ClipboardHistoryRetentionDays = "ClipboardHistoryRetentionDays";
inline constexpr std::string_view ClipboardHistoryKeepForever = "ClipboardHistoryKeepForever";
inline constexpr std::string_view ClipboardHistoryMaxEntries = "ClipboardHistoryMaxEntries";
inline constexpr std::string_view ClipboardHistoryMaxStorageMB = "ClipboardHistoryMaxStorageMB";
inline constexpr std::string_view ClipboardHistoryRecordSecrets = "ClipboardHistoryRecordSecrets";
inline constexpr std::string_view ClipboardHistoryShowInLibrary = "ClipboardHistoryShowInLibrary";
inline constexpr std::string_view ClipboardHistorySecretLifetimeMinutes = "ClipboardHistorySecretLifetimeMinutes";
inline constexpr std::string_view ClipboardHistoryExcludedApps = "ClipboardHistoryExcludedApps";
inline constexpr std::string_view ClipboardHistorySensitiveApps = "ClipboardHistorySensitiveApps";
inline constexpr std::string_view SettingsSchemaVersion = "SettingsSchemaVersion";
inline constexpr std::string_view UseOnDeviceTranscription = "UseOnDeviceTranscription";
inline constexpr std::string_view ShowVoiceCaptureDetails = "ShowVoiceCaptureDetails";
// Kept by the desktop program itself.
inline constexpr std::string_view showInDock = "showInDock";
inline constexpr std::string_view highlightColor = "highlightColor";
inline constexpr std::string_view dockIcon = "dockIcon";
inline constexpr std::string_view speechModel = "speechModel";
inline constexpr std::string_view onboardingVersion = "onboardingVersion";
inline constexpr std::string_view updateAlertShownAt = "updateAlertShownAt";
inline constexpr std::string_view updateAlertBuild = "updateAlertBuild";
inline constexpr std::string_view ModelRatePrefix = "ModelRate.";
}  // namespace key

// One custom spoken command. JSON {"phrase", "action"}: both required, no other key;
// the array [phrase, action] reads too.
struct VoiceCommandPhrase {
  std::string phrase;  // what the user says
  std::string action;  // one of kPhraseActions
  friend bool operator==(const VoiceCommandPhrase&, const VoiceCommandPhrase&) = default;
};
[[nodiscard]] json::Value to_value(const VoiceCommandPhrase& phrase);
[[nodiscard]] std::optional<std::vector<VoiceCommandPhrase>> phrases_from_value(const json::Value& value);
// At most 64 entries; every phrase non-blank and at most 120 bytes; every action known.
[[nodiscard]] bool phrases_are_valid(const std::vector<VoiceCommandPhrase>& phrases);

// Default bindings.
[[nodiscard]] HotKeyBinding default_voice_capture_binding();      // Control+Alt+Space (X11 never sees Fn)
[[nodiscard]] HotKeyBinding default_clipboard_history_binding();  // ⌥⌘V

// Binding helpers.
[[nodiscard]] std::optional<HotKeyBinding> default_binding(const KeyValueStore& s, std::string_view key,
                                                           const HotKeyBinding& fallback);
[[nodiscard]] std::optional<HotKeyBinding> optional_binding(const KeyValueStore& s, std::string_view key);
[[nodiscard]] bool is_default_binding(const KeyValueStore& s, std::string_view key);
// Stores a binding's JSON, or the null of a cleared shortcut.
void store_binding(KeyValueStore& s, std::string_view key, const std::optional<HotKeyBinding>& binding);
// Removes the 14 binding keys.
void reset_hot_keys(KeyValueStore& s);

[[nodiscard]] std::string resolved_vision_model(const std::optional<std::string>& text);
[[nodiscard]] std::vector<std::string> normalized_bundle_ids(const std::vector<std::string>& ids);
// Moves the store's schema forward; returns the notes to print.
[[nodiscard]] std::vector<std::string> migrate_if_needed(KeyValueStore& s);

// ---- typed access ----------------------------------------------------------------------
std::string vision_model(const KeyValueStore& s);
void set_vision_model(KeyValueStore& s, std::string_view v);
std::string vision_reasoning_effort(const KeyValueStore& s);
bool set_vision_reasoning_effort(KeyValueStore& s, std::string_view v);
bool use_local_grounding(const KeyValueStore& s);
void set_use_local_grounding(KeyValueStore& s, bool v);
bool auto_copy_captures(const KeyValueStore& s);
void set_auto_copy_captures(KeyValueStore& s, bool v);
bool save_captures_to_folder(const KeyValueStore& s);
void set_save_captures_to_folder(KeyValueStore& s, bool v);
bool show_quick_preview_after_capture(const KeyValueStore& s);
void set_show_quick_preview_after_capture(KeyValueStore& s, bool v);
std::string copy_colors_as(const KeyValueStore& s);
bool set_copy_colors_as(KeyValueStore& s, std::string_view v);
std::int64_t card_auto_close_seconds(const KeyValueStore& s);
bool set_card_auto_close_seconds(KeyValueStore& s, std::int64_t v);
bool hide_windows_during_capture(const KeyValueStore& s);
void set_hide_windows_during_capture(KeyValueStore& s, bool v);
bool play_feedback(const KeyValueStore& s);
void set_play_feedback(KeyValueStore& s, bool v);
std::optional<std::string> preview_display_id(const KeyValueStore& s);
void set_preview_display_id(KeyValueStore& s, const std::optional<std::string>& v);
std::optional<std::string> screenshot_save_directory(const KeyValueStore& s);
void set_screenshot_save_directory(KeyValueStore& s, const std::optional<std::string>& v);

bool dictation_enabled(const KeyValueStore& s);
void set_dictation_enabled(KeyValueStore& s, bool v);
std::optional<HotKeyBinding> dictation_hot_key(const KeyValueStore& s);
void set_dictation_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
bool dictation_hot_key_is_default(const KeyValueStore& s);
std::optional<HotKeyBinding> command_mode_hot_key(const KeyValueStore& s);
void set_command_mode_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
bool command_mode_hot_key_is_default(const KeyValueStore& s);
bool dictation_command_mode(const KeyValueStore& s);
void set_dictation_command_mode(KeyValueStore& s, bool v);
bool dictation_smart_polish(const KeyValueStore& s);
void set_dictation_smart_polish(KeyValueStore& s, bool v);
bool dictation_app_aware_formatting(const KeyValueStore& s);
void set_dictation_app_aware_formatting(KeyValueStore& s, bool v);
std::optional<std::string> dictation_microphone_id(const KeyValueStore& s);
void set_dictation_microphone_id(KeyValueStore& s, const std::optional<std::string>& v);
std::vector<std::string> dictation_vocabulary(const KeyValueStore& s);
bool set_dictation_vocabulary(KeyValueStore& s, const std::vector<std::string>& v);
std::vector<dictation::ReplacementRule> dictation_replacements(const KeyValueStore& s);
bool set_dictation_replacements(KeyValueStore& s, const std::vector<dictation::ReplacementRule>& v);
bool lower_volume_while_speaking(const KeyValueStore& s);
void set_lower_volume_while_speaking(KeyValueStore& s, bool v);
std::vector<VoiceCommandPhrase> voice_command_phrases(const KeyValueStore& s);
bool set_voice_command_phrases(KeyValueStore& s, const std::vector<VoiceCommandPhrase>& v);
HotKeyBinding voice_capture_hot_key(const KeyValueStore& s);
void set_voice_capture_hot_key(KeyValueStore& s, const HotKeyBinding& v);
std::optional<HotKeyBinding> voice_rectangle_hot_key(const KeyValueStore& s);
void set_voice_rectangle_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
breaks::BreakConfiguration break_reminders(const KeyValueStore& s);
bool set_break_reminders(KeyValueStore& s, const breaks::BreakConfiguration& v);
std::optional<std::int64_t> break_reminders_paused_until(const KeyValueStore& s);
void set_break_reminders_paused_until(KeyValueStore& s, std::optional<std::int64_t> v);

std::optional<HotKeyBinding> capture_region_hot_key(const KeyValueStore& s);
void set_capture_region_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> capture_window_hot_key(const KeyValueStore& s);
void set_capture_window_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> capture_full_screen_hot_key(const KeyValueStore& s);
void set_capture_full_screen_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> capture_text_hot_key(const KeyValueStore& s);
void set_capture_text_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> pick_color_hot_key(const KeyValueStore& s);
void set_pick_color_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> stop_video_hot_key(const KeyValueStore& s);
void set_stop_video_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> open_library_hot_key(const KeyValueStore& s);
void set_open_library_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> open_editor_hot_key(const KeyValueStore& s);
void set_open_editor_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::optional<HotKeyBinding> open_settings_hot_key(const KeyValueStore& s);
void set_open_settings_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);

bool clipboard_history_enabled(const KeyValueStore& s);
void set_clipboard_history_enabled(KeyValueStore& s, bool v);
std::optional<HotKeyBinding> clipboard_history_hot_key(const KeyValueStore& s);
void set_clipboard_history_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v);
std::int64_t clipboard_history_retention_days(const KeyValueStore& s);
void set_clipboard_history_retention_days(KeyValueStore& s, std::int64_t v);
bool clipboard_history_keep_forever(const KeyValueStore& s);
void set_clipboard_history_keep_forever(KeyValueStore& s, bool v);
std::int64_t clipboard_history_max_entries(const KeyValueStore& s);
void set_clipboard_history_max_entries(KeyValueStore& s, std::int64_t v);
std::int64_t clipboard_history_max_storage_mb(const KeyValueStore& s);
void set_clipboard_history_max_storage_mb(KeyValueStore& s, std::int64_t v);
bool clipboard_history_record_secrets(const KeyValueStore& s);
void set_clipboard_history_record_secrets(KeyValueStore& s, bool v);
bool clipboard_history_show_in_library(const KeyValueStore& s);
void set_clipboard_history_show_in_library(KeyValueStore& s, bool v);
std::int64_t clipboard_history_secret_lifetime_minutes(const KeyValueStore& s);
void set_clipboard_history_secret_lifetime_minutes(KeyValueStore& s, std::int64_t v);
std::vector<std::string> clipboard_history_excluded_apps(const KeyValueStore& s);
void set_clipboard_history_excluded_apps(KeyValueStore& s, const std::vector<std::string>& v);
std::vector<std::string> clipboard_history_sensitive_apps(const KeyValueStore& s);
void set_clipboard_history_sensitive_apps(KeyValueStore& s, const std::vector<std::string>& v);

}  // namespace quorbit::core::settings
