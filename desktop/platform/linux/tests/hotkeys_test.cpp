// The Linux platform's global hot keys on a private X server: keys pressed with xdotool
// (XTest) while a page of ours has the focus, the voice routing's calls, the refusals, and
// a page hearing the launch's report of a shortcut another program holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/shortcuts/health.h"
#include "desktop/shortcuts/shortcuts.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

// Xlib last: its macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quorbit::desktop::testing {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using platform::HotkeyAction;
using platform::LinuxPlatform;

// A voice routing that only notes the held chords' calls, in order.
struct NotingRouting : platform::VoiceRouting {
  void shortcut_with_grace(const window_shell::AppHandle&, bool pressed, bool rectangle, bool) override {
    note(pressed ? (rectangle ? "press rectangle" : "press") : "release");
  }
  void rectangle(const window_shell::AppHandle&) override { note("rectangle"); }
  void dictation(const window_shell::AppHandle&, bool command) override {
    note(command ? "dictation command" : "dictation");
  }
  void upgrade_dictation(const window_shell::AppHandle&, bool command) override {
    note(command ? "upgrade command" : "upgrade");
  }
  void cancel(const window_shell::AppHandle&) override { note("cancel"); }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex);
    return noted;
  }
  void note(std::string call) {
    std::lock_guard lock(mutex);
    noted.push_back(std::move(call));
  }
  std::mutex mutex;
  std::vector<std::string> noted;  // under mutex
};

// Waits up to five seconds for the condition.
// Another program: an X client of its own that holds a combination on the root.
struct OtherProgram {
  Display* display = XOpenDisplay(nullptr);
  OtherProgram(KeySym key, unsigned modifiers) {
    XGrabKey(display, XKeysymToKeycode(display, key), modifiers, DefaultRootWindow(display), True, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
  }
  ~OtherProgram() { XCloseDisplay(display); }
};

struct Hotkeys : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("quorbit-hotkeys-" + std::to_string(::getpid()));
  GtkHarness h;
  LinuxPlatform linux;
  std::shared_ptr<NotingRouting> routing = std::make_shared<NotingRouting>();
  std::mutex mutex;
  std::vector<std::string> keys_seen;  // keydown keys the focused page saw, under mutex

  void SetUp() override {
    fs::create_directories(dir);
    auto a = h.app->handle();
    a.manage(std::shared_ptr<core::settings::SettingsState>(
        core::settings::SettingsState::open(dir / "settings.json").value()));
    a.manage(std::shared_ptr<platform::VoiceRouting>(routing));
    h.commands["key"] = [this](const window_shell::AppHandle&, IpcRequest& r) {
      std::lock_guard lock(mutex);
      keys_seen.push_back(r.args["key"].get<std::string>());
      r.reply.send(Answer::result(nullptr));
      return true;
    };
    h.page("index.html", R"(<p>focused</p><script>
      document.addEventListener("keydown", e => call("key", {key: e.key}));
      report("ready");
    </script>)");
  }
  void TearDown() override { fs::remove_all(dir); }

  bool page_saw(const std::string& key) {
    std::lock_guard lock(mutex);
    return std::ranges::find(keys_seen, key) != keys_seen.end();
  }

  // Opens a focused page, then runs the steps on a thread of their own while the loop runs.
  void run(std::function<void(const window_shell::AppHandle&)> steps) {
    std::thread worker;
    h.until = [&](const window_shell::AppHandle& a) {
      worker = std::thread([this, a, steps] {
        steps(a);
        a.force_exit(0);
      });
      return false;
    };
    h.run(
        [&](const window_shell::AppHandle& a) {
          ASSERT_TRUE(a.create_window({.label = "a", .url = "index.html"}));
          EXPECT_TRUE(linux.windows->focus_window(a, "a"));
        },
        std::chrono::seconds(60));
    worker.join();
  }
};

TEST_F(Hotkeys, AHeldVoiceChordGivesOnePressAndOneReleaseAndNoKeyToTheFocusedProgram) {
  run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(linux.shortcuts->register_hotkey(app, HotkeyAction::VoiceCapture, "Control+Alt+Space", {}));
    (void)shell("xdotool keydown ctrl+alt+space; sleep 0.6; xdotool keyup space keyup alt keyup ctrl");
    (void)shell("xdotool key x");
    EXPECT_TRUE(test_support::wait_until([&] { return page_saw("x"); })) << "the page never had the focus";
    EXPECT_FALSE(page_saw(" "));
    EXPECT_EQ(routing->calls(), (std::vector<std::string>{"press", "release"}));

    // Unregistering while the chord is up still cancels what the routing holds, once.
    ASSERT_TRUE(linux.shortcuts->unregister_hotkey(app, HotkeyAction::VoiceCapture));
    EXPECT_TRUE(test_support::wait_until([&] { return routing->calls().size() == 3; }));
    EXPECT_EQ(routing->calls().back(), "cancel");
    (void)shell("xdotool key ctrl+alt+space");
    EXPECT_TRUE(test_support::wait_until([&] { return page_saw(" "); }));  // no longer ours
    EXPECT_EQ(routing->calls().size(), 3u);
  });
}

TEST_F(Hotkeys, PlainActionsFireOnceAndTextsX11CannotServeAreRefused) {
  run([&](const window_shell::AppHandle& app) {
    std::atomic<int> fired{0};
    auto count = [&](HotkeyAction a) {
      EXPECT_TRUE(app.is_main_thread());
      if (a == HotkeyAction::OpenLibrary) ++fired;
    };
    ASSERT_TRUE(linux.shortcuts->register_hotkey(app, HotkeyAction::OpenLibrary, "Control+Alt+KeyL", count));
    // Registering again replaces the grab instead of failing on it.
    ASSERT_TRUE(linux.shortcuts->register_hotkey(app, HotkeyAction::OpenLibrary, "Control+Alt+KeyL", count));
    (void)shell("xdotool keydown ctrl+alt+l; sleep 0.6; xdotool keyup l keyup alt keyup ctrl");
    EXPECT_TRUE(test_support::wait_until([&] { return fired.load() == 1; }));
    // The held key repeats; a second call would come within this.
    EXPECT_TRUE(test_support::holds_for([&] { return fired.load() == 1; }, std::chrono::milliseconds(200)));

    // The right Control key alone: a native watch on raw key events.
    std::atomic<int> control{0};
    ASSERT_TRUE(linux.shortcuts->register_hotkey(app, HotkeyAction::OpenSettings, "Native:62:0",
                                                 [&](HotkeyAction) { ++control; }));
    (void)shell("xdotool key Control_R");
    EXPECT_TRUE(test_support::wait_until([&] { return control.load() == 1; }));
    (void)shell("xdotool keydown Shift_L keydown Control_R keyup Control_R keyup Shift_L");
    ASSERT_TRUE(linux.shortcuts->unregister_hotkey(app, HotkeyAction::OpenSettings));
    (void)shell("xdotool key Control_R");
    EXPECT_TRUE(test_support::holds_for([&] { return control.load() == 1; }, std::chrono::milliseconds(200)));

    const std::pair<HotkeyAction, const char*> refused[] = {
        {HotkeyAction::CaptureRegion, "hotkey CaptureRegion could not be registered: Invalid native shortcut."},
        {HotkeyAction::Dictate,
         "hotkey Dictate could not be registered: This key cannot be registered as a shortcut on this keyboard."},
        {HotkeyAction::PickColor,
         "hotkey PickColor could not be registered: This key cannot be registered as a shortcut on this keyboard."},
    };
    const char* texts[] = {"Native:63", "Native:63:4096", "Fn"};
    for (std::size_t i = 0; i < 3; ++i) {
      auto done = linux.shortcuts->register_hotkey(app, refused[i].first, texts[i], {});
      ASSERT_FALSE(done) << texts[i];
      EXPECT_EQ(done.error().display(), refused[i].second);
    }
    EXPECT_TRUE(linux.shortcuts->unregister_hotkey(app, HotkeyAction::CaptureWindow));  // never registered
  });
}

TEST_F(Hotkeys, ACombinationAnotherProgramHoldsIsTheRegistrationsSentence) {
  run([&](const window_shell::AppHandle& app) {
    OtherProgram other(XK_r, ControlMask | Mod1Mask);
    auto done = linux.shortcuts->register_hotkey(app, HotkeyAction::CaptureRegion, "Control+Alt+KeyR", {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "hotkey CaptureRegion could not be registered: Another program already uses this shortcut.");
  });
}

// The launch's report of a shortcut another program holds, as a listening page hears it.
TEST(ShortcutProblems, APageHearsTheLaunchReportOfAShortcutAnotherProgramHolds) {
  fs::path dir = fs::temp_directory_path() / ("quorbit-problems-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GtkHarness h;
  auto handle = h.app->handle();
  handle.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<LinuxPlatform>()}));
  handle.manage(std::make_shared<shortcuts::ShortcutHealth>());
  handle.manage(std::shared_ptr<platform::VoiceRouting>(std::make_shared<NotingRouting>()));
  auto state = std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(dir / "settings.json").value());
  ASSERT_TRUE(state->update([](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
    core::settings::set_hot_key(
        s, "capture_region_hot_key",
        core::settings::HotKeyBinding::make(15, core::settings::kControl | core::settings::kOption, "R"));
    return {};
  }));
  handle.manage(state);
  OtherProgram other(XK_r, ControlMask | Mod1Mask);
  // The page listens, then the launch's two steps run: register what can be, report.
  h.commands["listening"] = [&](const window_shell::AppHandle& a, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    shortcuts::report_at_launch(a, shortcuts::register_available_shortcuts(a, state->snapshot().value()),
                                dir / "shortcut-notice.json");
    return true;
  };
  h.page("index.html", R"(<script>
    window.__quorbitEvent = (m) => {
      if (m.event === "shortcut-problems-changed") report(JSON.stringify(m.payload));
    };
    (async () => {
      await call("shell:event.listen", {event: "shortcut-problems-changed", target: label});
      await call("listening");
    })();
  </script>)");
  // The grabs and watchers hold the application: let them go before the loop ends.
  h.until = [](const window_shell::AppHandle& a) { return shortcuts::unregister_all(a).has_value(); };
  ::testing::internal::CaptureStderr();
  h.run([](const window_shell::AppHandle& a) { ASSERT_TRUE(a.create_window({.label = "a", .url = "index.html"})); });
  auto printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(h.reports["a"].is_string()) << printed;
  EXPECT_EQ(h.reports["a"].get<std::string>(),
            R"([{"action":"CaptureRegion","binding":{"key_code":15,"modifiers":6144,"key_label":"R"},)"
            R"("message":"hotkey CaptureRegion could not be registered: Another program already uses this )"
            R"(shortcut.","help":null}])");
  EXPECT_NE(printed.find("could not register CaptureRegion: hotkey CaptureRegion could not be registered: Another "
                         "program already uses this shortcut.\n"),
            std::string::npos)
      << printed;
  fs::remove_all(dir);
}

// The recorder: the settings page is focused and listens; the library page listens too.
TEST(ShortcutRecorder, KeysOfTheFocusedSettingsWindowBecomeOneBindingAndNeverReachThePage) {
  fs::path dir = fs::temp_directory_path() / ("quorbit-recorder-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GtkHarness h;
  LinuxPlatform linux;
  auto state = std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(dir / "settings.json").value());
  h.app->handle().manage(state);
  std::mutex mutex;
  std::vector<std::string> seen;  // "label event payload" and "label keydown key", under mutex
  auto note = [&](std::string line) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(line));
  };
  auto take = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(seen, {});
  };
  h.commands["seen"] = [&](const window_shell::AppHandle&, IpcRequest& r) {
    note(r.window + " " + r.args["what"].get<std::string>());
    r.reply.send(Answer::result(nullptr));
    return true;
  };
  h.page("index.html", R"(<script>
    window.__quorbitEvent = (m) => call("seen", {what: m.event + " " + JSON.stringify(m.payload)});
    document.addEventListener("keydown", (e) => call("seen", {what: "keydown " + e.key}));
    (async () => {
      await call("shell:event.listen", {event: "shortcut-recorded", target: label});
      await call("shell:event.listen", {event: "shortcut-recording-error", target: label});
      report("ready");
    })();
  </script>)");
  std::thread worker;
  h.until = [&](const window_shell::AppHandle& app) {
    if (h.reports.size() < 2) return false;
    worker = std::thread([&, app] {
      EXPECT_TRUE(linux.windows->focus_window(app, "settings"));
      state->shortcut_recording = true;
      auto record = [&](const std::string& keys) {
        EXPECT_TRUE(linux.shortcuts->record_shortcut(app, true));  // a fresh recording each time
        (void)shell("xdotool " + keys);
        test_support::wait_until([&] {
          std::lock_guard lock(mutex);
          return !seen.empty();
        });
        // A second line (a keydown reported twice) would come within this.
        (void)test_support::holds_for(
            [&] {
              std::lock_guard lock(mutex);
              return seen.size() < 2;
            },
            std::chrono::milliseconds(300));
        return take();
      };
      using Lines = std::vector<std::string>;
      EXPECT_EQ(record("key super+shift+5"),
                (Lines{R"(settings shortcut-recorded {"key_code":23,"modifiers":768,"key_label":"5"})"}));
      EXPECT_EQ(record("key Control_L"),
                (Lines{R"(settings shortcut-recorded {"key_code":59,"modifiers":0,"key_label":"Control"})"}));
      EXPECT_EQ(record("key Escape"), (Lines{"settings shortcut-recorded null"}));
      // A held key reports once; the recorder says nothing more until it starts again.
      EXPECT_EQ(record("keydown ctrl+alt+r sleep 0.6 keyup r keyup alt keyup ctrl key b"),
                (Lines{R"(settings shortcut-recorded {"key_code":15,"modifiers":6144,"key_label":"R"})"}));
      EXPECT_EQ(record("key F24"),
                (Lines{"settings shortcut-recording-error \"This keyboard key could not be identified. Try another "
                       "key or press Escape to cancel.\""}));

      // Recording mode off: keys reach the page again.
      state->shortcut_recording = false;
      (void)shell("xdotool key b");
      test_support::wait_until([&] {
        std::lock_guard lock(mutex);
        return !seen.empty();
      });
      EXPECT_EQ(take(), Lines{"settings keydown b"});
      EXPECT_TRUE(linux.shortcuts->record_shortcut(app, false));
      app.force_exit(0);
    });
    return false;
  };
  h.run(
      [&](const window_shell::AppHandle& app) {
        ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html"}));
        ASSERT_TRUE(app.create_window({.label = "settings", .url = "index.html"}));
      },
      std::chrono::seconds(60));
  worker.join();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::desktop::testing
