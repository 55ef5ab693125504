// Setting changes against a real settings.json: the key table's checks and sentences,
// follow-up steps, rollbacks and the "settings-changed" event.
#include "core/settings/changes.h"

#include <fstream>

#include <gtest/gtest.h>

namespace quorbit::core::settings {
namespace {

namespace fs = std::filesystem;

// Malformed text makes value() throw, so a typing mistake in a test's JSON fails that test instead
// of passing as a refusal. Keeping values as text also lets a case tell 30 from 30.0.
json::Value J(const char* text) { return json::parse(text).value(); }

// Each test gets its own folder, a real SettingsState over it and a sink that records events.
// Members are destroyed in reverse order, so changes_ goes before the state and the sink it was
// built on.
class Changes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests apart when several test processes run at once.
    dir_ = fs::temp_directory_path() / ("quorbit-changes-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, so open() starts from
    // a missing file.
    fs::remove_all(dir_);
    path_ = dir_ / "settings.json";
    // Opening a missing file writes the fresh store, so file() already has content before a test
    // makes its first change.
    open();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void open() {
    state_ = std::move(SettingsState::open(path_).value());
    changes_ = std::make_unique<SettingChanges>(*state_, events_);
  }
  // Reads the bytes from disk rather than asking the state, so a comparison shows what was really
  // written, including order and spacing.
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : events_.events()) names.push_back(e.name);
    return names;
  }

  fs::path dir_;
  fs::path path_;
  RecordingEventSink events_;
  std::unique_ptr<SettingsState> state_;
  std::unique_ptr<SettingChanges> changes_;
};

// Besides wrong types, the table holds values of the right type that the key does not accept, such
// as "Blue" with a capital or 15 seconds, and key names that differ only in case from a real one.
TEST_F(Changes, EveryKeyRefusesAValueOfTheWrongTypeAndLeavesTheFileAsItWas) {
  struct Case {
    const char* key;
    const char* value;
    const char* sentence;
  };
  const Case cases[] = {
      {"launch_at_login", "\"yes\"", "Expected a toggle value."},
      {"show_in_dock", "1", "Expected a toggle value."},
      {"highlight_color", "3", "Choose one of the highlight colors."},
      {"highlight_color", "\"Blue\"", "Choose one of the highlight colors."},
      {"dock_icon", "null", "Choose one of the taskbar icons."},
      {"speech_model", "\"whisper\"", "Choose a supported speech model."},
      {"vision_model", "\"gpt-4o\"", "Choose Gemma or Apple Intelligence as your private, on-device thinking model."},
      {"vision_reasoning_effort", "3", "Choose a reasoning effort."},
      {"use_local_grounding", "\"true\"", "Expected a toggle value."},
      {"auto_copy_captures", "0", "Expected a toggle value."},
      {"save_captures_to_folder", "null", "Expected a toggle value."},
      {"show_quick_preview_after_capture", "[]", "Expected a toggle value."},
      {"hide_windows_during_capture", "{}", "Expected a toggle value."},
      {"play_feedback", "\"no\"", "Expected a toggle value."},
      {"copy_colors_as", "\"HSL\"", "Choose HEX or RGB."},
      {"card_auto_close_seconds", "15", "Choose when cards close from the list."},
      {"card_auto_close_seconds", "30.0", "Choose when cards close from the list."},
      {"preview_display_id", "12", "Choose a thumbnail display."},
      {"preview_display_id", "\"   \"", "Invalid thumbnail display identifier."},
      {"preview_display_id", "\"a\\tb\"", "Invalid thumbnail display identifier."},
      {"dictation_microphone_id", "true", "Choose a microphone."},
      {"dictation_microphone_id", "\"\"", "Invalid microphone identifier."},
      {"screenshot_save_directory", "7", "Choose a screenshot save folder."},
      {"screenshot_save_directory", "\"\"", "The screenshot save folder must be an absolute path."},
      {"screenshot_save_directory", "\"Pictures\"", "The screenshot save folder must be an absolute path."},
      {"dictation_enabled", "\"on\"", "Expected a toggle value."},
      {"dictation_command_mode", "1", "Expected a toggle value."},
      {"dictation_smart_polish", "null", "Expected a toggle value."},
      {"dictation_app_aware_formatting", "0", "Expected a toggle value."},
      {"lower_volume_while_speaking", "\"\"", "Expected a toggle value."},
      {"dictation_vocabulary", "\"words\"", "Provide a list of words and names."},
      {"dictation_vocabulary", "[\"a\", 1]", "Provide a list of words and names."},
      {"dictation_vocabulary", "[\"a\", \"A\"]", "Vocabulary terms must be non-empty and different from each other."},
      {"dictation_replacements", "[{\"id\":\"1\",\"source\":\"a\"}]",
       "Provide the words to listen for and the text to type for each replacement."},
      {"voice_command_phrases", "[{\"phrase\":\"grab it\"}]",
       "Provide a phrase and supported action for each custom command."},
      {"voice_command_phrases", "[{\"phrase\":\"grab it\",\"action\":\"record\"}]",
       "Choose a supported action for every voice phrase."},
      {"break_reminders", "\"often\"", "Invalid break reminder settings."},
      {"break_reminders", "{\"eye_interval_minutes\":0}", "Choose break times from the lists."},
      {"clipboard_history_enabled", "1", "Expected a toggle value."},
      {"clipboard_history_keep_forever", "\"x\"", "Expected a toggle value."},
      {"clipboard_history_record_secrets", "null", "Expected a toggle value."},
      {"clipboard_history_show_in_library", "[]", "Expected a toggle value."},
      {"clipboard_history_retention_days", "5.5", "Choose a number of days."},
      {"clipboard_history_retention_days", "10000000000000000000", "Choose a number of days."},
      {"clipboard_history_max_entries", "\"10\"", "Choose a number of entries (0 for no limit)."},
      {"clipboard_history_max_storage_mb", "1e3", "Choose a size in megabytes (0 for no limit)."},
      {"clipboard_history_secret_lifetime_minutes", "true", "Choose a number of minutes."},
      {"clipboard_history_excluded_apps", "[\"a\", 2]", "Provide a list of bundle identifiers."},
      {"clipboard_history_sensitive_apps", "[\"a\\tb\"]", "Invalid application list."},
      {"capture_region_hot_key", "\"F1\"", "Invalid shortcut."},
      {"capture_window_hot_key", "{\"key_code\":1}", "Invalid shortcut."},
      {"capture_full_screen_hot_key", "7", "Invalid shortcut."},
      {"capture_text_hot_key", "[17, 256]", "Invalid shortcut."},
      {"pick_color_hot_key", "{\"key_code\":53,\"modifiers\":0,\"key_label\":\"Esc\"}",
       "Escape only cancels recording and cannot be a shortcut."},
      {"stop_video_hot_key", "{\"key_code\":66,\"modifiers\":0,\"key_label\":\"X\"}",
       "This key cannot be registered as a shortcut on this keyboard."},
      {"voice_capture_hot_key", "null", "The main voice capture shortcut must stay enabled."},
      {"voice_rectangle_hot_key", "true", "Invalid shortcut."},
      {"dictation_hot_key", "\"\"", "Invalid shortcut."},
      {"command_mode_hot_key", "1", "Invalid shortcut."},
      {"open_library_hot_key", "[]", "Invalid shortcut."},
      {"open_editor_hot_key", "false", "Invalid shortcut."},
      {"open_settings_hot_key", "{}", "Invalid shortcut."},
      {"clipboard_history_hot_key", "1.5", "Invalid shortcut."},
      {"PlayFeedback", "true", "Unknown setting."},
      {"Play_feedback", "true", "Unknown setting."},
      {"undo_hot_key", "null", "Unknown setting."},
  };
  // Taken once before the loop: each refusal must leave these bytes alone, so a single comparison
  // after the loop covers the whole table.
  const auto before = file();
  for (const auto& c : cases) {
    auto result = changes_->set_setting(c.key, J(c.value));
    // An ASSERT, because reading error() from an accepted result on the next line would be
    // undefined.
    ASSERT_FALSE(result) << c.key << " = " << c.value;
    EXPECT_EQ(result.error().message, c.sentence) << c.key << " = " << c.value;
  }
  EXPECT_EQ(file(), before);
  EXPECT_TRUE(events_.events().empty());
  // A refusal returns early, and that path must also give back its activity lease; one left open
  // would make this count non-zero.
  EXPECT_EQ(activity::installation_gate().open_leases(), 0u);
}

// Follows accepted values through normalising and storing: the returned snapshot is checked first,
// then the raw file text for what was or was not written.
TEST_F(Changes, AcceptedValuesAreStoredByTheirKeysRules) {
  // A refused value is reported but does not end the test; the default Settings stands in so the
  // remaining lines still run.
  auto set = [&](const char* key, const char* value) {
    auto r = changes_->set_setting(key, J(value));
    EXPECT_TRUE(r) << key << ": " << (r ? "" : r.error().message);
    return r.value_or(Settings{});
  };
  // An unsupported string is accepted without an error, yet no key is written, as the file check
  // below confirms. The snapshot then reads "low".
  EXPECT_EQ(set("vision_reasoning_effort", "\"ultra\"").vision_reasoning_effort, "low");  // nothing stored
  // Too small a number is raised to the lowest allowed value instead of being refused: -5 days
  // becomes 1, and -1 entries below becomes 0, which means no limit.
  EXPECT_EQ(set("clipboard_history_retention_days", "-5").clipboard_history_retention_days, 1);
  EXPECT_EQ(set("clipboard_history_max_entries", "-1").clipboard_history_max_entries, 0);
  EXPECT_EQ(set("card_auto_close_seconds", "30").card_auto_close_seconds, 30);
  // Display identifiers keep their outer spaces, unlike the vocabulary terms and application
  // identifiers further down, which are trimmed.
  EXPECT_EQ(set("preview_display_id", "\" d1 \"").preview_display_id, " d1 ");
  EXPECT_EQ(set("preview_display_id", "null").preview_display_id, std::nullopt);
  // dump() adds the quotes and escapes that J() needs to parse the path back as a JSON string.
  const std::string folder = json::Value(dir_.string()).dump();
  EXPECT_EQ(set("screenshot_save_directory", folder.c_str()).screenshot_save_directory, dir_.string());
  EXPECT_EQ(set("screenshot_save_directory", "null").screenshot_save_directory, std::nullopt);
  EXPECT_EQ(set("capture_region_hot_key", "null").capture_region_hot_key, std::nullopt);
  // A binding may also be an array of key code, modifiers and label. All three are needed: the
  // refusal table has [17, 256] as an invalid shortcut.
  EXPECT_EQ(set("capture_window_hot_key", "[49, 6144, \"Space\"]").capture_window_hot_key,
            HotKeyBinding::make(49, 6144, "Space"));
  // Entries are trimmed and lowercased before duplicates are dropped, so " Org.App " and "org.app"
  // end as one entry.
  EXPECT_EQ(set("clipboard_history_excluded_apps", "[\" Org.App \", \"org.app\"]").clipboard_history_excluded_apps,
            std::vector<std::string>{"org.app"});
  EXPECT_EQ(set("dictation_vocabulary", "[\" Quorbit  \"]").dictation_vocabulary, std::vector<std::string>{"Quorbit"});
  EXPECT_TRUE(set("break_reminders", "{\"eyes_enabled\":true}").break_reminders.eyes_enabled);
  // Phrases too are accepted in array form, here one pair of phrase and action.
  EXPECT_EQ(set("voice_command_phrases", "[[\"grab the shot\",\"region\"]]").voice_command_phrases.size(), 1u);

  const auto text = file();
  EXPECT_EQ(text.find("VisionReasoningEffort"), std::string::npos);
  // Setting null removed the key that the line before it had stored, so no trace of it may remain
  // in the text.
  EXPECT_EQ(text.find("PreviewDisplayID"), std::string::npos);
  EXPECT_NE(text.find("\"ClipboardHistoryRetentionDays\": 1"), std::string::npos);
  // A cleared shortcut is the four bytes of null, unlike an absent key.
  EXPECT_EQ(state_->store_copy()->get_data(key::CaptureRegionHotKey), "null");
  // Every accepted change told the windows, with the snapshot it returned.
  ASSERT_EQ(events_.events().size(), 14u);
  // The last payload must equal the state's present snapshot, so the pages hold the same values as
  // the next reader.
  EXPECT_EQ(events_.events().back().payload, state_->snapshot()->to_json());
}

TEST_F(Changes, ATypedSaveFolderIsCheckedForItsFormOnlyAndStoredAsTyped) {
  // Whether it exists is for the save to say (a folder may be made later, or be on a
  // drive not plugged in yet); here only its form: at most 4096 bytes, no NUL, absolute.
  const std::string at_limit = "/" + std::string(4095, 'a');
  // The second path is settings.json itself, a regular file: it passes because only the form is
  // checked here. The third is exactly 4096 bytes, a slash and 4095 letters.
  for (const std::string& typed : {(dir_ / "not yet").string(), path_.string(), at_limit}) {
    // Passing a json::Value directly avoids escaping the path for J().
    auto stored = changes_->set_setting("screenshot_save_directory", json::Value(typed));
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(stored->screenshot_save_directory, typed);
  }
  // One byte over the limit gives 4097. The NUL is added as a one-character string because a plain
  // literal would end at it when converted; the result is the four bytes "/a", NUL and "b".
  for (const std::string& typed : {at_limit + "a", "/a" + std::string(1, '\0') + "b"}) {
    auto refused = changes_->set_setting("screenshot_save_directory", json::Value(typed));
    // Prints the length, since one text is thousands of letters long and the other contains a NUL.
    ASSERT_FALSE(refused) << typed.size();
    EXPECT_EQ(refused.error().message, "The screenshot save folder must be an absolute path.");
  }
}

TEST_F(Changes, ShortcutKeysWaitForAVoiceTakeEvenWhenUnknown) {
  bool take = true;
  // The hook captures take by reference, so assigning the variable later changes the answer
  // without setting the hook again.
  changes_->hooks().voice_take_active = [&] { return take; };
  // undo_hot_key is not a setting, yet it gets the voice sentence: the wait is decided before the
  // key is looked up. Once the take ends, the same call below answers "Unknown setting."
  for (const char* key : {"capture_region_hot_key", "undo_hot_key"}) {
    EXPECT_EQ(changes_->set_setting(key, J("null")).error().message, "Finish voice capture before changing shortcuts.");
  }
  // A key that is not a shortcut goes through during the take.
  EXPECT_TRUE(changes_->set_setting("play_feedback", J("false")));
  take = false;
  EXPECT_EQ(changes_->set_setting("undo_hot_key", J("null")).error().message, "Unknown setting.");
}

TEST_F(Changes, LaunchAtLoginAsksThePlatformAndLeavesTheFileAlone) {
  bool platform_state = false;
  // The step reports success but platform_state stays false, so only asking the platform
  // afterwards can show that nothing happened.
  changes_->hooks().set_login_item_enabled = [&](bool) -> StepResult { return {}; };  // refused silently
  changes_->hooks().login_item_enabled = [&] { return platform_state; };
  const auto before = file();
  auto r = changes_->set_setting("launch_at_login", J("true"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->launch_at_login);  // what the platform reports, not what was asked
  EXPECT_EQ(file(), before);
  platform_state = true;
  // get_settings() asks the platform again, so a change made outside the application shows up
  // without any set_setting() call.
  EXPECT_TRUE(changes_->get_settings()->launch_at_login);
  // One event, from set_setting(); reading the settings sent none.
  EXPECT_EQ(event_names(), std::vector<std::string>{"settings-changed"});
}

TEST_F(Changes, FailedDockChangeRestoresTheFileExactlyAndSendsNothing) {
  // showInDock was absent: after the rollback it must be absent again, not "true".
  changes_->hooks().set_show_in_dock = [](bool) -> StepResult { return std::unexpected("Dock refused."); };
  const auto before = file();
  auto r = changes_->set_setting("show_in_dock", J("false"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Dock refused.");
  // Comparing bytes catches a rollback that writes the old value back explicitly: the snapshot
  // would look right, but the file would have gained a key.
  EXPECT_EQ(file(), before);
  // The state in memory must be rolled back as well, not just the file.
  EXPECT_TRUE(state_->snapshot()->show_in_dock);
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(Changes, FailedShortcutRegistrationPutsBackExactlyWhatWasStored) {
  // Gives the file a stored value that is not the default, which the rollback has to keep.
  ASSERT_TRUE(changes_->set_setting("dictation_enabled", J("false")));
  // The change above sent its own event; clearing it lets the final check demand that the failed
  // change sent none.
  events_.clear();
  const auto before = file();
  std::vector<Binding> registered;
  // Refuses any text-capture chord and accepts none at all, so the new binding fails and the
  // rollback's second registration succeeds.
  changes_->hooks().register_capture_shortcuts = [&](const Settings& s) -> StepResult {
    registered.push_back(s.capture_text_hot_key);
    if (s.capture_text_hot_key) return std::unexpected("This shortcut is taken by another application.");
    return {};
  };
  auto r = changes_->set_setting("capture_text_hot_key", J(R"({"key_code":17,"modifiers":4096,"key_label":"T"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "This shortcut is taken by another application.");
  EXPECT_EQ(file(), before);  // no default bindings written for the keys that were absent
  // Two calls: the first with the new chord, the second with the binding that was in force before.
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[1], std::nullopt);  // the previous shortcuts registered again
  EXPECT_TRUE(events_.events().empty());
}

// Here the stored value stays although the caller gets an error, in contrast to the dock and
// shortcut failures. The event is therefore needed, or the windows would go on showing the
// previous model.
TEST_F(Changes, AFailedStepWithoutRollbackTellsTheWindowsWhatTheFileHolds) {
  changes_->hooks().select_speech_model = [](const std::string&) -> StepResult {
    return std::unexpected("The speech model could not be loaded.");
  };
  auto r = changes_->set_setting("speech_model", J("\"cohere-q4\""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "The speech model could not be loaded.");
  ASSERT_EQ(event_names(), std::vector<std::string>{"settings-changed"});
  EXPECT_EQ(events_.events()[0].payload["speech_model"], "cohere-q4");
  EXPECT_NE(file().find("\"speechModel\": \"cohere-q4\""), std::string::npos);
}

// Each hook adds a word to one shared list, so the final comparison checks which steps ran and
// also their order across all five changes.
TEST_F(Changes, FollowUpStepsRunForTheirKeysInOrder) {
  std::vector<std::string> calls;
  auto& h = changes_->hooks();
  h.register_available_shortcuts = [&](const Settings&) { calls.push_back("available"); };
  h.register_capture_shortcuts = [&](const Settings&) -> StepResult {
    calls.push_back("capture");
    return {};
  };
  h.apply_clipboard_history = [&](const Settings&) { calls.push_back("clipboard"); };
  h.configure_break_reminders = [&](const breaks::BreakConfiguration&) { calls.push_back("breaks"); };
  h.refresh_tray = [&](const Settings&) -> StepResult {
    calls.push_back("tray");
    return {};
  };
  h.set_highlight = [&](const std::string& c) { calls.push_back("highlight " + c); };
  ASSERT_TRUE(changes_->set_setting("clipboard_history_enabled", J("false")));
  ASSERT_TRUE(changes_->set_setting("clipboard_history_hot_key", J("null")));
  // An empty object is a valid break configuration and still runs the follow-up steps.
  ASSERT_TRUE(changes_->set_setting("break_reminders", J("{}")));
  ASSERT_TRUE(changes_->set_setting("highlight_color", J("\"green\"")));
  ASSERT_TRUE(changes_->set_setting("play_feedback", J("false")));
  // The history toggle gives "available", "clipboard", "tray"; its shortcut gives "capture",
  // "clipboard", "tray". play_feedback comes last and adds nothing after "highlight green", so it
  // has no step among these hooks.
  EXPECT_EQ(calls, (std::vector<std::string>{"available", "clipboard", "tray", "capture", "clipboard", "tray", "breaks",
                                             "tray", "highlight green"}));
}

TEST_F(Changes, NoChangeStartsWhileAnUpdateRestartIsApproved) {
  // A gate of the test's own, so approving a restart does not block other tests that use the
  // shared one.
  activity::InstallationGate gate;
  changes_->hooks().begin_activity = [&] { return gate.begin_activity(); };
  ASSERT_TRUE(gate.approve_relaunch([] { return std::nullopt; }));
  auto r = changes_->set_setting("play_feedback", J("false"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Quorbit is restarting to install an update. Try again after it reopens.");
  // After the approval is withdrawn the same change is accepted, which shows that the refusal left
  // nothing behind.
  gate.withdraw();
  ASSERT_TRUE(changes_->set_setting("play_feedback", J("false")));
  EXPECT_EQ(gate.open_leases(), 0u);  // released when the command returned
}

// Two separate checks: the order in which default shortcuts are written, using the recording
// store, and how restore_hot_keys() stores an empty binding, using s.
TEST_F(Changes, DefaultShortcutsAreWrittenInKeyOrderAndHotKeysRestoredExplicitly) {
  JsonStore s;
  std::vector<std::string> order;
  // Forwards every call to a real JsonStore and notes the key of each set_data(), the call through
  // which bindings are stored. The finished store alone could not show the order of the writes.
  struct Recording final : KeyValueStore {
    JsonStore inner;
    std::vector<std::string>* order;
    std::optional<std::string> get_string(std::string_view k) const override { return inner.get_string(k); }
    void set_string(std::string_view k, std::string_view v) override { inner.set_string(k, v); }
    std::optional<bool> get_bool(std::string_view k) const override { return inner.get_bool(k); }
    void set_bool(std::string_view k, bool v) override { inner.set_bool(k, v); }
    std::optional<std::int64_t> get_int(std::string_view k) const override { return inner.get_int(k); }
    void set_int(std::string_view k, std::int64_t v) override { inner.set_int(k, v); }
    std::optional<Bytes> get_data(std::string_view k) const override { return inner.get_data(k); }
    void set_data(std::string_view k, std::string_view v) override {
      order->emplace_back(k);
      inner.set_data(k, v);
    }
    std::optional<Dictionary> get_dictionary(std::string_view k) const override { return inner.get_dictionary(k); }
    void set_dictionary(std::string_view k, const Dictionary& v) override { inner.set_dictionary(k, v); }
    bool contains(std::string_view k) const override { return inner.contains(k); }
    void remove(std::string_view k) override { inner.remove(k); }
  } recording;
  // Must be set before the first set_data(), which follows this pointer without checking it.
  recording.order = &order;
  const ShortcutDefaults windows = {
      {"capture_region_hot_key", HotKeyBinding::make(1000, 0, "Print Screen")},
      {"capture_window_hot_key", HotKeyBinding::make(1000, 2048, "Print Screen")},
      {"capture_full_screen_hot_key", HotKeyBinding::make(1000, 4096, "Print Screen")},
  };
  apply_default_shortcuts(recording, windows);
  // The writes follow the stored key names in ascending order, so full screen comes first although
  // it stands last in the list above.
  EXPECT_EQ(order, (std::vector<std::string>{"CaptureFullScreenHotKey", "CaptureRegionHotKey", "CaptureWindowHotKey"}));
  EXPECT_EQ(capture_window_hot_key(recording.inner), HotKeyBinding::make(1000, 2048, "Print Screen"));
  EXPECT_TRUE(platform_default_shortcuts().empty());

  // The snapshot of an empty store has no region binding. Restoring it writes "null" instead of
  // leaving the key absent.
  restore_hot_keys(s, Settings::read(JsonStore{}));
  EXPECT_EQ(s.get_data(key::CaptureRegionHotKey), "null");
  EXPECT_EQ(dictation_hot_key(s), std::nullopt);
  // A stored null counts as an explicit choice of no shortcut, so the dictation binding is no
  // longer reported as the default.
  EXPECT_FALSE(dictation_hot_key_is_default(s));
}

TEST_F(Changes, ChosenFolderIsCheckedThenStoredWithoutAnEvent) {
  // No folder chosen is a success with an empty inner value, not an error.
  auto none = apply_chosen_directory(*state_, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // Unlike a typed folder, a chosen one must exist at this moment, and the system's reason becomes
  // part of the sentence.
  auto missing = apply_chosen_directory(*state_, dir_ / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "The screenshot save folder is unavailable: " + (dir_ / "nowhere").string() +
                                         " (No such file or directory). Choose another folder in Settings.");
  auto not_folder = apply_chosen_directory(*state_, path_);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().message,
            "The screenshot save location is not a folder: " + path_.string() + ". Choose another folder in Settings.");
  // The byte 0xff never occurs in valid UTF-8. The folder is really created, so that a missing
  // folder cannot be the reason for the refusal.
  const fs::path odd = dir_ / std::string("bad\xff");
  fs::create_directories(odd);
  EXPECT_EQ(apply_chosen_directory(*state_, odd).error().message, "The selected folder path could not be represented.");
  auto chosen = apply_chosen_directory(*state_, dir_);
  // Checks first that the call succeeded and then that it holds settings, before the next line
  // goes through both layers.
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->screenshot_save_directory, dir_.string());
  // apply_chosen_directory() is given only the state and no event sink, so even the successful
  // choice leaves the list empty.
  EXPECT_TRUE(events_.events().empty());
}

}  // namespace
}  // namespace quorbit::core::settings
