// The X11 global-shortcut facility on a private X server: keys pressed with xdotool
// (XTest), a second X client that holds a combination first, Num Lock and Caps Lock on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "desktop/window_shell/gtk/global_shortcuts.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "tests/support/gtk_harness.h"

// Xlib last: its macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace quorbit::desktop::testing {
namespace {

using window_shell::GlobalShortcuts;
using window_shell::HotKey;
using window_shell::HotKeyState;
using window_shell::parse_accelerator;

void open_gtk() {
  test_support::shared_x_server();
  static const bool opened = window_shell::GtkBackend::open_display();
  ASSERT_TRUE(opened);
}

// Runs GTK's loop until the condition holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(5000);
  }
  return done();
}

// Runs a shell command while GTK's loop keeps turning (xdotool waits for nothing of ours,
// but the grab's events must be read while the keys are held).
void keys(const std::string& command) {
  std::atomic<bool> typed{false};
  std::thread typing([&] {
    (void)shell(command);
    typed = true;
  });
  pump_until([&] { return typed.load(); });
  typing.join();
  pump_until([] { return false; }, std::chrono::milliseconds(200));  // the last events
}

TEST(Accelerators, ParseIntoKeysymAndModifiers) {
  struct Case {
    const char* text;
    unsigned keysym, modifiers;
  };
  const Case good[] = {
      {"Control+Alt+KeyR", XK_r, ControlMask | Mod1Mask},
      {"Alt+Super+KeyV", XK_v, Mod1Mask | Mod4Mask},
      {"Control+Alt+Shift+Super+Space", XK_space, ControlMask | Mod1Mask | ShiftMask | Mod4Mask},
      {"F13", XK_F13, 0},
      {"ctrl+shift+digit5", XK_5, ControlMask | ShiftMask},
      {"CmdOrCtrl+PrintScreen", XK_Print, ControlMask},
      {"CapsLock", XK_Caps_Lock, 0},
  };
  for (const auto& c : good) EXPECT_EQ(parse_accelerator(c.text), (HotKey{c.keysym, c.modifiers})) << c.text;

  const std::pair<const char*, const char*> bad[] = {
      {"", "The shortcut is empty."},
      {"Control+", "The shortcut \"Control+\" has an empty part."},
      {"Hyper+KeyA", "Unknown modifier \"Hyper\" in the shortcut \"Hyper+KeyA\"."},
      {"Control+Banana", "Unknown key \"Banana\" in the shortcut \"Control+Banana\"."},
      {"Control+ShiftLeft", "The shortcut \"Control+ShiftLeft\" needs a key besides its modifiers."},
      {"Fn", "The shortcut \"Fn\" needs a key besides its modifiers."},
      {"Native:63:4096", "Unknown key \"Native:63:4096\" in the shortcut \"Native:63:4096\"."},
  };
  for (const auto& [text, sentence] : bad) EXPECT_EQ(parse_accelerator(text), std::unexpected(std::string(sentence)));
}

TEST(GlobalShortcuts, AHeldKeyFiresOncePerPressWhateverTheLocks) {
  open_gtk();
  GlobalShortcuts facility;
  std::vector<HotKeyState> seen;
  auto key = *parse_accelerator("Control+Alt+KeyL");
  ASSERT_TRUE(facility.register_hotkey(key, [&](const HotKey& k, HotKeyState s) {
    EXPECT_EQ(k, key);
    seen.push_back(s);
  }));
  EXPECT_EQ(facility.register_hotkey(key, {}), std::unexpected(std::string("This shortcut is registered already.")));

  // Held for 800 ms: the server repeats the key (detectably), the handler sees one press.
  keys("xdotool keydown ctrl+alt+l; sleep 0.8; xdotool keyup l keyup alt keyup ctrl");
  EXPECT_EQ(seen, (std::vector{HotKeyState::pressed, HotKeyState::released}));

  // Num Lock and Caps Lock on: the grab's variants still catch the combination.
  seen.clear();
  keys("xdotool key Num_Lock key Caps_Lock key ctrl+alt+l key Num_Lock key Caps_Lock");
  EXPECT_EQ(seen, (std::vector{HotKeyState::pressed, HotKeyState::released}));

  // Another modifier held: not ours.
  seen.clear();
  keys("xdotool key ctrl+alt+shift+l");
  EXPECT_TRUE(seen.empty());

  ASSERT_TRUE(facility.unregister_hotkey(key));
  EXPECT_FALSE(facility.is_registered(key));
  keys("xdotool key ctrl+alt+l");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(facility.unregister_hotkey(key), std::unexpected(std::string("This shortcut is not registered.")));
}

TEST(GlobalShortcuts, ACombinationAnotherClientHoldsIsRefusedAtOnce) {
  open_gtk();
  // The other program: a client of its own that grabs Control+Alt+R on the root first.
  Display* other = XOpenDisplay(test_support::shared_x_server().display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_r), ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  GlobalShortcuts facility;
  auto key = *parse_accelerator("Control+Alt+KeyR");
  EXPECT_EQ(facility.register_hotkey(key, {}),
            std::unexpected(std::string("Another program already uses this shortcut.")));
  EXPECT_FALSE(facility.is_registered(key));

  // Once the other program lets go, the combination is ours.
  XCloseDisplay(other);
  int fired = 0;
  ASSERT_TRUE(facility.register_hotkey(key, [&](const HotKey&, HotKeyState s) {
    if (s == HotKeyState::pressed) ++fired;
  }));
  keys("xdotool key ctrl+alt+r");
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace quorbit::desktop::testing
