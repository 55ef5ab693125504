// Reading and writing the settings snapshot; see snapshot.h.
#include "core/settings/snapshot.h"

#include "core/dock_icon/dock_icon.h"
#include "core/highlight/highlight.h"
#include "core/settings/custom_phrases.h"

namespace quorbit::core::settings {
namespace {

// A cleared or unset shortcut becomes null, so the caller can assign the result without testing
// the binding first.
json::Value binding_value(const Binding& b) { return b ? b->to_page() : json::Value(nullptr); }

// An absent text is written as null and not as "", which keeps the two apart for whoever reads the
// JSON.
json::Value optional_text(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// Keeps order and duplicates. An empty list gives [], never null.
json::Value texts(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& t : v) a.push_back(t);
  return a;
}

// A chord is (key, mask) with a modifier key folded into the mask, so that Control
// held with Fn is the same chord whichever of the two is "the key".
struct Chord {
  // Empty when the pressed key is itself a modifier. A number such as 0 could not mark that case,
  // because chord_of passes 0 through as an ordinary key code.
  std::optional<std::uint32_t> key;
  std::uint32_t mask = 0;
  friend bool operator==(const Chord&, const Chord&) = default;
};

// Each modifier has its key codes mapped to one mask bit, so left and right variants compare
// equal. Example: key 59 with kFn held and key 63 with kControl held both give {nullopt, kControl
// | kFn}, though the two bindings differ field by field.
Chord chord_of(const HotKeyBinding& b) {
  std::uint32_t bit = 0;
  switch (b.key_code) {
    case 54:
    case 55:
      bit = kCommand;
      break;
    case 56:
    case 60:
      bit = kShift;
      break;
    case 58:
    case 61:
      bit = kOption;
      break;
    case 59:
    case 62:
      bit = kControl;
      break;
    case 63:
      bit = kFn;
      break;
    default:
      // An ordinary key keeps its code and exact mask, so the same key with one more modifier is a
      // different chord.
      return {b.key_code, b.modifiers};
  }
  // The OR makes a repeated modifier harmless: key 56 gives the same chord whether or not kShift
  // is already in its modifiers.
  return {std::nullopt, b.modifiers | bit};
}

}  // namespace

// Builds the whole snapshot without writing to the store. Settings with a typed getter take their
// defaults and clamping from it; the desktop program's own keys have none, so their checks and
// defaults sit here. The two yielded flags must come last, since they compare fields filled
// earlier.
Settings Settings::read(const KeyValueStore& s) {
  Settings out;
  out.show_in_dock = s.get_bool(key::showInDock).value_or(true);
  auto highlight = s.get_string(key::highlightColor);
  // The null test comes first, so is_valid only sees a string that was really stored. Absent and
  // invalid values both read as "system".
  out.highlight_color = highlight && highlight::is_valid(*highlight) ? *highlight : "system";
  auto icon = s.get_string(key::dockIcon);
  out.dock_icon = icon && dock_icon::is_valid(*icon) ? *icon : "default";
  // The settings:: prefix is needed here and below: inside this class the bare name finds the data
  // member, not the getter function.
  out.vision_model = settings::vision_model(s);
  auto speech = s.get_string(key::speechModel);
  // Just these two names are accepted. Another stored name reads as "whisper-base.en" and stays in
  // the store unchanged.
  out.speech_model = speech && (*speech == "cohere-q4" || *speech == "whisper-base.en") ? *speech : "whisper-base.en";
  out.voice_command_phrases = settings::voice_command_phrases(s);
  // A truthy result drops the whole list, not just the offending phrase.
  if (validate_custom_phrases(out.voice_command_phrases)) out.voice_command_phrases.clear();
  out.vision_reasoning_effort = settings::vision_reasoning_effort(s);
  out.use_local_grounding = settings::use_local_grounding(s);
  out.auto_copy_captures = settings::auto_copy_captures(s);
  out.save_captures_to_folder = settings::save_captures_to_folder(s);
  out.show_quick_preview_after_capture = settings::show_quick_preview_after_capture(s);
  out.copy_colors_as = settings::copy_colors_as(s);
  out.card_auto_close_seconds = settings::card_auto_close_seconds(s);
  out.hide_windows_during_capture = settings::hide_windows_during_capture(s);
  out.play_feedback = settings::play_feedback(s);
  out.preview_display_id = settings::preview_display_id(s);
  out.dictation_microphone_id = settings::dictation_microphone_id(s);
  out.screenshot_save_directory = settings::screenshot_save_directory(s);
  out.capture_region_hot_key = settings::capture_region_hot_key(s);
  out.capture_window_hot_key = settings::capture_window_hot_key(s);
  out.stop_video_hot_key = settings::stop_video_hot_key(s);
  out.capture_full_screen_hot_key = settings::capture_full_screen_hot_key(s);
  out.capture_text_hot_key = settings::capture_text_hot_key(s);
  out.pick_color_hot_key = settings::pick_color_hot_key(s);
  out.voice_capture_hot_key = settings::voice_capture_hot_key(s);
  out.voice_rectangle_hot_key = settings::voice_rectangle_hot_key(s);
  out.open_library_hot_key = settings::open_library_hot_key(s);
  out.open_editor_hot_key = settings::open_editor_hot_key(s);
  out.open_settings_hot_key = settings::open_settings_hot_key(s);
  out.clipboard_history_enabled = settings::clipboard_history_enabled(s);
  out.clipboard_history_hot_key = settings::clipboard_history_hot_key(s);
  out.clipboard_history_retention_days = settings::clipboard_history_retention_days(s);
  out.clipboard_history_keep_forever = settings::clipboard_history_keep_forever(s);
  out.clipboard_history_max_entries = settings::clipboard_history_max_entries(s);
  out.clipboard_history_max_storage_mb = settings::clipboard_history_max_storage_mb(s);
  out.clipboard_history_record_secrets = settings::clipboard_history_record_secrets(s);
  out.clipboard_history_show_in_library = settings::clipboard_history_show_in_library(s);
  out.clipboard_history_secret_lifetime_minutes = settings::clipboard_history_secret_lifetime_minutes(s);
  out.clipboard_history_excluded_apps = settings::clipboard_history_excluded_apps(s);
  out.clipboard_history_sensitive_apps = settings::clipboard_history_sensitive_apps(s);
  out.dictation_enabled = settings::dictation_enabled(s);
  out.dictation_hot_key = settings::dictation_hot_key(s);
  out.command_mode_hot_key = settings::command_mode_hot_key(s);
  out.dictation_smart_polish = settings::dictation_smart_polish(s);
  out.dictation_app_aware_formatting = settings::dictation_app_aware_formatting(s);
  out.dictation_command_mode = settings::dictation_command_mode(s);
  out.lower_volume_while_speaking = settings::lower_volume_while_speaking(s);
  out.break_reminders = settings::break_reminders(s);
  out.dictation_vocabulary = settings::dictation_vocabulary(s);
  out.dictation_replacements = settings::dictation_replacements(s);
  // Only a default binding can yield; one the user stored keeps its chord even if another action
  // uses it too. The call goes through out because it tests the shortcuts just read into it,
  // including clipboard_history_enabled.
  out.dictation_hot_key_yielded = dictation_hot_key_is_default(s) && out.chord_is_taken(out.dictation_hot_key);
  out.command_mode_hot_key_yielded = command_mode_hot_key_is_default(s) && out.chord_is_taken(out.command_mode_hot_key);
  return out;
}

json::Value Settings::to_json() const {
  json::Value v = json::Value::object();
  // read() does not assign this field, so the value written is whatever the object holds at the
  // time of the call.
  v["launch_at_login"] = launch_at_login;
  v["show_in_dock"] = show_in_dock;
  v["highlight_color"] = highlight_color;
  v["dock_icon"] = dock_icon;
  v["vision_model"] = vision_model;
  v["speech_model"] = speech_model;
  json::Value phrases = json::Value::array();
  for (const auto& p : voice_command_phrases) phrases.push_back(to_value(p));
  v["voice_command_phrases"] = std::move(phrases);
  v["vision_reasoning_effort"] = vision_reasoning_effort;
  v["use_local_grounding"] = use_local_grounding;
  v["auto_copy_captures"] = auto_copy_captures;
  v["save_captures_to_folder"] = save_captures_to_folder;
  v["show_quick_preview_after_capture"] = show_quick_preview_after_capture;
  v["copy_colors_as"] = copy_colors_as;
  v["card_auto_close_seconds"] = card_auto_close_seconds;
  v["hide_windows_during_capture"] = hide_windows_during_capture;
  v["play_feedback"] = play_feedback;
  v["preview_display_id"] = optional_text(preview_display_id);
  v["dictation_microphone_id"] = optional_text(dictation_microphone_id);
  v["screenshot_save_directory"] = optional_text(screenshot_save_directory);
  v["capture_region_hot_key"] = binding_value(capture_region_hot_key);
  v["capture_window_hot_key"] = binding_value(capture_window_hot_key);
  v["stop_video_hot_key"] = binding_value(stop_video_hot_key);
  v["capture_full_screen_hot_key"] = binding_value(capture_full_screen_hot_key);
  v["capture_text_hot_key"] = binding_value(capture_text_hot_key);
  v["pick_color_hot_key"] = binding_value(pick_color_hot_key);
  // This binding is not optional, so it needs no null case and is converted directly.
  v["voice_capture_hot_key"] = voice_capture_hot_key.to_page();
  v["voice_rectangle_hot_key"] = binding_value(voice_rectangle_hot_key);
  v["open_library_hot_key"] = binding_value(open_library_hot_key);
  v["open_editor_hot_key"] = binding_value(open_editor_hot_key);
  v["open_settings_hot_key"] = binding_value(open_settings_hot_key);
  v["clipboard_history_enabled"] = clipboard_history_enabled;
  v["clipboard_history_hot_key"] = binding_value(clipboard_history_hot_key);
  v["clipboard_history_retention_days"] = clipboard_history_retention_days;
  v["clipboard_history_keep_forever"] = clipboard_history_keep_forever;
  v["clipboard_history_max_entries"] = clipboard_history_max_entries;
  v["clipboard_history_max_storage_mb"] = clipboard_history_max_storage_mb;
  v["clipboard_history_record_secrets"] = clipboard_history_record_secrets;
  v["clipboard_history_show_in_library"] = clipboard_history_show_in_library;
  v["clipboard_history_secret_lifetime_minutes"] = clipboard_history_secret_lifetime_minutes;
  v["clipboard_history_excluded_apps"] = texts(clipboard_history_excluded_apps);
  v["clipboard_history_sensitive_apps"] = texts(clipboard_history_sensitive_apps);
  v["dictation_enabled"] = dictation_enabled;
  // A yielded binding is still written in full, and neither yielded flag appears in the JSON.
  v["dictation_hot_key"] = binding_value(dictation_hot_key);
  v["command_mode_hot_key"] = binding_value(command_mode_hot_key);
  v["dictation_smart_polish"] = dictation_smart_polish;
  v["dictation_app_aware_formatting"] = dictation_app_aware_formatting;
  v["dictation_command_mode"] = dictation_command_mode;
  v["lower_volume_while_speaking"] = lower_volume_while_speaking;
  v["break_reminders"] = break_reminders.to_value();
  v["dictation_vocabulary"] = texts(dictation_vocabulary);
  json::Value rules = json::Value::array();
  for (const auto& r : dictation_replacements) rules.push_back(dictation::to_value(r));
  v["dictation_replacements"] = std::move(rules);
  return v;
}

// Tests the candidate against the other actions' shortcuts. The dictation and command mode
// bindings are left out, so a candidate taken from either never matches itself, and the two are
// not checked against each other.
bool Settings::chord_is_taken(const Binding& candidate) const {
  // No binding means no chord to collide with. The test also guards the dereference below.
  if (!candidate) return false;
  const Chord chord = chord_of(*candidate);
  if (chord_of(voice_capture_hot_key) == chord) return true;
  // Pointers avoid copying the bindings. A new shortcut field has to be added to this list, or the
  // default dictation chords will not yield to it.
  for (const Binding* b : {&voice_rectangle_hot_key, &capture_region_hot_key, &capture_window_hot_key,
                           &stop_video_hot_key, &capture_full_screen_hot_key, &capture_text_hot_key,
                           &pick_color_hot_key, &open_library_hot_key, &open_editor_hot_key, &open_settings_hot_key}) {
    if (*b && chord_of(**b) == chord) return true;
  }
  // The clipboard shortcut counts only while clipboard history is on; switching it off frees its
  // chord for dictation at the next read().
  return clipboard_history_enabled && clipboard_history_hot_key && chord_of(*clipboard_history_hot_key) == chord;
}

// Lists the default chords that gave way, dictation before command mode. It relies on the flags
// set by read(), so changing a binding afterwards does not update the result.
std::vector<std::pair<Settings::ChordAction, HotKeyBinding>> Settings::yielded_dictation_chords() const {
  std::vector<std::pair<ChordAction, HotKeyBinding>> out;
  // read() sets the flags even when dictation is off, so this check is what keeps the list empty
  // then.
  if (!dictation_enabled) return out;
  // The flag and the binding are separate fields, so the binding is tested again before it is
  // dereferenced.
  if (dictation_hot_key_yielded && dictation_hot_key) out.emplace_back(ChordAction::Dictate, *dictation_hot_key);
  // Command mode has its own switch on top of dictation_enabled. With it off, a yielded command
  // chord is not reported, while a yielded dictation chord still is.
  if (dictation_command_mode && command_mode_hot_key_yielded && command_mode_hot_key) {
    out.emplace_back(ChordAction::CommandMode, *command_mode_hot_key);
  }
  return out;
}

}  // namespace quorbit::core::settings
