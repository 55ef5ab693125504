// Dragging files out of our windows on X11 (XDND through GTK): one capture out of a
// preview or pinned window, or files out of a page window (the library). The drag
// offers "text/uri-list" (the files' URIs) and, for a single PNG, "image/png" with the
// file's bytes as they are. A preview window's page hears "preview-dragging" true when
// its drag starts and false when it ends; the caller hears the end too, told whether a
// preview card ("preview-" label) was dropped nowhere past the right edge of its
// monitor, with no monitor to its right (such a card is dismissed).
//
//   "A drag is already active."               a drag from that window is under way
//   "Hold the mouse button while dragging."   the left button is not held
//   "The screenshot could not be decoded."    the file is no image (or over 100,000,000 pixels)
//   "Invalid file path." / "Invalid screenshot path."   a path gives no file URI
//
// Threading: main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/window_shell/app.h"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace quorbit::platform::linux_drags {

// A window's drag of one file; ended runs when the drag ends.
Result<> drag_out(const desktop::window_shell::AppHandle& app, const std::string& label, const std::string& path,
                  std::function<void(bool dropped_off_screen)> ended);
// A native card's drag out of the card column (widget), started with the motion event
// that moved the card; ended runs when the drag ends.
Result<> drag_from_widget(const desktop::window_shell::AppHandle& app, const std::string& label,
                          const std::string& path, GtkWidget* widget, GdkEvent* event,
                          std::function<void(bool dropped_off_screen)> ended);
// Nothing happens (and it succeeds) when the left button is no longer held.
Result<> drag_files(const desktop::window_shell::AppHandle& app, const std::string& label,
                    const std::vector<std::string>& paths);

}  // namespace quorbit::platform::linux_drags
