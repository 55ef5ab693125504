// Typed settings over the JSON store: defaults, read rules, write rules, bindings,
// lists and the schema migration.
#include "core/settings/keys.h"

#include <gtest/gtest.h>

#include "core/settings/json_store.h"
#include "core/settings/snapshot.h"

namespace quorbit::core::settings {
namespace {

// Both results are dereferenced unchecked, so the literal must be valid JSON of a shape from_value
// accepts. A bad literal here is a broken test, not a tested error path.
JsonStore store_of(const char* json_text) { return *JsonStore::from_value(*json::parse(json_text)); }

// A structured value stored the way settings.json holds it: the bytes of its JSON.
JsonStore with_data(std::string_view key, std::string_view bytes) {
  JsonStore s;
  // In settings JSON, data is an array of byte numbers, as the [123, 256, 125] case below shows.
  // Going through set_data lets tests pass readable text instead.
  s.set_data(key, bytes);
  return s;
}

TEST(Keys, EmptyStoreReadsEveryDefault) {
  const JsonStore empty;
  const Settings s = Settings::read(empty);
  EXPECT_EQ(s.vision_model, "local/gemma-4-E2B-it");
  EXPECT_EQ(s.vision_reasoning_effort, "low");
  EXPECT_EQ(s.copy_colors_as, "hex");
  EXPECT_EQ(s.card_auto_close_seconds, 0);
  // The toggles are joined in one expectation, so a failure says only that one of them is off, not
  // which.
  EXPECT_TRUE(s.show_in_dock && s.use_local_grounding && s.show_quick_preview_after_capture &&
              s.hide_windows_during_capture && s.play_feedback && s.dictation_enabled && s.dictation_command_mode &&
              s.dictation_app_aware_formatting && s.clipboard_history_enabled && s.clipboard_history_record_secrets &&
              s.clipboard_history_show_in_library);
  EXPECT_FALSE(s.auto_copy_captures || s.save_captures_to_folder || s.dictation_smart_polish ||
               s.lower_volume_while_speaking || s.clipboard_history_keep_forever || s.launch_at_login);
  EXPECT_EQ(s.voice_capture_hot_key, HotKeyBinding::make(49, 0x1800, "Space"));
  EXPECT_EQ(s.dictation_hot_key, std::nullopt);
  EXPECT_EQ(s.command_mode_hot_key, std::nullopt);
  EXPECT_EQ(s.clipboard_history_hot_key, HotKeyBinding::make(9, 0x900, "V"));
  // These shortcuts start unassigned. The loop takes addresses so that it checks the fields of s
  // itself, and a failure does not name the binding.
  for (const Binding* b :
       {&s.capture_region_hot_key, &s.capture_window_hot_key, &s.stop_video_hot_key, &s.capture_full_screen_hot_key,
        &s.capture_text_hot_key, &s.pick_color_hot_key, &s.voice_rectangle_hot_key, &s.open_library_hot_key,
        &s.open_editor_hot_key, &s.open_settings_hot_key}) {
    EXPECT_FALSE(b->has_value());
  }
  EXPECT_EQ(s.clipboard_history_retention_days, 30);
  EXPECT_EQ(s.clipboard_history_max_entries, 1000);
  EXPECT_EQ(s.clipboard_history_max_storage_mb, 512);
  EXPECT_EQ(s.clipboard_history_secret_lifetime_minutes, 5);
  EXPECT_TRUE(s.clipboard_history_excluded_apps.empty());
  // Unlike the excluded apps, this list has a non-empty default, so a missing key and a stored
  // empty list must read differently. The next test covers the stored empty list.
  EXPECT_EQ(s.clipboard_history_sensitive_apps.size(), 7u);
  EXPECT_EQ(s.clipboard_history_sensitive_apps.front(), "com.apple.passwords");
  EXPECT_EQ(s.break_reminders, breaks::BreakConfiguration{});
  EXPECT_EQ(s.highlight_color, "system");
  EXPECT_EQ(s.dock_icon, "default");
  EXPECT_EQ(s.speech_model, "whisper-base.en");
  EXPECT_FALSE(s.preview_display_id || s.dictation_microphone_id || s.screenshot_save_directory);
}

// Each stored value breaks or just meets one rule, and there are three outcomes: fall back to the
// default, clamp to the nearest limit, or pass through unchanged. Which one applies depends on the
// setting.
TEST(Keys, StoredValuesReadThroughTheirRules) {
  auto s = store_of(R"({
    "PlayFeedback": "true", "AutoCopyCaptures": 1, "UseLocalGrounding": false,
    "CardAutoCloseSeconds": 15, "ClipboardHistoryRetentionDays": 0, "ClipboardHistoryMaxEntries": -3,
    "ClipboardHistoryMaxStorageMB": 99999999, "ClipboardHistorySecretLifetimeMinutes": 5.0,
    "VisionModel": "gpt-9", "VisionReasoningEffort": "ultra", "CopyColorsAs": "RGB",
    "PreviewDisplayID": "   ", "DictationMicrophoneID": " mic ", "ScreenshotSaveDirectory": "",
    "highlightColor": "lime", "dockIcon": "Ocean", "speechModel": "cohere-q4"
  })");
  // This list is stored as data, so it is added through set_data after the plain values have been
  // parsed.
  s.set_data(key::ClipboardHistorySensitiveApps, "[]");
  const Settings r = Settings::read(s);
  EXPECT_TRUE(r.play_feedback);        // text is not a toggle
  EXPECT_FALSE(r.auto_copy_captures);  // nor is a number
  EXPECT_FALSE(r.use_local_grounding);
  // The stored 15 is not one of the accepted delays, so it falls back to the default 0 rather than
  // to a nearby choice.
  EXPECT_EQ(r.card_auto_close_seconds, 0);
  // A stored 0 is clamped to the lower limit 1. It does not become the default 30, which is for a
  // store without the key.
  EXPECT_EQ(r.clipboard_history_retention_days, 1);
  EXPECT_EQ(r.clipboard_history_max_entries, 0);
  // The cap is 1024 × 1024 megabytes, so 99999999 is cut down to 1048576.
  EXPECT_EQ(r.clipboard_history_max_storage_mb, 1'048'576);
  EXPECT_EQ(r.clipboard_history_secret_lifetime_minutes, 5);  // 5.0 is not an integer: default
  EXPECT_EQ(r.vision_model, "local/gemma-4-E2B-it");
  EXPECT_EQ(r.vision_reasoning_effort, "low");
  EXPECT_EQ(r.copy_colors_as, "hex");
  // Three spaces count as no value. The blank check only decides whether a value is present; the
  // microphone id below keeps its outer spaces.
  EXPECT_EQ(r.preview_display_id, std::nullopt);
  EXPECT_EQ(r.dictation_microphone_id, " mic ");  // untrimmed
  EXPECT_EQ(r.screenshot_save_directory, std::nullopt);
  EXPECT_EQ(r.highlight_color, "lime");
  EXPECT_EQ(r.dock_icon, "default");
  EXPECT_EQ(r.speech_model, "cohere-q4");
  EXPECT_TRUE(r.clipboard_history_sensitive_apps.empty());  // an empty stored list stays empty
  // Reading never rewrites: the out-of-range values are still there.
  EXPECT_EQ(s.get_int(key::ClipboardHistoryRetentionDays), 0);
  EXPECT_EQ(s.get_int(key::CardAutoCloseSeconds), 15);
}

// Two kinds of setter are checked. Those with a fixed set of choices or a structured value return
// false and write nothing, while the numeric limits clamp and store the result.
TEST(Keys, ValidatingSettersRefuseWithoutTouchingTheStore) {
  JsonStore s;
  // A valid 30 goes in first, so the refused 15 can be seen to leave the earlier value in place.
  set_card_auto_close_seconds(s, 30);
  EXPECT_FALSE(set_card_auto_close_seconds(s, 15));
  EXPECT_EQ(s.get_int(key::CardAutoCloseSeconds), 30);
  EXPECT_FALSE(set_vision_reasoning_effort(s, "ultra"));
  // Checking for the key, not the value read back, shows that a refusal does not write the default
  // either.
  EXPECT_FALSE(s.contains(key::VisionReasoningEffort));
  // Case matters: "hex" is the default value, yet "HEX" is refused.
  EXPECT_FALSE(set_copy_colors_as(s, "HEX"));
  breaks::BreakConfiguration bad;
  // The other fields keep their defaults, so the 29 alone causes the whole configuration to be
  // refused.
  bad.movement_duration_seconds = 29;
  EXPECT_FALSE(set_break_reminders(s, bad));
  EXPECT_FALSE(s.contains(key::BreakReminders));
  set_clipboard_history_max_entries(s, -3);
  EXPECT_EQ(s.get_int(key::ClipboardHistoryMaxEntries), 0);
  // With the clamp on reading, this gives a range of 1 to 365 days: 0 reads as 1 and 1000 is
  // stored as 365.
  set_clipboard_history_retention_days(s, 1000);
  EXPECT_EQ(s.get_int(key::ClipboardHistoryRetentionDays), 365);
  set_preview_display_id(s, "  ");
  EXPECT_FALSE(s.contains(key::PreviewDisplayID));
}

TEST(Keys, BindingsDistinguishClearedUnreadableAndDefault) {
  auto cleared = with_data(key::DictationHotKey, "null");
  EXPECT_EQ(dictation_hot_key(cleared), std::nullopt);
  // Stored "null" is a deliberate choice of no shortcut. Dictation has no default chord, so the
  // binding reads as empty in this case and the next, and only the is_default call tells them
  // apart.
  EXPECT_FALSE(dictation_hot_key_is_default(cleared));

  auto garbage = with_data(key::DictationHotKey, "{\"keyCode\":1}");
  EXPECT_EQ(dictation_hot_key(garbage), std::nullopt);
  // The object lacks its modifiers and label, so it is unreadable and counts as if nothing had
  // been chosen.
  EXPECT_TRUE(dictation_hot_key_is_default(garbage));

  // Bytes outside 0..255 make the stored data unreadable.
  auto out_of_range = store_of(R"({"CaptureRegionHotKey": [123, 256, 125], "DictationHotKey": [-1]})");
  // One bad element spoils the whole array: 123 and 125 are in range, but the 256 between them
  // makes the binding read as unset.
  EXPECT_EQ(capture_region_hot_key(out_of_range), std::nullopt);
  EXPECT_EQ(dictation_hot_key(out_of_range), std::nullopt);

  // Unusable, and needing Fn (which X11 never reports): the default, the file untouched.
  for (const char* stored :
       {"null", R"({"keyCode":53,"modifiers":0,"keyLabel":"Esc"})",
        R"({"keyCode":1,"modifiers":0,"keyLabel":"Escape"})", R"({"keyCode":63,"modifiers":0,"keyLabel":"Fn"})",
        R"({"keyCode":96,"modifiers":131072,"keyLabel":"F5"})"}) {
    // Voice capture falls back to its default even for "null", which for dictation means cleared.
    // Code 53 and the label "Escape" are each refused alone, so both fields are checked. The rule
    // is also stricter than is_acceptable, which accepts a bare Fn key; 131072 is 0x20000, the Fn
    // modifier bit.
    EXPECT_EQ(voice_capture_hot_key(with_data(key::VoiceCaptureHotKey, stored)), default_voice_capture_binding())
        << stored;
  }
  // Any key order, extra keys and the array form all read.
  EXPECT_EQ(
      capture_text_hot_key(with_data(key::CaptureTextHotKey, R"({"keyLabel":"T","x":1,"modifiers":256,"keyCode":17})")),
      HotKeyBinding::make(17, 256, "T"));
  // The array form is positional: key code, modifiers, label.
  EXPECT_EQ(capture_text_hot_key(with_data(key::CaptureTextHotKey, R"([17,256,"T"])")),
            HotKeyBinding::make(17, 256, "T"));
  // 4294967296 is 2^32, one more than 32 bits can hold. It must be refused, not wrapped round to
  // key code 0.
  EXPECT_EQ(
      capture_text_hot_key(with_data(key::CaptureTextHotKey, R"({"keyCode":4294967296,"modifiers":0,"keyLabel":"T"})")),
      std::nullopt);

  JsonStore s;
  set_capture_region_hot_key(s, std::nullopt);
  // Clearing writes "null" instead of removing the key; otherwise a cleared shortcut would look
  // like one never set.
  EXPECT_EQ(s.get_data(key::CaptureRegionHotKey), "null");
  set_clipboard_history_hot_key(s, HotKeyBinding::make(9, 2304, "V"));
  // The exact text is compared, so field order and the lack of spaces are part of the stored form.
  // 2304 is 0x900, the modifiers of the default binding.
  EXPECT_EQ(s.get_data(key::ClipboardHistoryHotKey), R"({"keyCode":9,"modifiers":2304,"keyLabel":"V"})");
  reset_hot_keys(s);
  // Resetting removes the keys and does not write defaults in their place, so both bindings stored
  // above disappear and the store is empty.
  EXPECT_TRUE(s.map().empty());
}

TEST(Keys, BindingAcceptanceAndDisplay) {
  EXPECT_FALSE(HotKeyBinding::make(1, 0x10000, "S").is_acceptable());  // caps-lock bit
  EXPECT_TRUE(HotKeyBinding::make(63, 0, "Fn").is_acceptable());
  EXPECT_FALSE(HotKeyBinding::make(1, 0, "\u3000").is_acceptable());  // blank in Unicode terms
  // 0x21B00 is 0x1000 control + 0x800 option + 0x200 shift + 0x100 command + 0x20000 Fn, and the
  // symbols appear in that order. Fn as a modifier is spelled out and joined to the key with a
  // plus sign.
  EXPECT_EQ(HotKeyBinding::make(40, 0x21B00, "K").display_string(), "\u2303\u2325\u21E7\u2318Fn+K");
  // Here Fn is the key itself, so its label follows the control symbol without a plus sign.
  EXPECT_EQ(HotKeyBinding::make(63, 0x1000, "Fn").display_string(), "\u2303Fn");
  EXPECT_EQ(default_clipboard_history_binding().display_string(), "\u2325\u2318V");
}

TEST(Keys, PhraseListsAreAllOrNothing) {
  auto phrase_list = [](std::size_t n, std::string phrase, std::string action) {
    std::vector<VoiceCommandPhrase> v;
    // Each phrase gets a different number of trailing x characters, so duplicates cannot cause a
    // refusal. The longest of 65 is 7 + 64 = 71 characters, well inside the length limit, which
    // leaves the count as the only thing under test.
    for (std::size_t i = 0; i < n; ++i) v.push_back({phrase + std::string(i, 'x'), action});
    return v;
  };
  JsonStore s;
  EXPECT_TRUE(set_voice_command_phrases(s, phrase_list(64, "grab it", "region")));
  EXPECT_EQ(voice_command_phrases(s).size(), 64u);
  EXPECT_FALSE(set_voice_command_phrases(s, phrase_list(65, "grab it", "region")));
  EXPECT_FALSE(set_voice_command_phrases(s, {{"grab it", "record"}}));
  EXPECT_FALSE(set_voice_command_phrases(s, {{"   ", "region"}}));
  // 120 characters is the longest phrase accepted; the next line shows 121 refused.
  EXPECT_TRUE(set_voice_command_phrases(s, {{std::string(120, 'a'), "region"}}));
  EXPECT_FALSE(set_voice_command_phrases(s, {{std::string(121, 'a'), "region"}}));
  // A stored list with one bad entry reads as empty, not partly.
  EXPECT_TRUE(voice_command_phrases(
                  with_data(key::VoiceCommandPhrases, R"([{"phrase":"grab it","action":"region"},["snap","record"]])"))
                  .empty());
  // An unknown field makes a phrase entry invalid, whereas a shortcut binding ignores extra keys.
  EXPECT_TRUE(voice_command_phrases(
                  with_data(key::VoiceCommandPhrases, R"([{"phrase":"grab it","action":"region","extra":1}])"))
                  .empty());
  EXPECT_EQ(voice_command_phrases(with_data(key::VoiceCommandPhrases, R"([["grab it","window"]])")),
            (std::vector<VoiceCommandPhrase>{{"grab it", "window"}}));
}

TEST(Keys, BundleIdentifiersAreTrimmedLowerCasedAndDeduplicated) {
  EXPECT_EQ(normalized_bundle_ids({"  Com.Example.App ", "com.example.app", "", "\u00C4pp"}),
            (std::vector<std::string>{"com.example.app", "\u00E4pp"}));
  // An identifier of 256 characters is dropped, not shortened.
  EXPECT_TRUE(normalized_bundle_ids({std::string(256, 'a')}).empty());
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back("id" + std::to_string(i));
  auto kept = normalized_bundle_ids(many);
  // The list keeps its first 256 entries, id0 to id255. This check must stop the test on failure,
  // because back() on an empty vector is undefined.
  ASSERT_EQ(kept.size(), 256u);
  EXPECT_EQ(kept.back(), "id255");
}

TEST(Keys, DictationListsAreStoredInCanonicalForm) {
  JsonStore s;
  EXPECT_TRUE(set_dictation_vocabulary(s, {"  Quorbit  Pro ", "Linux"}));
  // What is stored is the cleaned form: outer spaces go and inner runs shrink to one space.
  EXPECT_EQ(s.get_data(key::DictationVocabulary), R"(["Quorbit Pro","Linux"])");
  // Terms that differ only in case are refused as duplicates, unlike bundle identifiers, which are
  // merged. A stored list that breaks the rule reads as empty, as the next line shows.
  EXPECT_FALSE(set_dictation_vocabulary(s, {"linux", "LINUX"}));
  EXPECT_EQ(dictation_vocabulary(with_data(key::DictationVocabulary, R"(["a","A"])")), std::vector<std::string>{});
  // The 91 terms are also all equal, so this message shows that the count is checked before
  // duplicates.
  EXPECT_EQ(dictation::canonical_vocabulary(std::vector<std::string>(91, "x")).error(),
            "Use at most 90 vocabulary terms.");
  EXPECT_EQ(dictation::canonical_vocabulary({std::string(51, 'a')}).error(),
            "Keep vocabulary terms under 50 characters.");
  EXPECT_TRUE(dictation::canonical_vocabulary({std::string(50, 'a')}));

  EXPECT_TRUE(set_dictation_replacements(s, {{"1", " my   address ", " 1 Main St "}}));
  // The id is kept as given, while the phrase and its replacement are both cleaned of outer
  // spaces.
  EXPECT_EQ(dictation_replacements(s), (std::vector<dictation::ReplacementRule>{{"1", "my address", "1 Main St"}}));
  // Phrases are compared after cleaning and without regard to case, so "Open AI" and "open  ai"
  // collide even though their ids differ.
  EXPECT_EQ(dictation::canonical_replacements({{"1", "Open AI", "x"}, {"2", "open  ai", "y"}}).error(),
            "Each replacement needs its own phrase to listen for.");
  EXPECT_EQ(dictation::canonical_replacements({{"1", " ", "x"}}).error(),
            "Each replacement needs the words to listen for and what to type instead.");
  EXPECT_EQ(dictation::canonical_replacements({{"1", "a", std::string(501, 'x')}}).error(),
            "A replacement phrase or its text is too long.");
}

TEST(Keys, MigrationMovesTheSchemaForwardOnly) {
  struct Case {
    const char* stored;
    std::vector<std::string> notes;
    std::int64_t version;
    bool on_device_kept, details_kept;
  };
  // Each removal depends on the stored version. Version 1 loses both old keys, version 2 only
  // ShowVoiceCaptureDetails, and version 3 neither. Version 7 is newer than the current 4 and is
  // left as it is. The model repair is not tied to an upgrade: it also runs on a store already at
  // version 4.
  const Case cases[] = {
      {R"({"SettingsSchemaVersion":2,"UseOnDeviceTranscription":true,"ShowVoiceCaptureDetails":1})",
       {"removed ShowVoiceCaptureDetails"},
       4,
       true,
       false},
      {R"({"SettingsSchemaVersion":1,"UseOnDeviceTranscription":true,"ShowVoiceCaptureDetails":1})",
       {"removed UseOnDeviceTranscription", "removed ShowVoiceCaptureDetails"},
       4,
       false,
       false},
      {R"({"SettingsSchemaVersion":7,"UseOnDeviceTranscription":true,"ShowVoiceCaptureDetails":1})", {}, 7, true, true},
      {R"({"SettingsSchemaVersion":3,"ShowVoiceCaptureDetails":1})", {}, 4, false, true},
      {R"({"VisionModel":3})", {"model invalid \u2192 local/gemma-4-E2B-it"}, 4, false, false},
      {R"({"VisionModel":"gpt-4o","SettingsSchemaVersion":4})",
       {"model gpt-4o \u2192 local/gemma-4-E2B-it"},
       4,
       false,
       false},
  };
  for (const auto& c : cases) {
    auto s = store_of(c.stored);
    // This call changes the store, so it must come before the checks below, which look at the
    // migrated result.
    EXPECT_EQ(migrate_if_needed(s), c.notes) << c.stored;
    EXPECT_EQ(s.get_int(key::SettingsSchemaVersion), c.version) << c.stored;
    EXPECT_EQ(s.contains(key::UseOnDeviceTranscription), c.on_device_kept) << c.stored;
    EXPECT_EQ(s.contains(key::ShowVoiceCaptureDetails), c.details_kept) << c.stored;
    // Cases that store no model are not required to gain one, so the value is checked only where
    // the key exists.
    if (s.contains(key::VisionModel)) {
      EXPECT_EQ(s.get_string(key::VisionModel), "local/gemma-4-E2B-it");
    }
  }
}

TEST(Snapshot, OnlyADefaultDictationChordCouldYieldAndThereIsNone) {
  // X11 never reports Fn: dictation and command mode have no default chord, so none
  // yields, whatever the other shortcuts hold; a chosen chord never yields either.
  auto s = with_data(key::CaptureRegionHotKey, R"({"keyCode":59,"modifiers":4096,"keyLabel":"Control"})");
  EXPECT_FALSE(Settings::read(s).dictation_hot_key_yielded);
  set_dictation_hot_key(s, HotKeyBinding::make(59, 0, "Control"));
  // Both actions now hold the same chord, on the key the region shortcut also uses, and still
  // neither is reported as yielding.
  set_command_mode_hot_key(s, HotKeyBinding::make(59, 0, "Control"));
  auto r = Settings::read(s);
  EXPECT_FALSE(r.dictation_hot_key_yielded || r.command_mode_hot_key_yielded);
  EXPECT_TRUE(r.yielded_dictation_chords().empty());
}

TEST(Snapshot, PageFormHasTheFiftyOneKeysInOrderWithNulls) {
  const auto v = Settings::read(JsonStore{}).to_json();
  // Unset values appear as null and are not left out, so the count stays the same whatever is
  // configured.
  ASSERT_EQ(v.size(), 51u);
  // Checking the first and last keys relies on the JSON object keeping insertion order.
  EXPECT_EQ(v.begin().key(), "launch_at_login");
  EXPECT_EQ((--v.end()).key(), "dictation_replacements");
  EXPECT_TRUE(v["capture_region_hot_key"].is_null());
  EXPECT_TRUE(v["preview_display_id"].is_null());
  // The page form names its fields key_code and key_label, while the store uses keyCode and
  // keyLabel. 6144 is 0x1800.
  EXPECT_EQ(v["voice_capture_hot_key"], json::parse(R"({"key_code":49,"modifiers":6144,"key_label":"Space"})").value());
  EXPECT_EQ(v["break_reminders"].size(), 8u);
}

}  // namespace
}  // namespace quorbit::core::settings
