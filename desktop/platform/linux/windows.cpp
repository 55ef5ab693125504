// The Linux platform's windows: their chrome, their presentation on the X display and
// the capture-exclusion flag. See linux_platform.h.
//
//   | label                                      | captions | backdrop (composited screen) |
//   |--------------------------------------------|----------|------------------------------|
//   | "library"                                  | yes      | "sidebar"                    |
//   | "settings", "onboarding", editor labels    | yes      | "window"                     |
//   | "video-capture"                            | no       | "window"                     |
//   | any other                                  | no       | none                         |
//
// Windows with captions draw their own caption buttons: they are built without the window
// manager's title bar. A backdrop needs a compositor (a translucent fill under a
// transparent page); without one there is none, and the HUD windows are told "hud".
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <string>

#include "desktop/platform/linux/linux_platform.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

bool is_editor_label(std::string_view label) { return label == "editor" || label.starts_with("editor-"); }

// Whether a compositing manager runs: the selection _NET_WM_CM_S<screen> has an owner.
// Asked on a connection of its own, so any thread may ask (GDK's is the main thread's).
bool composited() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  auto name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned;
}

}  // namespace

WindowChrome LinuxPlatform::window_chrome(std::string_view label) {
  WindowChrome chrome;
  chrome.captions = label == "library" || label == "settings" || label == "onboarding" || is_editor_label(label);
  if (!composited()) return chrome;
  if (label == "library")
    chrome.backdrop = "sidebar";
  else if (label == "settings" || label == "onboarding" || label == "video-capture" || is_editor_label(label))
    chrome.backdrop = "window";
  return chrome;
}

WindowSpec LinuxPlatform::chrome_window_builder(WindowSpec builder, const WindowChrome& chrome) {
  if (chrome.captions) builder.decorations = false;
  if (chrome.backdrop == "window" || chrome.backdrop == "sidebar") builder.transparent = true;
  return builder;
}

std::string LinuxPlatform::hud_backdrop() { return composited() ? "glass" : "hud"; }

Result<> LinuxPlatform::focus_window(const AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [app, name](MainThreadToken) -> Result<> {
    if (!app.window(name)) return std::unexpected(PlatformError::native("The requested window has closed."));
    if (auto focused = app.focus(name); !focused) return std::unexpected(PlatformError(focused.error()));
    return {};
  });
}

bool LinuxPlatform::window_is_visible(const AppHandle& app, std::string_view label) {
  auto info = app.window(label);
  return info && info->visible;
}

Result<> LinuxPlatform::set_window_visible(const AppHandle& app, std::string_view label, bool visible) {
  std::string name(label);
  return on_main(app, [app, name, visible](MainThreadToken) -> Result<> {
    if (!app.window(name)) return {};  // a window that has gone is no error
    if (auto set = app.set_visible(name, visible); !set) return std::unexpected(PlatformError(set.error()));
    return {};
  });
}

// The activity panel: the "activity" window, made on first use as a small utility window
// kept above the others; closing it hides it (the window events keep it), and each toggle
// shows it at the top right of the work area less 20, or hides it.
Result<> LinuxPlatform::toggle_activity(const AppHandle& app) {
  return on_main(app, [app](MainThreadToken) -> Result<> {
    const std::string label = "activity";
    if (!app.window(label)) {
      WindowSpec spec{.label = label,
                      .url = "index.html?surface=activity",
                      .title = "Quorbit Activity",
                      .width = 460,
                      .height = 560,
                      .min_width = 340,
                      .min_height = 260,
                      .visible = false,
                      .always_on_top = true,
                      .skip_taskbar = true};
      if (auto made = app.create_window(spec); !made) return std::unexpected(PlatformError(made.error()));
      if (auto* gtk = dynamic_cast<desktop::window_shell::GtkBackend*>(&app.backend()))
        if (GtkWindow* window = gtk->native_window(label))
          gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    bool visible = app.window(label)->visible;
    if (!visible) {
      if (auto* gtk = dynamic_cast<desktop::window_shell::GtkBackend*>(&app.backend())) {
        if (GtkWindow* window = gtk->native_window(label)) {
          GdkDisplay* display = gdk_display_get_default();
          GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
          if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
          if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            int width = 460, height = 560;
            gtk_window_get_size(window, &width, &height);
            gtk_window_move(window, area.x + area.width - width - 20, area.y + 20);
          }
        }
      }
    }
    if (auto set = app.set_visible(label, !visible); !set) return std::unexpected(PlatformError(set.error()));
    return {};
  });
}

Result<> LinuxPlatform::exclude_windows_from_capture(const AppHandle&, const std::vector<std::string>&) {
  // X11 cannot keep a window out of a root-window grab; the capture hides ours around it.
  capture_excluded_.store(true, std::memory_order_release);
  return {};
}

Result<> LinuxPlatform::restore_windows_to_capture(const AppHandle&, const std::vector<std::string>&) {
  capture_excluded_.store(false, std::memory_order_release);
  return {};
}

}  // namespace quorbit::platform
