// Dictation on X11 as a user meets it: speech into the microphone, the text typed into
// another program's field through AT-SPI and a paste, the user's clipboard put back,
// and the refusals before anything is transcribed.
#include <gtest/gtest.h>

#include "desktop/dictation/tests/x11/dictation_app.h"
#include "tests/support/clipboard_owner.h"

// Last: Xlib's macros (Status, None, …) would break the program's own headers.
#include <X11/Xlib.h>

namespace quorbit::desktop::testing {
namespace {

std::string pasted_clipboard() {
  return shell("xclip -selection clipboard -o -display " + test_support::shared_x_server().display() + " 2>/dev/null");
}

TEST(DictationX11, ASpokenTakeIsTypedAndTheUsersCopyComesBack) {
  DictationApp dictation;
  ASSERT_TRUE(dictation.accessibility()) << "the session bus did not turn accessibility on";
  ASSERT_TRUE(dictation.sound->ready());
  dictation.speaks("hello from quorbit");
  auto fixture = dictation.spoken("hello from quorbit");
  Field field({"--field", "entry"});
  ASSERT_TRUE(field.ready());
  dictation.run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(test_support::wait_until(
        [&] { return clipboard_history::clipboard_history_query(app, "", "all", 1).has_value(); }));
    ASSERT_TRUE(test_support::wait_until([&] { return clipboard_history::testing::monitor_primed(app); }));
    ASSERT_TRUE(test_support::xclip(test_support::shared_x_server().display(), "the user's copy"));
    ASSERT_TRUE(test_support::wait_until(
        [&] { return DictationApp::previews(app) == std::vector<std::string>{"the user's copy"}; }));

    // The field's program has registered with the accessibility bus.
    ASSERT_TRUE(test_support::wait_until([&] {
      auto target = dictation.platform->applications->focused_text_target();
      return target && target->accepts_text;
    }));
    auto outcome = dictation.take(app, false, fixture);
    EXPECT_EQ(outcome, dictation::TakeOutcome::done()) << outcome.text;
    EXPECT_TRUE(field.shows("Hello from quorbit.")) << field.text();
    EXPECT_TRUE(test_support::wait_until([] { return pasted_clipboard() == "the user's copy"; })) << pasted_clipboard();
    // The history has looked at the clipboard since the restore.
    EXPECT_TRUE(test_support::wait_until([&] { return clipboard_history::testing::monitor_caught_up(app); }));
    EXPECT_EQ(DictationApp::previews(app), std::vector<std::string>{"the user's copy"})
        << "the history records neither the transient text nor the restore";
  });
}

TEST(DictationX11, RefusedBeforeTranscribing) {
  DictationApp dictation;
  ASSERT_TRUE(dictation.accessibility());
  dictation.speaks("never");
  dictation.run([&](const window_shell::AppHandle& app) {
    auto refusal = [&](const std::unique_ptr<dictation::Session>& session) {
      std::optional<std::string> sentence;
      test_support::wait_until([&] { return (sentence = dictation.voice->refused(session->number())).has_value(); });
      return sentence.value_or("<none>");
    };
    // Each field's program has registered with the accessibility bus before the press, as
    // a field the user has typed into has.
    auto focused = [&](pid_t pid) {
      return test_support::wait_until([&] {
        auto target = dictation.platform->applications->focused_text_target();
        return target && target->application.pid == pid && (target->accepts_text || target->password_field);
      });
    };
    {
      Field password({"--field", "password", "--text", "hunter2"});
      ASSERT_TRUE(password.ready());
      ASSERT_TRUE(focused(password.pid()));
      auto session = dictation::Session::begin(app, false);
      EXPECT_EQ(refusal(session), "Nothing is typed into a password field.");
    }
    {
      Field entry({"--field", "entry"});
      ASSERT_TRUE(entry.ready());
      ASSERT_TRUE(focused(entry.pid()));
      // Another client holds the keyboard, as a password prompt does.
      Display* other = XOpenDisplay(test_support::shared_x_server().display().c_str());
      ASSERT_NE(other, nullptr);
      ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
                GrabSuccess);
      XSync(other, False);
      auto session = dictation::Session::begin(app, false);
      EXPECT_EQ(refusal(session), "Secure Keyboard Entry is on in another app, so Quorbit can’t type.");
      XUngrabKeyboard(other, CurrentTime);
      XCloseDisplay(other);
    }
    {
      ASSERT_TRUE(app.create_window({.label = "settings", .title = "Settings", .visible = true, .focused = true}));
      ASSERT_TRUE(test_support::wait_until([&] { return dictation::quorbit_window_has_keyboard(app); }));
      auto session = dictation::Session::begin(app, false);
      EXPECT_EQ(refusal(session), "Dictation can’t type into Quorbit’s own windows yet.");
      (void)app.set_visible("settings", false);
    }
  });
}

// Debian's xterm, known by its Debian desktop-file id, pastes the PRIMARY selection on
// Shift+Insert: the words arrive as spoken (a terminal's text is not polished into a
// sentence) and stay on the clipboard.
TEST(DictationX11, DictationIntoDebiansXtermIsPastedAsSpoken) {
  DictationApp dictation;
  ASSERT_TRUE(dictation.accessibility());
  dictation.speaks("list the files");
  auto fixture = dictation.spoken("list the files");
  Xterm terminal;
  ASSERT_TRUE(terminal.ready(*dictation.platform->applications)) << "xterm did not start or take the keyboard";
  auto focus = dictation.platform->applications->keyboard_focus_application();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->bundle_id, "debian-xterm");
  EXPECT_TRUE(focus->terminal);
  dictation.run([&](const window_shell::AppHandle& app) {
    auto outcome = dictation.take(app, false, fixture);
    EXPECT_EQ(outcome.kind, dictation::TakeOutcome::Kind::done) << outcome.text;
    EXPECT_TRUE(terminal.shows("list the files")) << terminal.typed();
    EXPECT_EQ(pasted_clipboard(), "list the files") << "the sent text stays on the clipboard";
  });
}

}  // namespace
}  // namespace quorbit::desktop::testing
