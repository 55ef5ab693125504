// The colour picker's panel on X11. See picker_panel.h.
//
// The picker is a borderless override-redirect window over one monitor that takes the
// keyboard with a grab while it is presented. X11 cannot leave one of our windows out
// of a capture of the screen, so the picker's pixels are the frame of the display that
// capture_color_picker took before the picker was mapped. Where no compositor keeps the
// pixels under our windows, that capture had to hide them: they stay hidden until
// staging has covered the display, and come back under the cover (or when the pick ends
// before it is staged, or after three seconds at most), so that from the key on the
// user sees either the screen as it was or the picker.
//
// A web view that was unmapped shows the picture it drew last (or black, before its
// first) for up to a second or two after its window maps again, until it has drawn anew.
// So the picker is never unmapped: prepared, it is parked, mapped far off the screen, and
// hiding parks it again, so that its view stays drawn and drawing (the first pick after a
// launch included). Staging covers it and then moves it over its display: the cover is a
// child X window of its own whose background is the frozen frame, which the X server
// draws as the picker arrives, so what shows is exactly what the screen showed, while
// under it GTK and WebKit draw the page as they will be seen (a window's children do not
// count as hiding it). Presenting, once the page has said that its frame of the frozen
// screen is drawn, takes the cover away after GTK's next paint of the view; the picker's
// own background is the frozen frame as well, so the X server fills in with the same
// pixels wherever GTK has not painted. Presenting gives the picker the input focus, and
// the window manager then names no window active; hiding gives the focus back to the
// window that had it before the pick, when the picker still holds it (the parked picker
// stays mapped, so the focus would stay on it and the keys typed next would be lost).
// The activation snapshot is the process of the active window when it is not ours;
// restoring it activates that process again when one of our windows is active.
#include "desktop/color_picker/x11/picker_panel.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/screenshots.h"
#include "desktop/window_shell/clock.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "desktop/window_shell/gtk/patient_grab.h"

namespace quorbit::desktop::color_picker::x11 {

using core::geometry::Rect;
using platform::ActivationSnapshot;
using platform::Capture;
using platform::MainThreadToken;
using platform::on_main;
using platform::PlatformError;
using platform::post_to_main;
using platform::Result;
using records::Point;
using records::RgbaImage;
namespace {

struct Picker {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// The picker's native window, on the main thread.
Result<Picker> picker(const window_shell::AppHandle& app, std::string_view label) {
  auto* gtk = app.backend().gtk();
  if (!gtk) return std::unexpected(PlatformError::capture("The picker window is unavailable."));
  Picker p{gtk->native_window(label), gtk->web_view(label)};
  if (!p.window) return std::unexpected(PlatformError::capture("The color picker has closed."));
  return p;
}

// The picker window's `T` under `key`, made at the first ask and freed with the window.
template <class T>
T& window_data(GtkWindow* window, const char* key) {
  auto* data = static_cast<T*>(g_object_get_data(G_OBJECT(window), key));
  if (!data) {
    data = new T;
    g_object_set_data_full(G_OBJECT(window), key, data, [](gpointer d) { delete static_cast<T*>(d); });
  }
  return *data;
}

// An override-redirect window gets no focus from the window manager: the grab brings the
// keys (Escape, arrows) to the picker's page. Another client holding the keyboard as the
// picker comes up is waited out for up to a second; the pointer works meanwhile. Ended by
// the picker's hide or its window's end.
window_shell::PatientGrab& keyboard_grab(GtkWindow* window) {
  return window_data<window_shell::PatientGrab>(window, "quorbit-picker-keyboard");
}

void take_keyboard(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return;
  keyboard_grab(window).start(gdk, GDK_SEAT_CAPABILITY_KEYBOARD, std::chrono::seconds(1), [](bool grabbed) {
    if (!grabbed) std::fprintf(stderr, "Could not give the color picker the keyboard.\n");
  });
}

void release_keyboard(GtkWindow* window) {
  keyboard_grab(window).cancel();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  if (seat) gdk_seat_ungrab(seat);
  if (gdk) gdk_window_set_cursor(gdk, nullptr);
}

constexpr int kParked = -16000;  // where the picker waits between picks, off every screen

// Moves the picker at once (an unmanaged window goes where it is put), keeping GTK's idea
// of its place in step.
void move_picker(GtkWindow* window, int x, int y) {
  gtk_window_move(window, x, y);
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_move(gdk, x, y);
}

void park_picker(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  move_picker(window, kParked, kParked);
}

// The window that had the input focus before the picker took it, kept on the picker's
// window from its first present in a pick to its hide (None: nothing to give back).
struct FocusBefore {
  Window window = None;
  int revert_to = RevertToParent;
};

FocusBefore& focus_before(GtkWindow* window) { return window_data<FocusBefore>(window, "quorbit-picker-focus-before"); }

// Notes where the focus is, unless a present of this pick already did: a second present
// (after the window manager's focus dance) finds it elsewhere than before the pick.
// Called inside an error trap.
void remember_focus(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  auto& before = focus_before(window);
  if (before.window != None) return;
  Window focus = None;
  int revert_to = RevertToParent;
  XGetInputFocus(GDK_WINDOW_XDISPLAY(gdk), &focus, &revert_to);
  if (focus != GDK_WINDOW_XID(gdk) && focus != PointerRoot) before = {focus, revert_to};
}

// Gives the focus back to the window that had it before the pick, if the picker still
// holds it: a click into another window that ended the pick has put it where the user
// wants it.
void give_focus_back(GtkWindow* window) {
  const FocusBefore before = std::exchange(focus_before(window), {});
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (before.window == None || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  Window focus = None;
  int revert_to = RevertToParent;
  XGetInputFocus(display, &focus, &revert_to);
  // A window that closed meanwhile (BadWindow) or is no longer viewable (BadMatch) gets
  // nothing; the focus then stays where it is.
  if (focus == GDK_WINDOW_XID(gdk)) XSetInputFocus(display, before.window, before.revert_to, CurrentTime);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// A staged picker's cover: its X window, and the handler that waits for GTK to paint the
// web view once the picker is presented.
struct Cover {
  Window window = 0;
  GtkWidget* view = nullptr;
  gulong painted = 0;
};

Cover& cover_of(GtkWindow* window) { return window_data<Cover>(window, "quorbit-picker-cover"); }

// Takes the cover away (and the frozen frame from the picker's background, unless kept).
void uncover_picker(GtkWindow* window, bool keep_background) {
  auto& cover = cover_of(window);
  if (cover.painted) g_signal_handler_disconnect(cover.view, std::exchange(cover.painted, 0));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  if (cover.window) XDestroyWindow(display, std::exchange(cover.window, 0));
  if (!keep_background) XSetWindowBackgroundPixmap(display, GDK_WINDOW_XID(gdk), None);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// Puts a cover showing the frozen frame `pixmap` (of the screen's default visual) over
// the whole picker, mapped with it, and makes the frame the picker's background. Without
// a frame the picker maps bare.
void cover_picker(GtkWindow* window, Pixmap pixmap, std::uint32_t width, std::uint32_t height) {
  uncover_picker(window, false);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (pixmap == None || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const Window picker = GDK_WINDOW_XID(gdk);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = pixmap;
  attributes.border_pixel = 0;
  attributes.colormap = DefaultColormap(display, screen);
  // A cover of the screen's own visual, whatever the picker's is.
  auto& cover = cover_of(window);
  cover.window = XCreateWindow(display, picker, 0, 0, width, height, 0, DefaultDepth(display, screen), InputOutput,
                               DefaultVisual(display, screen), CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
  XMapRaised(display, cover.window);
  XWindowAttributes own{};
  if (XGetWindowAttributes(display, picker, &own) && own.depth == DefaultDepth(display, screen))
    XSetWindowBackgroundPixmap(display, picker, pixmap);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// Takes the cover away once GTK has painted the view again onto the picker (under the
// cover): the page has drawn its frame of the frozen screen by then, but the window may
// still hold an earlier one of the view's until GTK's next paint.
void uncover_when_painted(GtkWindow* window, GtkWidget* view) {
  auto& cover = cover_of(window);
  if (!cover.window || cover.painted) return;
  if (!view) {
    uncover_picker(window, true);
    return;
  }
  auto painted = +[](GtkWidget* widget, cairo_t*, gpointer picker) -> gboolean {
    g_signal_handler_disconnect(widget, std::exchange(cover_of(GTK_WINDOW(picker)).painted, 0));
    // Once this paint is on the window, before anything else the loop dispatches.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          uncover_picker(GTK_WINDOW(p), true);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(picker), g_object_unref);
    return FALSE;
  };
  cover.view = view;
  cover.painted = g_signal_connect_after(view, "draw", G_CALLBACK(painted), window);
  gtk_widget_queue_draw(view);
}

}  // namespace

PickerPanel::PickerPanel(platform::linux_platform::LinuxSession& session, platform::Screenshots& screenshots)
    : session_(session), screenshots_(screenshots) {}

PickerPanel::~PickerPanel() = default;

std::shared_ptr<platform::x11::FrozenScreen> PickerPanel::frozen() {
  std::lock_guard lock(picker_mutex_);
  return frozen_;
}

void PickerPanel::let_frozen_go() {
  std::shared_ptr<platform::x11::FrozenScreen> frozen;
  {
    std::lock_guard lock(picker_mutex_);
    frozen = std::move(frozen_);
  }
  // Dropped here, outside the lock: our windows come back if they were still hidden.
}

bool PickerPanel::reuses_color_picker() { return true; }

Result<> PickerPanel::prepare_color_picker(const window_shell::AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_window_set_decorated(p->window, FALSE);
    gtk_window_set_skip_taskbar_hint(p->window, TRUE);
    gtk_window_set_skip_pager_hint(p->window, TRUE);
    gtk_window_set_keep_above(p->window, TRUE);
    // Over everything and out of the window manager's hands, as a screen-wide picker is.
    gtk_widget_realize(GTK_WIDGET(p->window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(p->window))) gdk_window_set_override_redirect(gdk, TRUE);
    park_picker(p->window);
    return {};
  });
}

Result<> PickerPanel::configure_color_picker(const window_shell::AppHandle& app, std::string_view label,
                                             const Rect& frame) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_window_set_keep_above(p->window, TRUE);
    // Sized now, off the screen; staging brings it over the display once it is covered.
    picker_place_ = frame;
    gtk_window_resize(p->window, std::max(1, int(frame.width)), std::max(1, int(frame.height)));
    return {};
  });
}

Result<> PickerPanel::stage_color_picker(const window_shell::AppHandle& app, std::string_view label) {
  auto frame = frozen();
  std::string name(label);
  auto staged = on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    if (frame)
      cover_picker(p->window, frame->picture(), frame->width(), frame->height());
    else
      cover_picker(p->window, None, 0, 0);
    gtk_widget_show(GTK_WIDGET(p->window));
    move_picker(p->window, int(picker_place_.x), int(picker_place_.y));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(p->window))) gdk_window_raise(gdk);
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(p->window)));  // on the screen before ours come back
    return {};
  });
  // The cover is over the display: our windows the capture hid come back under it.
  if (frame) frame->restore_hidden();
  return staged;
}

Result<> PickerPanel::present_color_picker(const window_shell::AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto p = picker(app, name);
    if (!p) return std::unexpected(p.error());
    gtk_widget_show(GTK_WIDGET(p->window));
    uncover_when_painted(p->window, p->view ? GTK_WIDGET(p->view) : nullptr);
    take_keyboard(p->window);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(p->window));
    // The window manager does not focus an override-redirect window: give it the input
    // focus ourselves once the server has mapped it, so the page counts as focused.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
      GdkDisplay* display = gdk_window_get_display(gdk);
      gdk_display_sync(display);
      gdk_x11_display_error_trap_push(display);
      remember_focus(p->window);
      XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent, gdk_x11_get_server_time(gdk));
      gdk_x11_display_error_trap_pop_ignored(display);
    }
    if (p->view) gtk_widget_grab_focus(GTK_WIDGET(p->view));
    return {};
  });
}

void PickerPanel::hide_color_picker(const window_shell::AppHandle& app, std::string_view label) {
  let_frozen_go();
  post_to_main(app, [app, name = std::string(label)](MainThreadToken) {
    auto p = picker(app, name);
    if (!p) return;
    release_keyboard(p->window);
    park_picker(p->window);
    uncover_picker(p->window, false);  // the server lets the frozen frame go
    give_focus_back(p->window);
  });
}

Result<Capture> PickerPanel::capture_color_picker(const window_shell::AppHandle& app) {
  let_frozen_go();
  auto display = screenshots_.voice_display(app);
  if (!display) return std::unexpected(display.error());
  auto hide = platform::linux_platform::LinuxSession::hide_windows_setting(app);
  if (!hide) return std::unexpected(hide.error());
  auto backend = session_.capture_backend();
  if (!backend) return std::unexpected(PlatformError::capture("No display is available."));
  auto& screen = backend->screen();
  const double scale = screen.scale();
  const platform::x11::PixelRect area{int(std::lround(display->bounds.x * scale)),
                                      int(std::lround(display->bounds.y * scale)), display->pixel_width,
                                      display->pixel_height};
  auto frozen = screen.freeze_area(area, *hide);
  if (!frozen) return std::unexpected(frozen.error());
  auto image = (*frozen)->read({0, 0, area.width, area.height});
  if (!image) return std::unexpected(image.error());
  std::shared_ptr<platform::x11::FrozenScreen> kept(std::move(*frozen));
  {
    std::lock_guard lock(picker_mutex_);
    frozen_ = kept;  // what staging covers the picker with
  }
  // A pick that ends before it is staged gives our windows back as it ends; one that
  // never says so (a start that failed) gets them back here.
  std::thread([backend, frame = std::weak_ptr(kept), clock = desktop::window_shell::app_clock(app)] {
    clock->sleep_for(std::chrono::seconds(3));
    if (auto held = frame.lock()) held->restore_hidden();
  }).detach();
  return Capture{display->bounds,
                 {},
                 std::make_shared<const RgbaImage>(std::move(*image)),
                 display->pixel_width,
                 display->pixel_height};
}

std::optional<Point> PickerPanel::color_picker_pointer(const window_shell::AppHandle& app, const Rect& frame) {
  auto position = on_main(app, [frame](MainThreadToken) -> Result<std::optional<Point>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::optional<Point>();
    int px = 0, py = 0;
    gdk_window_get_device_position(gdk_get_default_root_window(),
                                   gdk_seat_get_pointer(gdk_display_get_default_seat(display)), &px, &py, nullptr);
    double x = px - frame.x, y = py - frame.y;
    if (x < 0 || x >= frame.width || y < 0 || y >= frame.height) return std::optional<Point>();
    return std::optional<Point>(Point{x, y});
  });
  return position ? *position : std::nullopt;
}

std::optional<ActivationSnapshot> PickerPanel::activation_snapshot(const window_shell::AppHandle&) {
  auto* connection = platform::linux_platform::focus_connection();
  if (!connection) return std::nullopt;
  ActivationSnapshot snapshot;
  auto front = platform::linux_platform::keyboard_focus_application(*connection);
  if (front && front->pid && *front->pid != ::getpid()) snapshot.pid = front->pid;
  return snapshot;
}

void PickerPanel::restore_activation(const window_shell::AppHandle&, const ActivationSnapshot& snapshot) {
  auto* connection = platform::linux_platform::focus_connection();
  if (!snapshot.pid || !connection) return;
  auto front = platform::linux_platform::keyboard_focus_application(*connection);
  if (!front || front->pid != ::getpid()) return;  // someone else is in front already
  if (auto activated = platform::linux_platform::activate_application(*connection, *snapshot.pid); !activated)
    std::fprintf(stderr, "Could not bring the app in front back: %s\n", activated.error().display().c_str());
}

}  // namespace quorbit::desktop::color_picker::x11
