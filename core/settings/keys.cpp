// Typed settings over a KeyValueStore; the key table is in keys.h.
#include "core/settings/keys.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/settings/text.h"

namespace quorbit::core::settings {
namespace {

// A value of another type counts as missing, so the stored string "true" gives the fallback as
// well.
bool flag(const KeyValueStore& s, std::string_view k, bool fallback) { return s.get_bool(k).value_or(fallback); }

// Reads the structured settings, which are JSON text held as bytes inside the store. A missing
// key, a value that isn't byte data and text that doesn't parse all give nullopt, so callers can't
// tell these cases apart.
std::optional<json::Value> data_json(const KeyValueStore& s, std::string_view k) {
  auto bytes = s.get_data(k);
  if (!bytes) return std::nullopt;
  auto v = json::parse(*bytes);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Counterpart of data_json. The value is encoded twice: a list holding "a" becomes the text ["a"],
// which JsonStore then writes as the numbers 91, 34, 97, 34, 93.
void store_json(KeyValueStore& s, std::string_view k, const json::Value& v) { s.set_data(k, json::to_compact(v)); }

// One element that isn't a string rejects the whole list, so a damaged list is never read in part.
// An empty array is a valid, empty list.
std::optional<std::vector<std::string>> strings_from(const json::Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

json::Value strings_to(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& e : v) a.push_back(e);
  return a;
}

// Fixes all three arguments to 64 bits. std::clamp needs one common type and wouldn't accept a
// 64-bit value with plain int limits.
std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

// The match is exact, so a name in another letter case or with spaces around it isn't found.
template <std::size_t N>
bool one_of(std::string_view v, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), v) != names.end();
}

// A blank text reads as absent.
std::optional<std::string> identifier(const KeyValueStore& s, std::string_view k) {
  // Trimming serves only the blank test; the text is returned with its surrounding spaces as
  // stored.
  auto v = s.get_string(k);
  if (!v || text::trim(*v).empty()) return std::nullopt;
  return v;
}

// Absent and blank both remove the key, so what identifier would read as absent isn't written in
// the first place.
void set_identifier(KeyValueStore& s, std::string_view k, const std::optional<std::string>& v) {
  if (!v || text::trim(*v).empty()) {
    s.remove(k);
  } else {
    s.set_string(k, *v);
  }
}

// The binding keys in the order reset_hot_keys removes them.
constexpr std::array<std::string_view, 14> kBindingKeys = {
    key::ClipboardHistoryHotKey, key::VoiceCaptureHotKey,  key::VoiceRectangleHotKey, key::OpenLibraryHotKey,
    key::OpenEditorHotKey,       key::OpenSettingsHotKey,  key::DictationHotKey,      key::CommandModeHotKey,
    key::CaptureRegionHotKey,    key::CaptureWindowHotKey, key::StopVideoHotKey,      key::CaptureFullScreenHotKey,
    key::CaptureTextHotKey,      key::PickColorHotKey};

// Reads stored binding data: nullopt = unreadable; a value holding nullopt = null.
std::optional<std::optional<HotKeyBinding>> stored_binding(const KeyValueStore& s, std::string_view k) {
  // The two levels carry three states: the outer nullopt sends callers to their default, the inner
  // nullopt says that a shortcut was stored as none, and otherwise the binding is there. Merging
  // the levels would make a cleared shortcut turn back into its default.
  auto bytes = s.get_data(k);
  if (!bytes) return std::nullopt;
  auto v = json::parse(*bytes);
  if (!v) return std::nullopt;
  // This test must come before from_json, which refuses null and would make a cleared shortcut
  // look unreadable.
  if (v->is_null()) return std::optional<HotKeyBinding>{};
  auto b = HotKeyBinding::from_json(*bytes);
  if (!b) return std::nullopt;
  return std::optional<HotKeyBinding>{std::move(*b)};
}

}  // namespace

// ---- phrases -------------------------------------------------------------------------------

json::Value to_value(const VoiceCommandPhrase& p) {
  json::Value v = json::Value::object();
  v["phrase"] = p.phrase;
  v["action"] = p.action;
  return v;
}

// Each entry may be an object or a two-element array [phrase, action], and both forms can occur in
// one list. The first entry that can't be read rejects the whole list. Lengths and action names
// aren't checked here but in phrases_are_valid.
std::optional<std::vector<VoiceCommandPhrase>> phrases_from_value(const json::Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<VoiceCommandPhrase> out;
  out.reserve(value.size());
  for (const auto& e : value) {
    VoiceCommandPhrase p;
    if (e.is_array()) {
      // The size is tested first so that both index reads are within the array.
      if (e.size() != 2 || !e[0].is_string() || !e[1].is_string()) return std::nullopt;
      p = {e[0].get<std::string>(), e[1].get<std::string>()};
    } else if (!json::Fields("struct VoiceCommandPhrase")
                    .required("phrase", p.phrase)
                    .required("action", p.action)
                    .read(e)) {
      return std::nullopt;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The limit of 120 counts bytes, not characters, so 60 two-byte letters just fit. An empty list is
// valid, and repeated phrases aren't refused.
bool phrases_are_valid(const std::vector<VoiceCommandPhrase>& phrases) {
  if (phrases.size() > 64) return false;
  return std::all_of(phrases.begin(), phrases.end(), [](const VoiceCommandPhrase& p) {
    return !text::trim(p.phrase).empty() && p.phrase.size() <= 120 && one_of(p.action, kPhraseActions);
  });
}

// ---- bindings ------------------------------------------------------------------------------

// X11 never reports the Fn key, so the voice shortcut defaults to Control+Alt+Space and
// dictation and command mode have no default chord (the pages' defaults are the same).
HotKeyBinding default_voice_capture_binding() { return HotKeyBinding::make(49, kControl | kOption, "Space"); }
// The mask is 0x800 | 0x100 = 0x900, or 2304 in the stored decimal form.
HotKeyBinding default_clipboard_history_binding() { return HotKeyBinding::make(9, kOption | kCommand, "V"); }

// Only a missing or unreadable value takes the fallback. A stored null returns nullopt, so a
// shortcut that was cleared stays cleared. The binding isn't tested with is_acceptable.
std::optional<HotKeyBinding> default_binding(const KeyValueStore& s, std::string_view k,
                                             const HotKeyBinding& fallback) {
  auto stored = stored_binding(s, k);
  if (!stored) return fallback;
  return *stored;
}

// Here missing, unreadable and stored null all come out as nullopt; is_default_binding is the way
// to tell a stored null from the others.
std::optional<HotKeyBinding> optional_binding(const KeyValueStore& s, std::string_view k) {
  auto stored = stored_binding(s, k);
  if (!stored) return std::nullopt;
  return *stored;
}

// Asks only whether a readable value is stored, not what it holds. A stored null is therefore not
// the default, and neither is a stored binding equal to the default, while an unreadable value
// counts as default.
bool is_default_binding(const KeyValueStore& s, std::string_view k) { return !stored_binding(s, k).has_value(); }

// No binding is written as the text null instead of removing the key. Removal would mean "use the
// default", which is what reset_hot_keys does.
void store_binding(KeyValueStore& s, std::string_view k, const std::optional<HotKeyBinding>& b) {
  s.set_data(k, b ? b->to_json() : std::string("null"));
}

// Removes the keys instead of writing the defaults, so later reads take whatever defaults the
// getters supply. A new shortcut must be added to kBindingKeys, or the reset passes it by.
void reset_hot_keys(KeyValueStore& s) {
  for (auto k : kBindingKeys) s.remove(k);
}

// ---- other operations ----------------------------------------------------------------------

std::string resolved_vision_model(const std::optional<std::string>& t) {
  if (t && (*t == kDefaultVisionModel || *t == kAppleIntelligence)) return *t;
  return std::string(kDefaultVisionModel);
}

// Trims and lowercases each id, then keeps the first of equal ones in input order: " Org.App "
// followed by "org.app" gives the single entry "org.app". Ids that are blank or longer than 255
// bytes are dropped without an error.
std::vector<std::string> normalized_bundle_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    std::string n = text::to_lower(text::trim(id));
    // The insert stands last because it has an effect: only ids that passed the other tests are
    // recorded as seen. It stores a copy, so n can still be moved into the result.
    if (n.empty() || n.size() > 255 || !seen.insert(n).second) continue;
    out.push_back(std::move(n));
  }
  // The cut to 256 comes after filtering, so blanks and duplicates don't use up places.
  if (out.size() > 256) out.resize(256);
  return out;
}

// Changes the store in place and returns a note for each removed key or replaced model; a change
// of the version number alone gives no note. A missing version, or one that isn't an integer, is
// treated like the oldest.
std::vector<std::string> migrate_if_needed(KeyValueStore& s) {
  std::vector<std::string> notes;
  const auto v = s.get_int(key::SettingsSchemaVersion);
  std::int64_t target = kSchemaVersion;
  if (v && *v >= 3) {
    // Versions 3 and 4 need no key removed and move to kSchemaVersion. A version of 5 or more is
    // kept as it is, so a higher number in the file isn't lowered.
    target = *v >= 5 ? *v : kSchemaVersion;
  } else {
    // Removed only for a missing version or one up to 1; at version 2 the key stays. The key of
    // the next step goes for every version below 3.
    if ((!v || *v <= 1) && s.contains(key::UseOnDeviceTranscription)) {
      s.remove(key::UseOnDeviceTranscription);
      notes.emplace_back("removed UseOnDeviceTranscription");
    }
    if (s.contains(key::ShowVoiceCaptureDetails)) {
      s.remove(key::ShowVoiceCaptureDetails);
      notes.emplace_back("removed ShowVoiceCaptureDetails");
    }
  }
  // Runs whatever the version is. A missing model stays missing, since the reader supplies the
  // default anyway. A value that isn't a string is replaced too and appears in the note as
  // "invalid".
  if (s.contains(key::VisionModel)) {
    auto model = s.get_string(key::VisionModel);
    if (!model || (*model != kDefaultVisionModel && *model != kAppleIntelligence)) {
      s.set_string(key::VisionModel, kDefaultVisionModel);
      notes.push_back(fmt::format("model {} \u2192 {}", model ? *model : std::string("invalid"), kDefaultVisionModel));
    }
  }
  // Writes only when the number differs, so a store already at its target isn't touched by this
  // step. A missing version compares unequal to any number and is therefore written.
  if (s.get_int(key::SettingsSchemaVersion) != target) s.set_int(key::SettingsSchemaVersion, target);
  return notes;
}

// ---- capture, models and feedback ----------------------------------------------------------

std::string vision_model(const KeyValueStore& s) { return resolved_vision_model(s.get_string(key::VisionModel)); }
// Stores the name without checking it. The getter resolves names it doesn't know to the default,
// so such a name stays in the store but isn't returned.
void set_vision_model(KeyValueStore& s, std::string_view v) { s.set_string(key::VisionModel, v); }

// A missing, mistyped or unknown effort reads as "low"; the stored value isn't corrected.
std::string vision_reasoning_effort(const KeyValueStore& s) {
  auto v = s.get_string(key::VisionReasoningEffort);
  return v && one_of(*v, kReasoningEfforts) ? *v : std::string("low");
}
// False means that the name is unknown and the earlier value is still in place.
bool set_vision_reasoning_effort(KeyValueStore& s, std::string_view v) {
  if (!one_of(v, kReasoningEfforts)) return false;
  s.set_string(key::VisionReasoningEffort, v);
  return true;
}

// For this and the other switches, the fallback in the getter is the only place where the default
// lives: nothing is written until a setter runs, so changing a fallback changes the setting for
// each store without the key.
bool use_local_grounding(const KeyValueStore& s) { return flag(s, key::UseLocalGrounding, true); }
void set_use_local_grounding(KeyValueStore& s, bool v) { s.set_bool(key::UseLocalGrounding, v); }
bool auto_copy_captures(const KeyValueStore& s) { return flag(s, key::AutoCopyCaptures, false); }
void set_auto_copy_captures(KeyValueStore& s, bool v) { s.set_bool(key::AutoCopyCaptures, v); }
bool save_captures_to_folder(const KeyValueStore& s) { return flag(s, key::SaveCapturesToFolder, false); }
void set_save_captures_to_folder(KeyValueStore& s, bool v) { s.set_bool(key::SaveCapturesToFolder, v); }
bool show_quick_preview_after_capture(const KeyValueStore& s) {
  return flag(s, key::ShowQuickPreviewAfterCapture, true);
}
void set_show_quick_preview_after_capture(KeyValueStore& s, bool v) {
  s.set_bool(key::ShowQuickPreviewAfterCapture, v);
}

// The list of names here and in the setter must stay the same, or an accepted value would read
// back as "hex".
std::string copy_colors_as(const KeyValueStore& s) {
  auto v = s.get_string(key::CopyColorsAs);
  return v && (*v == "hex" || *v == "rgb") ? *v : std::string("hex");
}
bool set_copy_colors_as(KeyValueStore& s, std::string_view v) {
  if (v != "hex" && v != "rgb") return false;
  s.set_string(key::CopyColorsAs, v);
  return true;
}

// A delay that isn't in kCardCloseDelays reads as 0; it isn't moved to the nearest listed one.
std::int64_t card_auto_close_seconds(const KeyValueStore& s) {
  auto v = s.get_int(key::CardAutoCloseSeconds);
  return v && std::find(kCardCloseDelays.begin(), kCardCloseDelays.end(), *v) != kCardCloseDelays.end() ? *v : 0;
}
// Refuses an unlisted delay and leaves the store unchanged, unlike the clipboard limits further
// down, which are clamped.
bool set_card_auto_close_seconds(KeyValueStore& s, std::int64_t v) {
  if (std::find(kCardCloseDelays.begin(), kCardCloseDelays.end(), v) == kCardCloseDelays.end()) return false;
  s.set_int(key::CardAutoCloseSeconds, v);
  return true;
}

bool hide_windows_during_capture(const KeyValueStore& s) { return flag(s, key::HideWindowsDuringCapture, true); }
void set_hide_windows_during_capture(KeyValueStore& s, bool v) { s.set_bool(key::HideWindowsDuringCapture, v); }
bool play_feedback(const KeyValueStore& s) { return flag(s, key::PlayFeedback, true); }
void set_play_feedback(KeyValueStore& s, bool v) { s.set_bool(key::PlayFeedback, v); }

// A blank id reads as absent, so callers needn't test for empty text.
std::optional<std::string> preview_display_id(const KeyValueStore& s) { return identifier(s, key::PreviewDisplayID); }
void set_preview_display_id(KeyValueStore& s, const std::optional<std::string>& v) {
  set_identifier(s, key::PreviewDisplayID, v);
}

// Only an empty path counts as absent. Unlike the identifiers, a path made of spaces is kept,
// because spaces are legal in a directory name.
std::optional<std::string> screenshot_save_directory(const KeyValueStore& s) {
  auto v = s.get_string(key::ScreenshotSaveDirectory);
  if (!v || v->empty()) return std::nullopt;
  return v;
}
void set_screenshot_save_directory(KeyValueStore& s, const std::optional<std::string>& v) {
  if (!v || v->empty()) {
    s.remove(key::ScreenshotSaveDirectory);
  } else {
    s.set_string(key::ScreenshotSaveDirectory, *v);
  }
}

// ---- dictation, voice and breaks -----------------------------------------------------------

bool dictation_enabled(const KeyValueStore& s) { return flag(s, key::DictationEnabled, true); }
void set_dictation_enabled(KeyValueStore& s, bool v) { s.set_bool(key::DictationEnabled, v); }

// Nullopt covers both never set and cleared. Callers that must know which one it is use
// dictation_hot_key_is_default.
std::optional<HotKeyBinding> dictation_hot_key(const KeyValueStore& s) {
  return optional_binding(s, key::DictationHotKey);
}
void set_dictation_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v) {
  store_binding(s, key::DictationHotKey, v);
}
bool dictation_hot_key_is_default(const KeyValueStore& s) { return is_default_binding(s, key::DictationHotKey); }

std::optional<HotKeyBinding> command_mode_hot_key(const KeyValueStore& s) {
  return optional_binding(s, key::CommandModeHotKey);
}
void set_command_mode_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v) {
  store_binding(s, key::CommandModeHotKey, v);
}
bool command_mode_hot_key_is_default(const KeyValueStore& s) { return is_default_binding(s, key::CommandModeHotKey); }

bool dictation_command_mode(const KeyValueStore& s) { return flag(s, key::DictationCommandMode, true); }
void set_dictation_command_mode(KeyValueStore& s, bool v) { s.set_bool(key::DictationCommandMode, v); }
bool dictation_smart_polish(const KeyValueStore& s) { return flag(s, key::DictationSmartPolish, false); }
void set_dictation_smart_polish(KeyValueStore& s, bool v) { s.set_bool(key::DictationSmartPolish, v); }
bool dictation_app_aware_formatting(const KeyValueStore& s) { return flag(s, key::DictationAppAwareFormatting, true); }
void set_dictation_app_aware_formatting(KeyValueStore& s, bool v) { s.set_bool(key::DictationAppAwareFormatting, v); }

std::optional<std::string> dictation_microphone_id(const KeyValueStore& s) {
  return identifier(s, key::DictationMicrophoneID);
}
void set_dictation_microphone_id(KeyValueStore& s, const std::optional<std::string>& v) {
  set_identifier(s, key::DictationMicrophoneID, v);
}

// The list passes through the canonical form on reading too, because stored data need not have
// come from the setter. A failure at any step gives an empty list, not an error.
std::vector<std::string> dictation_vocabulary(const KeyValueStore& s) {
  auto v = data_json(s, key::DictationVocabulary);
  if (!v) return {};
  auto list = strings_from(*v);
  if (!list) return {};
  return dictation::canonical_vocabulary(*list).value_or(std::vector<std::string>{});
}
// Stores the canonical list, not the argument, so callers that show the result should read it
// back. On false nothing has been written.
bool set_dictation_vocabulary(KeyValueStore& s, const std::vector<std::string>& v) {
  auto canonical = dictation::canonical_vocabulary(v);
  if (!canonical) return false;
  store_json(s, key::DictationVocabulary, strings_to(*canonical));
  return true;
}

// Works like the vocabulary: bytes to JSON, JSON to rules, rules to canonical form, with an empty
// list if any of the three fails.
std::vector<dictation::ReplacementRule> dictation_replacements(const KeyValueStore& s) {
  auto v = data_json(s, key::DictationReplacements);
  if (!v) return {};
  auto rules = dictation::rules_from_value(*v);
  if (!rules) return {};
  return dictation::canonical_replacements(*rules).value_or(std::vector<dictation::ReplacementRule>{});
}
// The rules are made canonical before anything is written, so a refused list leaves the earlier
// rules in place.
bool set_dictation_replacements(KeyValueStore& s, const std::vector<dictation::ReplacementRule>& v) {
  auto canonical = dictation::canonical_replacements(v);
  if (!canonical) return false;
  json::Value a = json::Value::array();
  for (const auto& r : *canonical) a.push_back(dictation::to_value(r));
  store_json(s, key::DictationReplacements, a);
  return true;
}

bool lower_volume_while_speaking(const KeyValueStore& s) { return flag(s, key::LowerVolumeWhileSpeaking, false); }
void set_lower_volume_while_speaking(KeyValueStore& s, bool v) { s.set_bool(key::LowerVolumeWhileSpeaking, v); }

// Shape and limits are both checked, and one bad phrase empties the whole result: with 64 good
// phrases and one unknown action, none is returned.
std::vector<VoiceCommandPhrase> voice_command_phrases(const KeyValueStore& s) {
  auto v = data_json(s, key::VoiceCommandPhrases);
  if (!v) return {};
  auto list = phrases_from_value(*v);
  if (!list || !phrases_are_valid(*list)) return {};
  return std::move(*list);
}
// The phrases are stored exactly as given, without trimming. An empty list is valid and is stored
// as an empty array, not by removing the key.
bool set_voice_command_phrases(KeyValueStore& s, const std::vector<VoiceCommandPhrase>& v) {
  if (!phrases_are_valid(v)) return false;
  json::Value a = json::Value::array();
  for (const auto& p : v) a.push_back(to_value(p));
  store_json(s, key::VoiceCommandPhrases, a);
  return true;
}

HotKeyBinding voice_capture_hot_key(const KeyValueStore& s) {
  // The tests must run in this order, since each dereference relies on the one before it. A stored
  // null also reads as the default, because the return type has no way to say "none".
  auto stored = stored_binding(s, key::VoiceCaptureHotKey);
  // A stored voice shortcut that needs Fn (from another computer) reads as the default,
  // so that pages, tray and grab agree; the file keeps what it holds.
  if (stored && *stored && (*stored)->is_acceptable() && (*stored)->key_code != kFnKey &&
      ((*stored)->modifiers & kFn) == 0)
    return **stored;
  return default_voice_capture_binding();
}
// Stores the binding as given, since the conditions are in the getter. A binding with the Fn bit
// is written but reads back as Control+Option+Space, so callers should check before storing.
void set_voice_capture_hot_key(KeyValueStore& s, const HotKeyBinding& v) {
  s.set_data(key::VoiceCaptureHotKey, v.to_json());
}

std::optional<HotKeyBinding> voice_rectangle_hot_key(const KeyValueStore& s) {
  return optional_binding(s, key::VoiceRectangleHotKey);
}
void set_voice_rectangle_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v) {
  store_binding(s, key::VoiceRectangleHotKey, v);
}

// Without stored data the result is a default-constructed configuration; with data, the outcome is
// left to from_json.
breaks::BreakConfiguration break_reminders(const KeyValueStore& s) {
  auto bytes = s.get_data(key::BreakReminders);
  if (!bytes) return {};
  return breaks::BreakConfiguration::from_json(*bytes);
}
// Validity is tested before the write, so a refused configuration doesn't replace the stored one.
bool set_break_reminders(KeyValueStore& s, const breaks::BreakConfiguration& v) {
  if (!v.is_valid()) return false;
  s.set_data(key::BreakReminders, v.to_json());
  return true;
}

// Returns the stored number without comparing it to the clock, so callers decide whether the pause
// has already ended.
std::optional<std::int64_t> break_reminders_paused_until(const KeyValueStore& s) {
  return s.get_int(key::BreakRemindersPausedUntil);
}
// No value removes the key, because the getter has no number that stands for "not paused".
void set_break_reminders_paused_until(KeyValueStore& s, std::optional<std::int64_t> v) {
  if (v) {
    s.set_int(key::BreakRemindersPausedUntil, *v);
  } else {
    s.remove(key::BreakRemindersPausedUntil);
  }
}

// ---- shortcuts without a default -----------------------------------------------------------

#define QUORBIT_OPTIONAL_BINDING(getter, stored)                                                      \
  std::optional<HotKeyBinding> getter(const KeyValueStore& s) { return optional_binding(s, stored); } \
  void set_##getter(KeyValueStore& s, const std::optional<HotKeyBinding>& v) { store_binding(s, stored, v); }

// Each line defines two functions: this one gives capture_region_hot_key and, by joining the
// tokens, set_capture_region_hot_key. A text search for a setter's name finds no definition here.
// None of these shortcuts has a default, so an unset one reads as nullopt.
QUORBIT_OPTIONAL_BINDING(capture_region_hot_key, key::CaptureRegionHotKey)
QUORBIT_OPTIONAL_BINDING(capture_window_hot_key, key::CaptureWindowHotKey)
QUORBIT_OPTIONAL_BINDING(capture_full_screen_hot_key, key::CaptureFullScreenHotKey)
QUORBIT_OPTIONAL_BINDING(capture_text_hot_key, key::CaptureTextHotKey)
QUORBIT_OPTIONAL_BINDING(pick_color_hot_key, key::PickColorHotKey)
QUORBIT_OPTIONAL_BINDING(stop_video_hot_key, key::StopVideoHotKey)
QUORBIT_OPTIONAL_BINDING(open_library_hot_key, key::OpenLibraryHotKey)
QUORBIT_OPTIONAL_BINDING(open_editor_hot_key, key::OpenEditorHotKey)
QUORBIT_OPTIONAL_BINDING(open_settings_hot_key, key::OpenSettingsHotKey)
#undef QUORBIT_OPTIONAL_BINDING

// ---- clipboard history ---------------------------------------------------------------------

bool clipboard_history_enabled(const KeyValueStore& s) { return flag(s, key::ClipboardHistoryEnabled, true); }
void set_clipboard_history_enabled(KeyValueStore& s, bool v) { s.set_bool(key::ClipboardHistoryEnabled, v); }

// Nullopt here means that the shortcut was cleared with a stored null. A missing or unreadable
// value gives Option+Command+V instead.
std::optional<HotKeyBinding> clipboard_history_hot_key(const KeyValueStore& s) {
  return default_binding(s, key::ClipboardHistoryHotKey, default_clipboard_history_binding());
}
void set_clipboard_history_hot_key(KeyValueStore& s, const std::optional<HotKeyBinding>& v) {
  store_binding(s, key::ClipboardHistoryHotKey, v);
}

// The range is applied on reading as well, since the file may hold any integer: a stored 0 reads
// as 1, 1000 reads as 365, and a missing value as 30.
std::int64_t clipboard_history_retention_days(const KeyValueStore& s) {
  return clamp(s.get_int(key::ClipboardHistoryRetentionDays).value_or(30), 1, 365);
}
// Out-of-range input is moved to the nearest limit without any signal, so the value read back can
// differ from the one passed in.
void set_clipboard_history_retention_days(KeyValueStore& s, std::int64_t v) {
  s.set_int(key::ClipboardHistoryRetentionDays, clamp(v, 1, 365));
}
// Kept apart from the day count, which it doesn't change, so switching it off brings the earlier
// retention days back into view.
bool clipboard_history_keep_forever(const KeyValueStore& s) { return flag(s, key::ClipboardHistoryKeepForever, false); }
void set_clipboard_history_keep_forever(KeyValueStore& s, bool v) { s.set_bool(key::ClipboardHistoryKeepForever, v); }
// Unlike the retention days, 0 is within the range and is returned as 0. Negative numbers become 0
// as well, so callers must handle that value.
std::int64_t clipboard_history_max_entries(const KeyValueStore& s) {
  return clamp(s.get_int(key::ClipboardHistoryMaxEntries).value_or(1000), 0, 1'000'000);
}
void set_clipboard_history_max_entries(KeyValueStore& s, std::int64_t v) {
  s.set_int(key::ClipboardHistoryMaxEntries, clamp(v, 0, 1'000'000));
}
// The same rule with other numbers: missing reads as 512, -5 as 0 and 2000000 as 1048576.
std::int64_t clipboard_history_max_storage_mb(const KeyValueStore& s) {
  return clamp(s.get_int(key::ClipboardHistoryMaxStorageMB).value_or(512), 0, 1'048'576);
}
void set_clipboard_history_max_storage_mb(KeyValueStore& s, std::int64_t v) {
  s.set_int(key::ClipboardHistoryMaxStorageMB, clamp(v, 0, 1'048'576));
}
bool clipboard_history_record_secrets(const KeyValueStore& s) {
  return flag(s, key::ClipboardHistoryRecordSecrets, true);
}
void set_clipboard_history_record_secrets(KeyValueStore& s, bool v) {
  s.set_bool(key::ClipboardHistoryRecordSecrets, v);
}
bool clipboard_history_show_in_library(const KeyValueStore& s) {
  return flag(s, key::ClipboardHistoryShowInLibrary, true);
}
void set_clipboard_history_show_in_library(KeyValueStore& s, bool v) {
  s.set_bool(key::ClipboardHistoryShowInLibrary, v);
}
// The lower limit of 1 means that a stored 0 can't give a lifetime of zero; the upper limit of
// 1440 minutes is one day.
std::int64_t clipboard_history_secret_lifetime_minutes(const KeyValueStore& s) {
  return clamp(s.get_int(key::ClipboardHistorySecretLifetimeMinutes).value_or(5), 1, 1440);
}
void set_clipboard_history_secret_lifetime_minutes(KeyValueStore& s, std::int64_t v) {
  s.set_int(key::ClipboardHistorySecretLifetimeMinutes, clamp(v, 1, 1440));
}

// Missing or unreadable data means no excluded apps. Ids are normalized on reading too, so a
// caller comparing against this list must trim and lowercase its own id first.
std::vector<std::string> clipboard_history_excluded_apps(const KeyValueStore& s) {
  auto v = data_json(s, key::ClipboardHistoryExcludedApps);
  auto list = v ? strings_from(*v) : std::nullopt;
  return list ? normalized_bundle_ids(*list) : std::vector<std::string>{};
}
void set_clipboard_history_excluded_apps(KeyValueStore& s, const std::vector<std::string>& v) {
  store_json(s, key::ClipboardHistoryExcludedApps, strings_to(normalized_bundle_ids(v)));
}
// Differs from the excluded apps in its fallback: missing or unreadable data gives the built-in
// list, while a stored empty list stays empty.
std::vector<std::string> clipboard_history_sensitive_apps(const KeyValueStore& s) {
  auto v = data_json(s, key::ClipboardHistorySensitiveApps);
  auto list = v ? strings_from(*v) : std::nullopt;
  if (!list) return {kDefaultSensitiveApps.begin(), kDefaultSensitiveApps.end()};
  return normalized_bundle_ids(*list);
}
// An empty list is written as an empty array, which keeps the built-in list from coming back on
// the next read.
void set_clipboard_history_sensitive_apps(KeyValueStore& s, const std::vector<std::string>& v) {
  store_json(s, key::ClipboardHistorySensitiveApps, strings_to(normalized_bundle_ids(v)));
}

}  // namespace quorbit::core::settings
