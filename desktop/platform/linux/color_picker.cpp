// The colour picker's window and screen questions on X11, and the display under the
// pointer (color_picker.h has the pure part). The pointer over the picker is answered
// with the cards' pointer (cards/cards_operations.cpp).
//
// The picker is a borderless override-redirect window over one monitor that takes the
// keyboard with a grab while it is presented. X11 cannot leave one of our windows out
// of a capture of the screen, so the picker's pixels come from a frame of the display
// taken while staging, before the picker is mapped; without a compositor an invisible
// window cannot be on screen, so staging then leaves the picker unmapped until it is
// presented. The activation snapshot is the process of the active window when it is not
// ours; restoring it activates that process again when one of our windows is active.
#include "desktop/platform/linux/color_picker.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "desktop/platform/linux/app_focus.h"
#include "desktop/platform/linux/capture_backend.h"
#include "desktop/platform/linux/linux_platform.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace color_picker {

Result<VoiceDisplay> display_at(const std::vector<x11::Monitor>& monitors, int x, int y, double scale) {
  if (monitors.empty()) return std::unexpected(PlatformError::capture("No display is available."));
  const x11::Monitor* found = &monitors.front();
  for (const auto& m : monitors) {
    if (x >= m.x && x < m.x + int(m.width) && y >= m.y && y < m.y + int(m.height)) {
      found = &m;
      break;
    }
  }
  if (found->name.empty() || found->id == 0)
    return std::unexpected(PlatformError::capture("The active display could not be identified."));
  return VoiceDisplay{found->id, x11::monitor_points(*found, scale), found->width, found->height};
}

}  // namespace color_picker

namespace {

struct Picker {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// The picker's native window, on the main thread.
Result<Picker> picker(const AppHandle& app, std::string_view label) {
  auto* gtk = dynamic_cast<desktop::window_shell::GtkBackend*>(&app.backend());
  if (!gtk) return std::unexpected(PlatformError::capture("The picker window is unavailable."));
  Picker p{gtk->native_window(label), gtk->web_view(label)};
  if (!p.window) return std::unexpected(PlatformError::capture("The color picker has closed."));
  return p;
}

// The pointer in root pixels, on the capture's own connection.
std::optional<std::pair<int, int>> pointer(x11::Connection& c) {
  x11::ErrorTrap trap(c);
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(c.display(), c.root(), &root, &child, &x, &y, &wx, &wy, &mask) || trap.error())
    return std::nullopt;
  return std::pair{x, y};
}

void release_keyboard(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  if (seat) gdk_seat_ungrab(seat);
  if (gdk) gdk_window_set_cursor(gdk, nullptr);
}

}  // namespace

Result<VoiceDisplay> LinuxPlatform::voice_display(const AppHandle&) {
  auto backend = capture_backend();
  if (!backend) return std::unexpected(PlatformError::capture("No display is available."));
  auto& screen = backend->screen();
  auto at = pointer(screen.connection()).value_or(std::pair{0, 0});
  return color_picker::display_at(screen.monitors(), at.first, at.second, screen.scale());
}

bool LinuxPlatform::reuses_color_picker() { return true; }

Result<> LinuxPlatform::prepare_color_picker(const AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_window_set_decorated(p->window, FALSE);
    gtk_window_set_skip_taskbar_hint(p->window, TRUE);
    gtk_window_set_skip_pager_hint(p->window, TRUE);
    gtk_window_set_keep_above(p->window, TRUE);
    gtk_widget_set_opacity(GTK_WIDGET(p->window), 0);
    // Over everything and out of the window manager's hands, as a screen-wide picker is.
    gtk_widget_realize(GTK_WIDGET(p->window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(p->window))) gdk_window_set_override_redirect(gdk, TRUE);
    return {};
  });
}

Result<> LinuxPlatform::configure_color_picker(const AppHandle& app, std::string_view label, const Rect& frame) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_window_set_keep_above(p->window, TRUE);
    gtk_window_move(p->window, int(frame.x), int(frame.y));
    gtk_window_resize(p->window, std::max(1, int(frame.width)), std::max(1, int(frame.height)));
    return {};
  });
}

Result<> LinuxPlatform::stage_color_picker(const AppHandle& app, std::string_view label) {
  // The frame first: once the picker is mapped it would be in every capture. On the main
  // thread the capture cannot hide our windows (it asks that thread), so it is left to
  // the first capture_color_picker, which comes before the picker is presented.
  if (!app.is_main_thread()) {
    auto frame = capture_color_picker_live(app);
    std::lock_guard lock(picker_mutex_);
    picker_frame_.reset();
    if (frame) picker_frame_ = std::move(*frame);
  }
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_widget_set_opacity(GTK_WIDGET(p->window), 0);
    if (gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(p->window)))) gtk_widget_show(GTK_WIDGET(p->window));
    return {};
  });
}

Result<> LinuxPlatform::present_color_picker(const AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_widget_set_opacity(GTK_WIDGET(p->window), 1);
    gtk_widget_show(GTK_WIDGET(p->window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(p->window));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(p->window)));
    // An override-redirect window gets no focus from the window manager: the grab brings
    // the keys (Escape, arrows) to the picker's page.
    if (gdk && seat &&
        gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr) !=
            GDK_GRAB_SUCCESS)
      std::fprintf(stderr, "Could not give the color picker the keyboard.\n");
    // The window manager does not focus an override-redirect window: give it the input
    // focus ourselves once the server has mapped it, so the page counts as focused.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
      GdkDisplay* display = gdk_window_get_display(gdk);
      gdk_display_sync(display);
      gdk_x11_display_error_trap_push(display);
      XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent, gdk_x11_get_server_time(gdk));
      gdk_x11_display_error_trap_pop_ignored(display);
    }
    if (p->view) gtk_widget_grab_focus(GTK_WIDGET(p->view));
    return {};
  });
}

void LinuxPlatform::hide_color_picker(const AppHandle& app, std::string_view label) {
  {
    std::lock_guard lock(picker_mutex_);
    picker_frame_.reset();
  }
  post_to_main(app, [app, name = std::string(label)](MainThreadToken) {
    auto p = picker(app, name);
    if (!p) return;
    release_keyboard(p->window);
    gtk_widget_set_opacity(GTK_WIDGET(p->window), 0);
    gtk_widget_hide(GTK_WIDGET(p->window));
  });
}

Result<Capture> LinuxPlatform::capture_color_picker(const AppHandle& app) {
  {
    std::lock_guard lock(picker_mutex_);
    if (picker_frame_) return *picker_frame_;
  }
  return capture_color_picker_live(app);
}

Result<Capture> LinuxPlatform::capture_color_picker_live(const AppHandle& app) {
  auto display = voice_display(app);
  if (!display) return std::unexpected(display.error());
  auto hide = hide_windows_setting(app);
  if (!hide) return std::unexpected(hide.error());
  auto backend = capture_backend();
  if (!backend) return std::unexpected(PlatformError::capture("No display is available."));
  auto image =
      backend->screen().rgba_with_visibility(display->bounds, display->pixel_width, display->pixel_height, *hide);
  if (!image) return std::unexpected(image.error());
  auto pixels = std::make_shared<const RgbaImage>(std::move(*image));
  return Capture{display->bounds, {}, std::move(pixels), display->pixel_width, display->pixel_height};
}

std::optional<ActivationSnapshot> LinuxPlatform::activation_snapshot(const AppHandle&) {
  auto* connection = linux_platform::focus_connection();
  if (!connection) return std::nullopt;
  ActivationSnapshot snapshot;
  auto front = linux_platform::keyboard_focus_application(*connection);
  if (front && front->pid && *front->pid != ::getpid()) snapshot.pid = front->pid;
  return snapshot;
}

void LinuxPlatform::restore_activation(const AppHandle&, const ActivationSnapshot& snapshot) {
  auto* connection = linux_platform::focus_connection();
  if (!snapshot.pid || !connection) return;
  auto front = linux_platform::keyboard_focus_application(*connection);
  if (!front || front->pid != ::getpid()) return;  // someone else is in front already
  if (auto activated = linux_platform::activate_application(*connection, *snapshot.pid); !activated)
    std::fprintf(stderr, "Could not bring the app in front back: %s\n", activated.error().display().c_str());
}

}  // namespace quorbit::platform
