// The paste keystroke on X11, pressed through XTest on the focus connection: Ctrl+V, or
// a terminal's own paste keys (core/dictation/terminals.h): Ctrl+Shift+V, or Shift+Insert
// with the clipboard's text put on the PRIMARY selection first for the X terminals that
// paste only PRIMARY from the keyboard. X11 cannot send a key to one process: a
// keystroke meant for a process is pressed only while the active window belongs to it,
// and is otherwise a posting failure the caller reports.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <chrono>
#include <vector>

#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/applications/applications_backend.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/main_thread.h"

namespace quorbit::platform {

namespace {

using core::dictation::terminals::PasteKeys;

// Puts the clipboard's text on PRIMARY as well, for a terminal whose paste key reads
// PRIMARY. Without text on the clipboard PRIMARY is given up, so that no older
// selection is pasted in its place.
Result<> mirror_clipboard_to_primary(const desktop::window_shell::AppHandle& app) {
  if (app.is_main_thread()) return std::unexpected(PlatformError::native("The paste cannot be prepared here."));
  auto read = app.clipboard().read_text();
  if (read.wait_for(std::chrono::seconds(1)) != std::future_status::ready)
    return std::unexpected(PlatformError::native("The clipboard did not answer in time."));
  auto text = read.get();
  return on_main(app, [&](MainThreadToken) -> Result<> {
    GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
    if (text)
      gtk_clipboard_set_text(primary, text->data(), gint(text->size()));
    else
      gtk_clipboard_clear(primary);
    // The ownership must reach the server before the key asks the terminal to paste.
    gdk_display_flush(gdk_display_get_default());
    return {};
  });
}

}  // namespace

Result<> linux_platform::ApplicationsBackend::post_paste_keystroke(std::optional<std::int32_t> pid) {
  auto* connection = linux_platform::focus_connection();
  if (connection == nullptr || !can_post_paste_keystroke())
    return std::unexpected(PlatformError::native("Keystrokes cannot be sent on this display."));
  auto focus = linux_platform::focused_window_application(*connection);
  if (pid && (!focus || focus->pid != *pid))
    return std::unexpected(PlatformError::native("The app you copied from is not in front."));
  std::vector<KeySym> chord{XK_Control_L, XK_v};
  if (focus && focus->terminal) chord = {XK_Control_L, XK_Shift_L, XK_v};
  if (focus && focus->terminal && focus->terminal->paste_keys == PasteKeys::shift_insert_primary) {
    auto app = session_->running_app();
    if (!app) return std::unexpected(PlatformError::native("Keystrokes cannot be sent on this display."));
    if (auto mirrored = mirror_clipboard_to_primary(*app); !mirrored) return mirrored;
    chord = {XK_Shift_L, XK_Insert};
  }
  auto lock = connection->lock();
  Display* d = connection->display();
  std::vector<KeyCode> keys;
  for (KeySym sym : chord) {
    KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0) return std::unexpected(PlatformError::native("The keyboard has no key to paste with."));
    keys.push_back(code);
  }
  for (KeyCode code : keys) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return {};
}

}  // namespace quorbit::platform
