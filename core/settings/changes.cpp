// Setting changes and their follow-up steps; the rules are described in changes.h.
#include "core/settings/changes.h"

#include <array>
#include <map>
#include <set>

#include "core/dock_icon/dock_icon.h"
#include "core/export/save_directory.h"
#include "core/highlight/highlight.h"
#include "core/settings/custom_phrases.h"
#include "core/settings/text.h"
#include "core/shortcuts/accelerator.h"

namespace quorbit::core::settings {
namespace {

using Apply = std::expected<void, std::string>;
using Handler = std::function<Apply(KeyValueStore&, const json::Value&)>;

// Turns a page key and a JSON value into a checked write, then into the steps that make the
// running program follow it. apply_setting looks the key up in a table of handlers built once; a
// handler either refuses with a sentence or writes to the store it was given. set_setting runs
// that inside a state update, records which stored keys changed, and calls the hooks for the key
// in the order they stand in the code. The record lets a failed step be undone key by key. The
// login item bypasses the table because the platform holds its value.
constexpr std::string_view kToggle = "Expected a toggle value.";

std::unexpected<std::string> refuse(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// The 14 shortcut keys: page name and stored name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kShortcutKeys = {{
    {"capture_region_hot_key", key::CaptureRegionHotKey},
    {"capture_window_hot_key", key::CaptureWindowHotKey},
    {"stop_video_hot_key", key::StopVideoHotKey},
    {"capture_full_screen_hot_key", key::CaptureFullScreenHotKey},
    {"capture_text_hot_key", key::CaptureTextHotKey},
    {"pick_color_hot_key", key::PickColorHotKey},
    {"voice_capture_hot_key", key::VoiceCaptureHotKey},
    {"voice_rectangle_hot_key", key::VoiceRectangleHotKey},
    {"dictation_hot_key", key::DictationHotKey},
    {"command_mode_hot_key", key::CommandModeHotKey},
    {"open_library_hot_key", key::OpenLibraryHotKey},
    {"open_editor_hot_key", key::OpenEditorHotKey},
    {"open_settings_hot_key", key::OpenSettingsHotKey},
    {"clipboard_history_hot_key", key::ClipboardHistoryHotKey},
}};

// Builds a handler around a typed setter. Only a real JSON boolean passes: 0, 1 or "true" is
// refused, and the setter is not called. The function pointer is captured by value, so the handler
// depends on nothing from this call once it returns.
Handler toggle(void (*setter)(KeyValueStore&, bool)) {
  return [setter](KeyValueStore& s, const json::Value& v) -> Apply {
    if (!v.is_boolean()) return refuse(kToggle);
    setter(s, v.get<bool>());
    return {};
  };
}

// Does the same for a setting written straight to its stored key. The handler keeps only a view of
// the name, so the text behind it must live as long as the key table, which is the rest of the
// program.
Handler stored_toggle(std::string_view stored) {
  return [stored](KeyValueStore& s, const json::Value& v) -> Apply {
    if (!v.is_boolean()) return refuse(kToggle);
    s.set_bool(stored, v.get<bool>());
    return {};
  };
}

// The setter returns nothing, so this handler can refuse a value that is not an integer but cannot
// report one that is out of range. A setting that must refuse such a number needs a setter with a
// result, as card_auto_close_seconds has.
Handler integer(void (*setter)(KeyValueStore&, std::int64_t), std::string_view sentence) {
  return [setter, sentence](KeyValueStore& s, const json::Value& v) -> Apply {
    auto n = json_int(v);
    if (!n) return refuse(sentence);
    setter(s, *n);
    return {};
  };
}

// Identifiers of a display or a microphone: null removes; text must fit, not be blank
// and hold no control character.
Handler identifier(void (*setter)(KeyValueStore&, const std::optional<std::string>&), std::size_t limit,
                   std::string_view invalid, std::string_view wrong_type) {
  return [=](KeyValueStore& s, const json::Value& v) -> Apply {
    if (v.is_null()) {
      setter(s, std::nullopt);
      return {};
    }
    // Null has already returned above, so a number, list or object ends here with the wrong_type
    // sentence, while text of the wrong form gets the other one.
    if (!v.is_string()) return refuse(wrong_type);
    const auto& t = v.get_ref<const std::string&>();
    // The limit counts bytes, not characters, and a text of exactly that length passes. Trimming
    // only serves the blank test; the setter receives the text with its outer spaces, since an
    // identifier has to match exactly.
    if (t.size() > limit || text::trim(t).empty() || text::has_control(t)) return refuse(invalid);
    setter(s, t);
    return {};
  };
}

// Reads the whole list before writing, so one bad element leaves the stored list as it was. Up to
// 256 entries of up to 255 bytes each pass, and an empty list is accepted, which is how a page
// clears it.
Handler app_list(void (*setter)(KeyValueStore&, const std::vector<std::string>&)) {
  return [setter](KeyValueStore& s, const json::Value& v) -> Apply {
    if (!v.is_array()) return refuse("Provide a list of bundle identifiers.");
    std::vector<std::string> ids;
    for (const auto& e : v) {
      if (!e.is_string()) return refuse("Provide a list of bundle identifiers.");
      ids.push_back(e.get<std::string>());
    }
    if (ids.size() > 256) return refuse("Invalid application list.");
    for (const auto& id : ids) {
      if (id.size() > 255 || text::has_control(id)) return refuse("Invalid application list.");
    }
    setter(s, ids);
    return {};
  };
}

// Null means "no shortcut", and anything else must read as a binding. page_key is a view of a
// literal in kShortcutKeys, so it stays valid for the life of the table.
Handler shortcut(std::string_view page_key) {
  return [page_key](KeyValueStore& s, const json::Value& v) -> Apply {
    std::optional<HotKeyBinding> binding;
    if (!v.is_null()) {
      if (!v.is_array() && !v.is_object()) return refuse("Invalid shortcut.");
      binding = HotKeyBinding::from_page(v);
      if (!binding) return refuse("Invalid shortcut.");
    }
    // An unreadable value has already been refused, so a missing binding here can only come from
    // null. Without this test the request would appear to succeed, because set_hot_key writes
    // nothing for this key when there is no binding.
    if (!binding && page_key == "voice_capture_hot_key") {
      return refuse("The main voice capture shortcut must stay enabled.");
    }
    // A binding can be well formed and still have no accelerator. Checking before the write keeps
    // such a binding out of the store and hands the user the converter's own sentence.
    if (binding) {
      if (auto accelerator = shortcuts::accelerator(*binding); !accelerator) return refuse(accelerator.error());
    }
    set_hot_key(s, page_key, binding);
    return {};
  };
}

// The table is built on the first call; C++ runs the initialiser of a local static once even when
// several threads arrive together, and the map is only read afterwards. A new page setting needs
// an entry here, or apply_setting answers "Unknown setting.".
const std::map<std::string, Handler, std::less<>>& key_table() {
  static const std::map<std::string, Handler, std::less<>> table = [] {
    std::map<std::string, Handler, std::less<>> t;
    t["show_in_dock"] = stored_toggle(key::showInDock);
    t["highlight_color"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      if (!v.is_string() || !highlight::is_valid(v.get_ref<const std::string&>())) {
        return refuse("Choose one of the highlight colors.");
      }
      s.set_string(key::highlightColor, v.get_ref<const std::string&>());
      return {};
    };
    t["dock_icon"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      if (!v.is_string() || !dock_icon::is_valid(v.get_ref<const std::string&>())) {
        return refuse("Choose one of the taskbar icons.");
      }
      s.set_string(key::dockIcon, v.get_ref<const std::string&>());
      return {};
    };
    t["speech_model"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      // The type test comes first because get_ref below needs a string. A new model name has to be
      // added to this comparison before a page can choose it.
      if (!v.is_string() || (v != "whisper-base.en" && v != "cohere-q4")) {
        return refuse("Choose a supported speech model.");
      }
      s.set_string(key::speechModel, v.get_ref<const std::string&>());
      return {};
    };
    t["vision_model"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      if (!v.is_string() || (v != kDefaultVisionModel && v != kAppleIntelligence)) {
        return refuse("Choose Gemma or Apple Intelligence as your private, on-device thinking model.");
      }
      set_vision_model(s, v.get_ref<const std::string&>());
      return {};
    };
    t["vision_reasoning_effort"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      if (!v.is_string()) return refuse("Choose a reasoning effort.");
      (void)set_vision_reasoning_effort(s, v.get_ref<const std::string&>());  // other text: stored nothing, still fine
      return {};
    };
    t["use_local_grounding"] = toggle(set_use_local_grounding);
    t["auto_copy_captures"] = toggle(set_auto_copy_captures);
    t["save_captures_to_folder"] = toggle(set_save_captures_to_folder);
    t["show_quick_preview_after_capture"] = toggle(set_show_quick_preview_after_capture);
    t["hide_windows_during_capture"] = toggle(set_hide_windows_during_capture);
    t["play_feedback"] = toggle(set_play_feedback);
    t["copy_colors_as"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      // The setter decides which texts are allowed and reports it through its result, so the list
      // of formats is not repeated here. The type test must stay on the left, because get_ref
      // needs a string.
      if (!v.is_string() || !set_copy_colors_as(s, v.get_ref<const std::string&>())) {
        return refuse("Choose HEX or RGB.");
      }
      return {};
    };
    t["card_auto_close_seconds"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      auto n = json_int(v);
      // The order matters: n is dereferenced only once it is known to hold a number. A false
      // result from the setter means the number is not one of the offered choices, and both cases
      // give the same sentence.
      if (!n || !set_card_auto_close_seconds(s, *n)) return refuse("Choose when cards close from the list.");
      return {};
    };
    t["preview_display_id"] =
        identifier(set_preview_display_id, 256, "Invalid thumbnail display identifier.", "Choose a thumbnail display.");
    t["dictation_microphone_id"] =
        identifier(set_dictation_microphone_id, 512, "Invalid microphone identifier.", "Choose a microphone.");
    t["screenshot_save_directory"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      if (v.is_null()) {
        set_screenshot_save_directory(s, std::nullopt);
        return {};
      }
      if (!v.is_string()) return refuse("Choose a screenshot save folder.");
      const auto& path = v.get_ref<const std::string&>();
      // The empty test must come before front(), which is undefined on an empty string. A JSON
      // string can contain a zero byte, at which system calls would cut the path short, so it is
      // refused. For example, "/home/me/shots" passes and "shots" does not. Whether the folder
      // exists is not checked here.
      if (path.size() > 4096 || path.find('\0') != std::string::npos || path.empty() || path.front() != '/') {
        return refuse("The screenshot save folder must be an absolute path.");
      }
      set_screenshot_save_directory(s, path);
      return {};
    };
    t["dictation_enabled"] = toggle(set_dictation_enabled);
    t["dictation_command_mode"] = toggle(set_dictation_command_mode);
    t["dictation_smart_polish"] = toggle(set_dictation_smart_polish);
    t["dictation_app_aware_formatting"] = toggle(set_dictation_app_aware_formatting);
    t["lower_volume_while_speaking"] = toggle(set_lower_volume_while_speaking);
    t["dictation_vocabulary"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      std::vector<std::string> terms;
      if (!v.is_array()) return refuse("Provide a list of words and names.");
      for (const auto& e : v) {
        if (!e.is_string()) return refuse("Provide a list of words and names.");
        terms.push_back(e.get<std::string>());
      }
      // The canonical list is computed only for its error sentence; the setter gets the terms as
      // received. An empty list passes, which clears the vocabulary.
      if (auto canonical = dictation::canonical_vocabulary(terms); !canonical) return refuse(canonical.error());
      (void)set_dictation_vocabulary(s, terms);
      return {};
    };
    t["dictation_replacements"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      // Shape and content are refused separately: a value that is not a list of rules gets the
      // general sentence, while readable rules that clash or are too long get the exact reason
      // from canonical_replacements.
      auto rules = dictation::rules_from_value(v);
      if (!rules) return refuse("Provide the words to listen for and the text to type for each replacement.");
      if (auto canonical = dictation::canonical_replacements(*rules); !canonical) return refuse(canonical.error());
      (void)set_dictation_replacements(s, *rules);
      return {};
    };
    t["voice_command_phrases"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      auto phrases = phrases_from_value(v);
      if (!phrases) return refuse("Provide a phrase and supported action for each custom command.");
      // The wording check runs before the setter because it can say what is wrong with a phrase,
      // whereas the setter only answers yes or no.
      if (auto sentence = validate_custom_phrases(*phrases)) return refuse(*sentence);
      if (!set_voice_command_phrases(s, *phrases)) return refuse("Invalid custom voice command phrases.");
      return {};
    };
    t["break_reminders"] = [](KeyValueStore& s, const json::Value& v) -> Apply {
      // There are two stages: read_value rejects a value that is not a readable configuration,
      // then the setter rejects readable times that are not offered.
      auto configuration = breaks::BreakConfiguration::read_value(v);
      if (!configuration) return refuse("Invalid break reminder settings.");
      if (!set_break_reminders(s, *configuration)) return refuse("Choose break times from the lists.");
      return {};
    };
    t["clipboard_history_enabled"] = toggle(set_clipboard_history_enabled);
    t["clipboard_history_keep_forever"] = toggle(set_clipboard_history_keep_forever);
    t["clipboard_history_record_secrets"] = toggle(set_clipboard_history_record_secrets);
    t["clipboard_history_show_in_library"] = toggle(set_clipboard_history_show_in_library);
    t["clipboard_history_retention_days"] = integer(set_clipboard_history_retention_days, "Choose a number of days.");
    t["clipboard_history_max_entries"] =
        integer(set_clipboard_history_max_entries, "Choose a number of entries (0 for no limit).");
    t["clipboard_history_max_storage_mb"] =
        integer(set_clipboard_history_max_storage_mb, "Choose a size in megabytes (0 for no limit).");
    t["clipboard_history_secret_lifetime_minutes"] =
        integer(set_clipboard_history_secret_lifetime_minutes, "Choose a number of minutes.");
    t["clipboard_history_excluded_apps"] = app_list(set_clipboard_history_excluded_apps);
    t["clipboard_history_sensitive_apps"] = app_list(set_clipboard_history_sensitive_apps);
    // Every shortcut gets its handler from the same array that set_hot_key searches, so a row
    // added to kShortcutKeys becomes both settable and storable.
    for (const auto& [page, stored] : kShortcutKeys) t[std::string(page)] = shortcut(page);
    return t;
  }();
  return table;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size comparison must come first, since the subtraction is unsigned and would wrap for a
  // shorter text. For "dictation_hot_key", 17 - 8 = 9, and the text from position 9 is "_hot_key".
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// What a change did to the stored keys: each touched key with the value it had before
// (nullopt: the key was absent), so that a rollback restores exactly that.
using Delta = std::map<std::string, std::optional<json::Value>, std::less<>>;

// The first loop finds changed and removed keys, the second finds added ones. For example, going
// from {a:1, b:2, c:3} to {a:1, b:5, d:4} gives {b:2, c:3, d:nullopt}; a is left out. A write that
// stores an equal value gives no entry, so a rollback has nothing to do for it.
Delta difference(const JsonStore& before, const JsonStore& after) {
  Delta delta;
  for (const auto& [k, v] : before.map()) {
    const json::Value* now = after.find(k);
    if (!now || *now != v) delta.emplace(k, v);
  }
  for (const auto& [k, v] : after.map()) {
    if (!before.find(k)) delta.emplace(k, std::nullopt);
  }
  return delta;
}

// The two dictation switches count as shortcut keys, so changing either one also registers the
// shortcuts again and refreshes the tray.
bool is_shortcut_key(std::string_view key) {
  return ends_with(key, "_hot_key") || key == "dictation_enabled" || key == "dictation_command_mode";
}

}  // namespace

// Key lookup takes the view directly, without building a string, because the map compares with
// std::less<>. "launch_at_login" has no entry, so it is refused here and works only through
// set_setting.
Apply apply_setting(KeyValueStore& store, std::string_view key, const json::Value& value) {
  const auto& table = key_table();
  auto it = table.find(key);
  if (it == table.end()) return refuse("Unknown setting.");
  return it->second(store, value);
}

// Translates the page name to the stored name. True means the key is a shortcut key, not that
// something was written: clearing the voice capture shortcut returns true and leaves the store
// alone. Accelerators are not checked here; that happens in the shortcut handler.
bool set_hot_key(KeyValueStore& store, std::string_view key, const std::optional<HotKeyBinding>& binding) {
  for (const auto& [page, stored] : kShortcutKeys) {
    if (page != key) continue;
    if (page == "voice_capture_hot_key") {
      if (binding) set_voice_capture_hot_key(store, *binding);
    } else {
      store_binding(store, stored, binding);
    }
    return true;
  }
  return false;
}

// Keys that are not shortcut keys are skipped silently, since the result of set_hot_key is not
// looked at. With an empty map the loop does not run and the store stays untouched.
void apply_default_shortcuts(KeyValueStore& store, const ShortcutDefaults& defaults) {
  for (const auto& [page_key, binding] : defaults) set_hot_key(store, page_key, binding);
}

// Also restores the two dictation switches, which take part in shortcut registration. The setters
// are listed by hand, so a shortcut added to kShortcutKeys needs a line here too.
void restore_hot_keys(KeyValueStore& store, const Settings& previous) {
  set_dictation_enabled(store, previous.dictation_enabled);
  set_dictation_command_mode(store, previous.dictation_command_mode);
  set_voice_capture_hot_key(store, previous.voice_capture_hot_key);
  set_capture_region_hot_key(store, previous.capture_region_hot_key);
  set_capture_window_hot_key(store, previous.capture_window_hot_key);
  set_stop_video_hot_key(store, previous.stop_video_hot_key);
  set_capture_full_screen_hot_key(store, previous.capture_full_screen_hot_key);
  set_capture_text_hot_key(store, previous.capture_text_hot_key);
  set_pick_color_hot_key(store, previous.pick_color_hot_key);
  set_voice_rectangle_hot_key(store, previous.voice_rectangle_hot_key);
  set_dictation_hot_key(store, previous.dictation_hot_key);
  set_command_mode_hot_key(store, previous.command_mode_hot_key);
  set_open_library_hot_key(store, previous.open_library_hot_key);
  set_open_editor_hot_key(store, previous.open_editor_hot_key);
  set_open_settings_hot_key(store, previous.open_settings_hot_key);
  set_clipboard_history_hot_key(store, previous.clipboard_history_hot_key);
}

SettingsResult<std::optional<Settings>> apply_chosen_directory(SettingsState& state,
                                                               const std::optional<std::filesystem::path>& folder) {
  // Cancelling the chooser is a success without a value, which the caller can tell apart from both
  // an error and a new snapshot.
  if (!folder) return std::nullopt;
  if (auto valid = export_files::validate_save_directory(*folder); !valid) {
    return std::unexpected(SettingsError{SettingsErrorKind::refused, valid.error()});
  }
  const std::string path = folder->string();
  // File names on Linux are plain bytes and need not be UTF-8, whereas the setting is kept as JSON
  // text. Such a folder is refused before it reaches the store.
  if (!text::is_utf8(path)) {
    return std::unexpected(
        SettingsError{SettingsErrorKind::refused, "The selected folder path could not be represented."});
  }
  auto next = state.update([&](JsonStore& store) -> std::expected<void, SettingsError> {
    // Going through apply_setting keeps the rules of the page path, such as the absolute path and
    // the 4096-byte limit, for a folder that comes from the chooser.
    if (auto applied = apply_setting(store, "screenshot_save_directory", json::Value(path)); !applied) {
      return std::unexpected(SettingsError{SettingsErrorKind::refused, applied.error()});
    }
    return {};
  });
  if (!next) return std::unexpected(next.error());
  return std::optional<Settings>(std::move(*next));
}

SettingsResult<Settings> SettingChanges::get_settings() {
  // The login item can be changed outside the program, so the platform is asked on each call.
  // Without the hook, the state keeps the value it last held.
  if (hooks_.login_item_enabled) state_.set_launch_at_login(hooks_.login_item_enabled());
  return state_.snapshot();
}

SettingsResult<Settings> SettingChanges::set_setting(std::string_view key, const json::Value& value) {
  // The lease is a local variable, so it is held through the write, the follow-up steps and a
  // possible rollback. Being refused one ends the command before anything changes.
  auto lease = hooks_.begin_activity ? hooks_.begin_activity() : activity::begin_activity();
  if (!lease) return std::unexpected(SettingsError{SettingsErrorKind::busy, lease.error()});

  if (key.size() >= 8 && ends_with(key, "_hot_key") && hooks_.voice_take_active && hooks_.voice_take_active()) {
    return std::unexpected(SettingsError{SettingsErrorKind::busy, "Finish voice capture before changing shortcuts."});
  }

  if (key == "launch_at_login") {
    if (!value.is_boolean()) return std::unexpected(SettingsError{SettingsErrorKind::refused, std::string(kToggle)});
    if (hooks_.set_login_item_enabled) {
      if (auto done = hooks_.set_login_item_enabled(value.get<bool>()); !done) {
        return std::unexpected(SettingsError{SettingsErrorKind::failed, done.error()});
      }
    }
    // Reading the value back makes the snapshot show what the platform really did, which may
    // differ from what was asked. When no reader is set, the requested value is taken as the
    // result.
    state_.set_launch_at_login(hooks_.login_item_enabled ? hooks_.login_item_enabled() : value.get<bool>());
    auto snapshot = state_.snapshot();
    if (!snapshot) return snapshot;
    events_.emit("settings-changed", snapshot->to_json());
    return snapshot;
  }

  // Taken before the update, because re-registering the old shortcuts after a failure needs the
  // complete earlier settings, which the delta does not hold.
  auto previous = state_.snapshot();
  if (!previous) return previous;
  Delta delta;
  auto next = state_.update([&](JsonStore& store) -> std::expected<void, SettingsError> {
    // The copy is made inside the update, so the delta covers this change alone. Comparing whole
    // stores also catches handlers that touch several keys, or a stored key whose name differs
    // from the page key.
    const JsonStore before = store;
    if (auto applied = apply_setting(store, key, value); !applied) {
      return std::unexpected(SettingsError{SettingsErrorKind::refused, applied.error()});
    }
    delta = difference(before, store);
    return {};
  });
  // Nothing outside the store has been touched yet, so a refusal needs no rollback and no event.
  if (!next) return next;
  const Settings& now = *next;

  // Puts back exactly what the touched keys held; true when the file holds it again.
  auto roll_back = [&]() -> std::expected<void, SettingsError> {
    auto restored = state_.update([&](JsonStore& store) -> std::expected<void, SettingsError> {
      // Only the touched keys are written back rather than the whole earlier store, so changes
      // made to other keys in the meantime survive.
      for (const auto& [k, old] : delta) {
        if (old) {
          store.set_value(k, *old);
        } else {
          store.remove(k);
        }
      }
      return {};
    });
    if (!restored) return std::unexpected(restored.error());
    return {};
  };
  // A step failed. The windows must end up agreeing with the file.
  auto failed = [&](std::string sentence, bool rolled_back) -> SettingsResult<Settings> {
    if (!rolled_back) {
      if (auto current = state_.snapshot()) events_.emit("settings-changed", current->to_json());
    }
    return std::unexpected(SettingsError{SettingsErrorKind::failed, std::move(sentence)});
  };
  // If the rollback itself cannot be written, its message is returned in place of the step's
  // sentence, and the windows are told about the value that stayed.
  auto failed_with_rollback = [&](std::string sentence) -> SettingsResult<Settings> {
    auto restored = roll_back();
    if (!restored) return failed(restored.error().message, false);
    return failed(std::move(sentence), true);
  };

  if (key == "show_in_dock" && hooks_.set_show_in_dock) {
    if (auto done = hooks_.set_show_in_dock(now.show_in_dock); !done) return failed_with_rollback(done.error());
  }
  if (key == "highlight_color" && hooks_.set_highlight) hooks_.set_highlight(now.highlight_color);
  if (key == "dock_icon" && hooks_.set_dock_icon) {
    if (auto done = hooks_.set_dock_icon(now.dock_icon); !done) return failed_with_rollback(done.error());
  }
  if (key == "speech_model") {
    if (hooks_.select_speech_model) {
      // A failed selection keeps the new model in the file and returns before the speech status is
      // sent; the windows still hear of the change through failed.
      if (auto done = hooks_.select_speech_model(now.speech_model); !done) return failed(done.error(), false);
    }
    if (hooks_.emit_speech_status) hooks_.emit_speech_status();
  }
  if (key == "dictation_microphone_id") {
    if (hooks_.stop_microphone_test) hooks_.stop_microphone_test();
    if (hooks_.keep_microphone_ready) hooks_.keep_microphone_ready();
  }
  if (key == "preview_display_id" && hooks_.relayout_previews) {
    if (auto done = hooks_.relayout_previews(); !done) {
      // The hook takes no settings, so the second layout has to wait until the old display is back
      // in the store. Its result is dropped because the first error is the one to report.
      auto restored = roll_back();
      (void)hooks_.relayout_previews();
      if (!restored) return failed(restored.error().message, false);
      return failed(done.error(), true);
    }
  }
  // Turning the history on or off uses the registration that cannot fail, so a shortcut problem
  // does not undo the switch.
  if (key == "clipboard_history_enabled" && hooks_.register_available_shortcuts) {
    hooks_.register_available_shortcuts(now);
  }
  if (is_shortcut_key(key) && hooks_.register_capture_shortcuts) {
    // On failure the file is put back first, then the earlier shortcuts are registered again from
    // the snapshot, since the failed attempt may have replaced some of them.
    if (auto done = hooks_.register_capture_shortcuts(now); !done) {
      auto restored = roll_back();
      (void)hooks_.register_capture_shortcuts(*previous);
      if (!restored) return failed(restored.error().message, false);
      return failed(done.error(), true);
    }
  }
  // This prefix overlaps with the shortcut test: "clipboard_history_hot_key" registers shortcuts,
  // then applies the history settings, then refreshes the tray.
  if (key.size() >= 18 && key.starts_with("clipboard_history_") && hooks_.apply_clipboard_history) {
    hooks_.apply_clipboard_history(now);
  }
  if (key == "break_reminders" && hooks_.configure_break_reminders) {
    hooks_.configure_break_reminders(now.break_reminders);
  }
  if ((is_shortcut_key(key) || key == "clipboard_history_enabled" || key == "break_reminders") && hooks_.refresh_tray) {
    // The tray comes last, after steps that have already taken effect, so a failure here keeps the
    // new value. failed sends the event itself, and returning at once avoids sending it twice.
    if (auto done = hooks_.refresh_tray(now); !done) return failed(done.error(), false);
  }

  events_.emit("settings-changed", now.to_json());
  return next;
}

}  // namespace quorbit::core::settings
