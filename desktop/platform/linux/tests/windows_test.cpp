// The Linux platform's windows on a private X server: chrome and backdrops with and
// without a compositor, focus and visibility of real windows, the theme mark of dark
// windows, the window menu, the capture-exclusion flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "desktop/app/linux_platform.h"
#include "desktop/platform/main_thread.h"
#include "desktop/records/placement.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using platform::LinuxPlatform;
using namespace std::chrono_literals;

// No page draws captions: the main windows keep the window manager's frame.
TEST(LinuxChrome, BackdropsAndGlassOnlyOnACompositedScreenAndNeverCaptions) {
  // The X server is shared with other tests, so the compositor started here has to be stopped
  // again before the end. The first three checks need a screen without one.
  auto& x = test_support::shared_x_server();
  LinuxPlatform linux;
  EXPECT_EQ(linux.windows->hud_backdrop(), "hud");
  EXPECT_EQ(linux.windows->window_chrome("library").query(), "");
  EXPECT_EQ(linux.windows->window_chrome("activity").query(), "");
  x.start_compositor();
  // The same platform object now answers differently, so the compositor's presence must be looked
  // up at each call and not remembered from construction.
  EXPECT_EQ(linux.windows->hud_backdrop(), "glass");
  EXPECT_EQ(linux.windows->window_chrome("library").query(), "&backdrop=sidebar");
  EXPECT_EQ(linux.windows->window_chrome("editor-7").query(), "&backdrop=window");
  EXPECT_EQ(linux.windows->window_chrome("video-capture").query(), "&backdrop=window");
  // A label that merely begins with "editor" is no editor window: "editor-7" gets the backdrop and
  // "editorial" does not.
  EXPECT_EQ(linux.windows->window_chrome("editorial").query(), "");
  // Transparency for the backdrop must not cost the window its frame, so both flags are checked on
  // the same builder.
  auto built = linux.windows->chrome_window_builder({.label = "library"}, linux.windows->window_chrome("library"));
  EXPECT_TRUE(built.decorations);
  EXPECT_TRUE(built.transparent);
  x.stop_compositor();
  EXPECT_EQ(linux.windows->hud_backdrop(), "hud");
}

TEST(LinuxWindows, FocusShowsTheRealWindowAndVisibilityFollowsIt) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<p>window</p><script>report(true)</script>");
  bool mapped_after_focus = false, hidden_after = false;
  std::string missing;
  // The checks run against the window "a" that the run callback below creates. Their results go
  // into locals declared outside, to be read once the run is over.
  h.until = [&](const window_shell::AppHandle& app) {
    EXPECT_TRUE(linux.windows->focus_window(app, "a"));
    // GTK itself is asked here, so that focus_window and window_is_visible cannot agree with each
    // other while the real window stays unmapped.
    mapped_after_focus = gtk_widget_get_mapped(GTK_WIDGET(h.backend->native_window("a")));
    EXPECT_TRUE(linux.windows->window_is_visible(app, "a"));
    EXPECT_TRUE(linux.windows->set_window_visible(app, "a", false));
    hidden_after = !gtk_widget_get_visible(GTK_WIDGET(h.backend->native_window("a")));
    EXPECT_FALSE(linux.windows->window_is_visible(app, "a"));
    EXPECT_TRUE(linux.windows->set_window_visible(app, "gone", true));  // no such window: no error
    // Unlike set_window_visible, focus_window reports a missing window as an error, and its text
    // is checked after the run.
    missing = linux.windows->focus_window(app, "gone").error().display();
    return true;
  };
  // The window starts hidden, so being mapped later can only come from focus_window.
  h.run([](const window_shell::AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .visible = false})); });
  EXPECT_TRUE(mapped_after_focus);
  EXPECT_TRUE(hidden_after);
  EXPECT_EQ(missing, "The requested window has closed.");
}

// A normal window: window managers keep a program's utility windows above all its other
// windows and do not focus them when they show.
TEST(LinuxWindows, ToggleActivityTwiceShowsThenHidesTheSameNormalWindow) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<script>report(true)</script>");
  bool shown = false, hidden = false, normal = false;
  h.until = [&](const window_shell::AppHandle& app) {
    // No window labelled "activity" is created by this test, so the first toggle has to bring it
    // into being as well as show it.
    EXPECT_TRUE(linux.windows->toggle_activity(app));
    GtkWindow* window = h.backend->native_window("activity");
    shown = window && gtk_widget_get_visible(GTK_WIDGET(window));
    normal = window && gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
    EXPECT_TRUE(linux.windows->toggle_activity(app));
    // Comparing the pointers proves that the second toggle hid the existing window and did not
    // replace it with another.
    hidden = window == h.backend->native_window("activity") && !gtk_widget_get_visible(GTK_WIDGET(window));
    return true;
  };
  h.run([](const window_shell::AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .visible = false})); });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(normal);
  EXPECT_TRUE(hidden);
}

TEST(LinuxWindows, EditorWindowsCascadeOnTheScreenAndStartAgain) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<p>editor</p>");
  std::vector<int> offsets_x, offsets_y;
  std::thread worker;
  // Six labels against a cascade of four steps: the fifth and sixth windows show that it starts
  // again. The plain "editor" and the numbered labels take part in the same cascade.
  const std::vector<std::string> labels{"editor", "editor-1", "editor-2", "editor-3", "editor-4", "editor-5"};
  h.run([&](const window_shell::AppHandle& app) {
    for (const auto& label : labels)
      ASSERT_TRUE(app.create_window(
          {.label = label, .title = "Cascade " + label, .visible = false, .focused = false, .decorations = false}));
    // The sleep below would stall the GTK loop on the main thread, so the steps run on a worker,
    // which goes to the main thread through on_main for its GTK calls. The handle is captured by
    // value because the callback's parameter is gone once the callback returns.
    worker = std::thread([&, app] {
      for (const auto& label : labels) {
        // Each window is configured while still hidden, then shown, so its position is set before
        // the window manager first sees it.
        EXPECT_TRUE(linux.windows->configure_editor_window(app, label));
        EXPECT_TRUE(app.set_visible(label, true));
      }
      // The window manager places windows asynchronously, so their origins are read only after a
      // pause.
      shell("sleep 1");
      platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
        for (const auto& label : labels) {
          int x = 0, y = 0;
          // The origin is in root coordinates. The windows have no decorations, so no frame shifts
          // it from the position that was asked for.
          gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(h.backend->native_window(label))), &x, &y);
          // A tenth of 1512 less the card column's strip, from the left.
          offsets_x.push_back(x - int(0.1 * (1512 - desktop::records::placement::card_column_width)));
          // A tenth of 944 is 94.4, cut to 94 as the int cast above cuts the horizontal value.
          // What remains is the cascade step alone, 0 for the first window.
          offsets_y.push_back(y - 94);  // a tenth of 944 down from the top
        }
        return {};
      });
      app.force_exit(0);
    });
  });
  // The worker writes to locals of this test, so it must be joined before the vectors are read or
  // go out of scope.
  worker.join();
  EXPECT_EQ(offsets_x, (std::vector<int>{0, 28, 56, 84, 0, 28}));
  EXPECT_EQ(offsets_y, (std::vector<int>{0, 28, 56, 84, 0, 28}));
}

// The window manager's word on a window: its _NET_WM_STATE as xprop prints it.
std::string wm_state(const std::string& title) { return shell("xprop -name '" + title + "' _NET_WM_STATE"); }
// Output without the state reads as false, also when xprop finds no such window. A false result
// therefore means "lowered" only after the window has been seen kept above.
bool kept_above(const std::string& title) { return wm_state(title).find("_NET_WM_STATE_ABOVE") != std::string::npos; }

// Whether the window manager stacks the first window below the second (its client list
// in stacking order, bottom first, and each window's id as xdotool finds it by title).
bool stacked_below(const std::string& lower, const std::string& upper) {
  // The anchors keep a longer title that contains this one from matching. No match gives -1, which
  // the caller's a > 0 and b > 0 turn into false.
  auto id = [](const std::string& title) {
    auto out = shell("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
    return out.empty() ? -1L : std::stol(out);
  };
  const long a = id(lower), b = id(upper);
  const auto stacking = shell("xprop -root _NET_CLIENT_LIST_STACKING");
  // xdotool prints ids in decimal and xprop in hexadecimal: 4194307 has to be searched for as
  // 0x400003. The offset in the printed list then stands for the place in the stack.
  const auto at = [&](long w) { return stacking.find(fmt::format("0x{:x}", w)); };
  // The npos checks matter because npos is the largest value: if the upper window were missing
  // from the list, at(a) < at(b) would still hold.
  return a > 0 && b > 0 && at(a) != std::string::npos && at(b) != std::string::npos && at(a) < at(b);
}

// A floating window goes below the focused one (not merely out of the upper layer, where
// it would still cover it); a modal dialog of ours taking the focus restores nothing, a
// real loss of focus does.
TEST(LinuxOrdering, FocusingSettingsLowersAFloatingWindowBelowItAndOnlyARealBlurRestoresIt) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<p>window</p>");
  bool before = false, lowered = false, below = false, during_dialog = false, blurred = false;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "floating", .title = "Floating test window", .always_on_top = true}));
    ASSERT_TRUE(app.create_window({.label = "settings", .title = "Settings test window", .visible = false}));
    // The waits need the GTK loop to keep running, so they happen on a worker while the main
    // thread serves the windows.
    worker = std::thread([&, app] {
      using test_support::wait_until;
      before = test_support::wait_until([] { return kept_above("Floating test window"); });
      // The window manager raises the window the person clicks, then its focus is heard.
      EXPECT_TRUE(app.focus("settings"));
      // The focus change is reported by hand below, so the test first makes sure that the window
      // manager has really activated the settings window.
      EXPECT_TRUE(test_support::wait_until(
          [] { return shell("xdotool getactivewindow getwindowname") == "Settings test window\n"; }));
      EXPECT_TRUE(linux.windows->foreground_window_focus_changed(app, "settings", true));
      lowered = test_support::wait_until([] { return !kept_above("Floating test window"); });
      // Losing the "above" state and moving below the settings window are separate changes, so
      // each gets its own wait.
      below = test_support::wait_until([] { return stacked_below("Floating test window", "Settings test window"); });
      GtkWidget* dialog = nullptr;
      platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
        // The dialog is modal and has the settings window as its parent, which makes the loss of
        // focus reported next one to a dialog of the program itself.
        dialog = gtk_dialog_new_with_buttons("Modal test dialog", h.backend->native_window("settings"),
                                             GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK, nullptr);
        gtk_widget_show(dialog);
        return {};
      });
      EXPECT_TRUE(linux.windows->foreground_window_focus_changed(app, "settings", false));
      // A restore could arrive late, so a single look would prove little. The window has to stay
      // lowered for the whole half second.
      during_dialog = test_support::holds_for([] { return !kept_above("Floating test window"); }, 500ms);
      platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
        // The dialog has to be gone before the next loss of focus is reported, or that one would
        // count as the dialog's too.
        gtk_widget_destroy(dialog);
        return {};
      });
      // Focus is gained and lost once more, this time without a dialog, and now the floating
      // window must come back above.
      EXPECT_TRUE(linux.windows->foreground_window_focus_changed(app, "settings", true));
      EXPECT_TRUE(linux.windows->foreground_window_focus_changed(app, "settings", false));
      blurred = test_support::wait_until([] { return kept_above("Floating test window"); });
      app.force_exit(0);
    });
  });
  worker.join();
  EXPECT_TRUE(before);
  EXPECT_TRUE(lowered);
  EXPECT_TRUE(below);
  EXPECT_TRUE(during_dialog) << "a modal dialog of ours took the focus and the floating window came back above";
  EXPECT_TRUE(blurred);
}

TEST(LinuxReport, DebugReportHasTheX11FactsAndEndsWithTheSignatureLine) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<script>report(true)</script>");
  std::string text, menu;
  std::optional<std::string> unknown_icon;
  h.until = [&](const window_shell::AppHandle& app) {
    // A failed report becomes an empty text, which then fails the expectations below instead of
    // breaking off inside the callback.
    text = linux.session->debug_report(app).value_or("");
    unknown_icon = linux.applications->library_source_icon("org.example.NotInstalled");
    return true;
  };
  h.run([&](const window_shell::AppHandle& app) {
    linux.session->handle_run_event(app, RunEvent{RunEvent::Kind::ready});
    ASSERT_TRUE(app.create_window({.label = "a"}));
  });
  EXPECT_NE(text.find("\nscreen 0: "), std::string::npos) << text;
  // The bounds are those of the whole 1512 by 944 screen, the size the cascade test also reckons
  // with.
  EXPECT_NE(text.find("(0.0, 0.0, 1512.0, 944.0)"), std::string::npos) << text;
  EXPECT_NE(text.find("window manager: Openbox"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("signature unavailable: Linux programs carry no code signature\n")) << text;
  // An application that is not installed yields no icon, which is an ordinary answer and not an
  // error.
  EXPECT_EQ(unknown_icon, std::nullopt);
}

TEST(LinuxWindows, DarkWindowsAreMarkedForTheThemeAndTheWindowMenuNeedsAWindowManagerThatOffersIt) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<p>window</p>");
  std::string activity, library, menu, menu_unknown;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    linux.session->handle_run_event(app, RunEvent{RunEvent::Kind::ready});
    ASSERT_TRUE(app.create_window({.label = "activity", .title = "Activity theme test", .focused = false}));
    ASSERT_TRUE(app.create_window({.label = "library", .title = "Library theme test", .focused = false}));
    worker = std::thread([&, app] {
      linux.windows->configure_webview("activity");
      linux.windows->configure_webview("activity");  // again: harmless
      linux.windows->configure_webview("library");   // follows the desktop's look: left alone
      // The mark may arrive late, so it is polled up to 50 times with a tenth of a second between
      // looks, about five seconds, ending as soon as "dark" appears.
      for (int i = 0; i < 50 && activity.find("dark") == std::string::npos; ++i)
        activity = shell("sleep 0.1; xprop -name 'Activity theme test' _GTK_THEME_VARIANT");
      // The library window is read only after that wait, so a mark wrongly given to it has had
      // time to show up too.
      library = shell("xprop -name 'Library theme test' _GTK_THEME_VARIANT");
      // Openbox offers no window menu to its clients (_GTK_SHOW_WINDOW_MENU).
      menu = linux.windows->show_window_menu("activity").error().display();
      // An unknown label gets the same message as a real one, so the caller learns about the
      // missing support and not about the label.
      menu_unknown = linux.windows->show_window_menu("nothing").error().display();
      app.force_exit(0);
    });
  });
  worker.join();
  // The exit event answers the ready event sent at the start. It comes after the join, when no
  // worker step can still be using the platform.
  linux.session->handle_run_event(h.app->handle(), RunEvent{RunEvent::Kind::exit});
  EXPECT_NE(activity.find("\"dark\""), std::string::npos) << activity;
  // The search leaves out the quotes, so it rejects any theme variant with "dark" in its name and
  // not just the exact value.
  EXPECT_EQ(library.find("dark"), std::string::npos) << library;
  EXPECT_EQ(menu, "Window menu is not implemented on this platform yet");
  EXPECT_EQ(menu_unknown, "Window menu is not implemented on this platform yet");
}

TEST(LinuxWindows, CaptureExclusionIsAFlagTheCaptureReads) {
  LinuxPlatform linux;
  GtkHarness h;
  EXPECT_FALSE(linux.linux_session->capture_exclusion());
  // No window labelled "library" exists here and the loop never runs, yet the call succeeds: it
  // sets one flag for the session, and the restore call clears it again.
  EXPECT_TRUE(linux.windows->exclude_windows_from_capture(h.app->handle(), {"library"}));
  EXPECT_TRUE(linux.linux_session->capture_exclusion());
  EXPECT_TRUE(linux.windows->restore_windows_to_capture(h.app->handle(), {"library"}));
  EXPECT_FALSE(linux.linux_session->capture_exclusion());
}

}  // namespace
}  // namespace quorbit::desktop::testing
