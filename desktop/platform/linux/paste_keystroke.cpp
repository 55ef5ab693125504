// The paste keystroke on X11: Ctrl+V (Ctrl+Shift+V for a terminal) pressed through XTest
// on the focus connection. X11 cannot send a key to one process: a keystroke meant for a
// process is pressed only while the active window belongs to it, and is otherwise a
// posting failure the caller reports.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "desktop/platform/linux/app_focus.h"
#include "desktop/platform/linux/linux_platform.h"

namespace quorbit::platform {

Result<> LinuxPlatform::post_paste_keystroke(std::optional<std::int32_t> pid) {
  auto* connection = linux_platform::focus_connection();
  if (connection == nullptr || !can_post_paste_keystroke())
    return std::unexpected(PlatformError::native("Keystrokes cannot be sent on this display."));
  auto focus = linux_platform::keyboard_focus_application(*connection);
  if (pid && (!focus || focus->pid != *pid))
    return std::unexpected(PlatformError::native("The app you copied from is not in front."));
  bool terminal = focus && is_terminal_application(focus->bundle_id.value_or(""));
  auto lock = connection->lock();
  Display* d = connection->display();
  KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  KeyCode v = XKeysymToKeycode(d, XK_v);
  if (control == 0 || v == 0) return std::unexpected(PlatformError::native("The keyboard has no Ctrl+V."));
  XTestFakeKeyEvent(d, control, True, CurrentTime);
  if (terminal) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, v, True, CurrentTime);
  XTestFakeKeyEvent(d, v, False, CurrentTime);
  if (terminal) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XTestFakeKeyEvent(d, control, False, CurrentTime);
  XSync(d, False);
  return {};
}

}  // namespace quorbit::platform
