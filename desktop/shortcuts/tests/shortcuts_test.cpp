// Shortcut registration, health and recording mode over a platform that records what is
// registered and refuses the combinations "another program" holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "desktop/shortcuts/health.h"
#include "desktop/shortcuts/recording.h"
#include "desktop/shortcuts/shortcuts.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::shortcuts {
namespace {

namespace fs = std::filesystem;
namespace settings = core::settings;
using platform::HotkeyAction;
using platform::PlatformError;
using platform::Result;
using settings::HotKeyBinding;

// Runs the shortcut functions against real settings in a temporary folder and a platform whose
// refusals each test chooses. Tests write bindings into the store with bind, pass a snapshot from
// now() or the app handle to the function under test, then compare three things: the sentence
// returned, the platform's map of registrations and the problems kept in ShortcutHealth. Binding
// alone registers nothing, so a test has to call a registering function before it looks at the
// map. The platform object is shared between the fixture and the app, which lets a test free or
// take a combination between two calls.
constexpr std::uint32_t kControl = settings::kControl, kOption = settings::kOption, kCommand = settings::kCommand;

// Registers by accelerator text; "taken" texts are held by another program.
struct RecordingPlatform : platform::HeadlessPlatform {
  // Compared as whole strings, so an entry must be spelled exactly as the accelerator text
  // arrives, for example "Control+Comma".
  std::set<std::string> taken;
  std::map<platform::HotkeyAction, std::string> registered;
  // The refusal comes before the map is written, so a refused action gains no entry and contains()
  // tells success from failure. Accepted calls go on to the headless platform as well.
  Result<> register_hotkey(const window_shell::AppHandle& app, platform::HotkeyAction action, std::string_view text,
                           platform::HotkeyHandler handler) override {
    if (taken.contains(std::string(text)))
      return std::unexpected(PlatformError::hotkey(action, "Another program already uses this shortcut."));
    registered[action] = std::string(text);
    return HeadlessPlatform::register_hotkey(app, action, text, std::move(handler));
  }
  Result<> unregister_hotkey(const window_shell::AppHandle& app, platform::HotkeyAction action) override {
    // Erasing an action that has no entry does nothing, so unregistering an unbound action is
    // harmless here.
    registered.erase(action);
    return HeadlessPlatform::unregister_hotkey(app, action);
  }
};

struct Shortcuts : ::testing::Test {
  // The process id and test name keep tests that run at the same time out of each other's
  // settings. The name is available because gtest builds the fixture while its test is current.
  fs::path dir = fs::temp_directory_path() / ("quorbit-shortcuts-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle h = app.handle();
  // Kept under its concrete type so that tests can reach taken and registered, while the Shell in
  // SetUp shares the same object.
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::shared_ptr<settings::SettingsState> state;

  void SetUp() override {
    fs::create_directories(dir);
    h.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    h.manage(std::make_shared<ShortcutHealth>());
    // value() throws when the store cannot be opened, so no test body runs without settings.
    state = std::shared_ptr<settings::SettingsState>(settings::SettingsState::open(dir / "settings.json").value());
    ASSERT_TRUE(state->complete_onboarding());
    h.manage(state);
    h.manage(std::make_shared<settings::SettingChanges>(*state, h.events()));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes the store directly and registers nothing. A failed ASSERT in here leaves only this
  // helper, and the calling test carries on.
  void bind(std::string_view key, std::optional<core::settings::HotKeyBinding> binding) {
    ASSERT_TRUE(state->update([&](settings::JsonStore& s) -> std::expected<void, settings::SettingsError> {
      settings::set_hot_key(s, key, binding);
      return {};
    }));
  }
  // A copy by value: later bind calls do not alter a snapshot taken earlier, which the reset test
  // relies on for its before value.
  settings::Settings now() { return state->snapshot().value(); }
  std::vector<std::string> problem_actions() {
    std::vector<std::string> out;
    for (const auto& p : h.state<ShortcutHealth>().problems()) out.emplace_back(platform::hotkey_action_name(p.action));
    return out;
  }
};

// The option bit is written as Alt in accelerator texts, so this binding registers as
// "Control+Alt+KeyR".
const core::settings::HotKeyBinding kRegion =
    core::settings::HotKeyBinding::make(15, kControl | kOption, "R");  // Control+Alt+R
const core::settings::HotKeyBinding kEscape = core::settings::HotKeyBinding::make(53, 0, "Esc");

// The steps share one store, so each adds to the bindings that the earlier ones left.
TEST_F(Shortcuts, ValidationGivesTheFirstSentenceInListOrder) {
  auto palette = [] { return true; };
  bind("capture_region_hot_key", kRegion);
  EXPECT_TRUE(validate_shortcuts(now(), palette));

  bind("open_library_hot_key", kRegion);
  EXPECT_EQ(validate_shortcuts(now(), palette),
            std::unexpected(std::string("Each action needs a different shortcut.")));

  // The right and left Super keys alone are one chord, as is Super with its own bit.
  bind("open_library_hot_key", core::settings::HotKeyBinding::make(54, 0, "Right Command"));
  // capture_region still holds kRegion, so the only clash is between key 54 without modifiers and
  // key 55 with kCommand. Comparing the fields one by one would take them for two different
  // shortcuts.
  bind("capture_window_hot_key", core::settings::HotKeyBinding::make(55, kCommand, "Command"));
  EXPECT_EQ(validate_shortcuts(now(), palette),
            std::unexpected(std::string("Each action needs a different shortcut.")));

  // The Super pair still clashes, so two rules are now broken and the sentence for capture_region
  // has to win.
  bind("capture_region_hot_key", kEscape);
  EXPECT_EQ(validate_shortcuts(now(), palette),
            std::unexpected(std::string("Escape only cancels recording and cannot be a shortcut.")));
  EXPECT_TRUE(platform->registered.empty());

  // The strict path stops there, before anything is unregistered.
  platform->registered[platform::HotkeyAction::PickColor] = "kept";
  EXPECT_EQ(register_capture_shortcuts(h, now()),
            std::unexpected(std::string("Escape only cancels recording and cannot be a shortcut.")));
  // Unregistering PickColor would have erased this planted entry, so its survival shows that
  // validation comes first.
  EXPECT_EQ(platform->registered.at(platform::HotkeyAction::PickColor), "kept");
}

TEST_F(Shortcuts, TheLenientPathRegistersWhatItCanAndListsTheRest) {
  bind("capture_region_hot_key", kRegion);
  bind("open_library_hot_key", kRegion);
  bind("pick_color_hot_key", kEscape);
  bind("open_settings_hot_key", core::settings::HotKeyBinding::make(43, kControl, ","));
  // This is the text that key 43 with kControl registers under.
  platform->taken.insert("Control+Comma");

  auto problems = register_available_shortcuts(h, now());
  // Of the four bindings above only the first can be registered: the second repeats it, the third
  // is Escape and the fourth is taken.
  ASSERT_EQ(problems.size(), 3u);
  // PickColor was bound third yet comes first, so the order is that of the actions, not of the
  // bind calls. Comparing the dump also fixes the field order and the null help.
  EXPECT_EQ(problems[0].to_json().dump(),
            R"({"action":"PickColor","binding":{"key_code":53,"modifiers":0,"key_label":"Esc"},)"
            R"("message":"Escape only cancels recording and cannot be a shortcut.","help":null})");
  EXPECT_EQ(problems[1].action, platform::HotkeyAction::OpenLibrary);
  EXPECT_EQ(problems[1].message, "Another Quorbit action already uses this shortcut.");
  EXPECT_EQ(problems[2].message,
            "hotkey OpenSettings could not be registered: Another program already uses this shortcut.");
  EXPECT_EQ(platform->registered.at(platform::HotkeyAction::CaptureRegion), "Control+Alt+KeyR");
  EXPECT_FALSE(platform->registered.contains(platform::HotkeyAction::OpenLibrary));
  // The lenient path leaves the stored list to its caller.
  EXPECT_TRUE(h.state<ShortcutHealth>().problems().empty());
}

TEST_F(Shortcuts, AStrictRegistrationThatFailsHalfwayReplacesTheProblems) {
  // An old entry for another action, so that the check below can tell replacing the list from
  // adding to it.
  replace(h, {Problem::make(h, platform::HotkeyAction::PickColor, kRegion, "stale")});
  bind("capture_region_hot_key", kRegion);
  bind("open_library_hot_key", core::settings::HotKeyBinding::make(37, kControl | kOption, "L"));
  bind("open_settings_hot_key", core::settings::HotKeyBinding::make(43, kControl, ","));
  // Blocks the middle one of three bindings, leaving one action before the failure and one after
  // it.
  platform->taken.insert("Control+Alt+KeyL");

  EXPECT_EQ(register_capture_shortcuts(h, now()),
            std::unexpected(std::string("hotkey OpenLibrary could not be registered: Another program already uses "
                                        "this shortcut.")));
  // The failure does not undo what was registered before it, and the actions after it are not
  // reached.
  EXPECT_TRUE(platform->registered.contains(platform::HotkeyAction::CaptureRegion));
  EXPECT_FALSE(platform->registered.contains(platform::HotkeyAction::OpenSettings));
  EXPECT_EQ(problem_actions(), std::vector<std::string>{"OpenLibrary"});

  platform->taken.clear();
  EXPECT_TRUE(register_capture_shortcuts(h, now()));
  EXPECT_TRUE(problem_actions().empty());
  EXPECT_EQ(platform->registered.at(platform::HotkeyAction::OpenSettings), "Control+Comma");
}

TEST_F(Shortcuts, TheLaunchOpensSettingsOncePerNewSetOfProblems) {
  auto notice = dir / "shortcut-notice.json";
  auto problem = Problem::make(h, platform::HotkeyAction::CaptureRegion, kRegion, "taken");
  // Without a notification server (the headless platform refuses notices).
  report_at_launch(h, {problem, problem}, notice);
  ASSERT_TRUE(h.window("settings"));
  std::ifstream file(notice);
  std::string text((std::istreambuf_iterator<char>(file)), {});
  // Two equal problems leave one name: the notice file keeps the set of actions, without messages
  // or bindings.
  EXPECT_EQ(text, R"(["CaptureRegion"])");

  // The window has to go first, or the next check could not tell a newly opened one from this one.
  ASSERT_TRUE(h.destroy("settings"));
  report_at_launch(h, {problem}, notice);
  EXPECT_FALSE(h.window("settings"));  // the same set: nothing opens

  {
    // Opening the stream empties the file, and the end of the block flushes and closes it before
    // it is read.
    std::ofstream broken(notice);
    broken << "{not a list";
  }
  // An unreadable notice counts as no notice, so the same problem is new again and Settings opens.
  EXPECT_TRUE(read_notice(notice).empty());
  report_at_launch(h, {problem}, notice);
  EXPECT_TRUE(h.window("settings"));

  report_at_launch(h, {}, notice);
  // With no problems left the file is removed, so the next problem meets the same state as the
  // first launch above.
  EXPECT_FALSE(fs::exists(notice));
  EXPECT_TRUE(h.state<ShortcutHealth>().problems().empty());
}

TEST_F(Shortcuts, RecordingModeOnlyFromSettingsAndItAlwaysEnds) {
  // The window is checked even when the mode is being switched off.
  EXPECT_EQ(set_shortcut_recording(h, "library", false),
            std::unexpected(std::string("Shortcuts can only be recorded in Settings or Setup.")));
  // Settings may record, but no such window was opened in this test, so the request fails on
  // focus.
  EXPECT_EQ(
      set_shortcut_recording(h, "settings", true),
      std::unexpected(std::string("Focus Settings or Setup and finish voice capture before recording a shortcut.")));

  // The mode is on; ending it meets a combination taken meanwhile.
  bind("capture_region_hot_key", kRegion);
  bind("open_settings_hot_key", core::settings::HotKeyBinding::make(43, kControl, ","));
  // Set by hand because the regular way in was just refused.
  state->shortcut_recording = true;
  platform->taken.insert("Control+Alt+KeyR");
  platform->script<Result<>>("record_shortcut", {});
  EXPECT_EQ(finish_shortcut_recording(h),
            std::unexpected(std::string("hotkey CaptureRegion could not be registered: Another program already uses "
                                        "this shortcut.")));
  EXPECT_FALSE(state->shortcut_recording.load());  // the other shortcuts work again
  // Unlike the strict path, this one goes on after CaptureRegion fails and still registers the
  // later action.
  EXPECT_TRUE(platform->registered.contains(platform::HotkeyAction::OpenSettings));
  EXPECT_EQ(problem_actions(), std::vector<std::string>{"CaptureRegion"});

  // Only a recorder that cannot be stopped keeps the mode.
  state->shortcut_recording = true;
  platform->script<Result<>>("record_shortcut", std::unexpected(PlatformError::native("stuck")));
  // The platform's own sentence is passed on unchanged, and registration is not reported on.
  EXPECT_EQ(finish_shortcut_recording(h), std::unexpected(std::string("stuck")));
  EXPECT_TRUE(state->shortcut_recording.load());
}

TEST_F(Shortcuts, ResetWritesTheDefaultsOrPutsThePreviousOnesBack) {
  bind("capture_region_hot_key", kRegion);
  auto before = now();
  platform->taken.insert("Control+Alt+Space");  // the voice default
  auto reset = reset_hot_keys(h);
  ASSERT_FALSE(reset);
  // The default for this action is no binding, so finding kRegion here shows that the old value
  // was put back.
  EXPECT_EQ(now().capture_region_hot_key, before.capture_region_hot_key);
  EXPECT_EQ(now().voice_capture_hot_key, before.voice_capture_hot_key);

  platform->taken.clear();
  reset = reset_hot_keys(h);
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ(reset->capture_region_hot_key, std::nullopt);
  // Key 49 with these modifiers is the "Control+Alt+Space" that blocked the first attempt.
  EXPECT_EQ(reset->voice_capture_hot_key, core::settings::HotKeyBinding::make(49, kControl | kOption, "Space"));
  EXPECT_EQ(reset->clipboard_history_hot_key, core::settings::HotKeyBinding::make(9, kOption | kCommand, "V"));
}

}  // namespace
}  // namespace quorbit::desktop::shortcuts
