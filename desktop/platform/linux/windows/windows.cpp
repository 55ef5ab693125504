// The Linux platform's windows: their chrome, their presentation on the X display and
// the capture-exclusion flag. See linux_platform.h.
//
//   | label                                      | backdrop (composited screen) |
//   |--------------------------------------------|------------------------------|
//   | "library"                                  | "sidebar"                    |
//   | "settings", "onboarding", editor labels,   | "window"                     |
//   | "video-capture"                            |                              |
//   | any other                                  | none                         |
//
// No page draws caption buttons: the main windows carry the window manager's own frame
// (title bar, close, minimise and maximise), as every X11 program's windows do, and
// their pages are never told "captions". A backdrop needs a compositor (a translucent
// fill under a transparent page); without one there is none, and the HUD windows are
// told "hud".
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include <string>

#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/session/app_integration.h"
#include "desktop/platform/linux/windows/glass.h"
#include "desktop/platform/linux/windows/monitors.h"
#include "desktop/platform/linux/windows/windows_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/records/placement.h"
#include "desktop/records/window_labels.h"
#include "desktop/window_shell/clock.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

using linux_glass::composited;

GtkWindow* native(const desktop::window_shell::AppHandle& app, const std::string& label) {
  auto* gtk = app.backend().gtk();
  return gtk ? gtk->native_window(label) : nullptr;
}

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};
struct Screen {
  std::uint32_t id;  // placement::display_id of its RandR output name
  Area frame;        // the monitor, top-left origin
  Area visible;      // its work area (less panels and docks)
  Area clear;        // the work area less the card column's strip: where our windows go
};

Area clear_of_cards(const Area& work) {
  auto clear = desktop::records::placement::clear_of_cards(
      {double(work.x), double(work.y), double(work.width), double(work.height)});
  return {int(clear.x), int(clear.y), int(clear.width), int(clear.height)};
}

// Set on a window once it has been placed: the first placement puts it in the clear
// area, a later one leaves it where the user moved it.
constexpr const char* placed_key = "quorbit-placed";

bool take_first_placement(GtkWindow* window) {
  const bool first = g_object_get_data(G_OBJECT(window), placed_key) == nullptr;
  g_object_set_data(G_OBJECT(window), placed_key, GINT_TO_POINTER(1));
  return first;
}

// Centres the window in the area, made no larger than it.
void centre_in(GtkWindow* window, const Area& area, int width, int height) {
  int w = std::min(width, area.width), h = std::min(height, area.height);
  if (w != width || h != height) gtk_window_resize(window, w, h);
  gtk_window_move(window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
}

// Main thread. The screens, and the one placement picks for the display id and the pointer.
std::optional<Screen> screen_for(std::optional<std::uint32_t> display_id) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  std::vector<Screen> screens;
  std::vector<desktop::records::DisplayFrame> frames;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    std::string name = linux_platform::output_name(display, monitor);
    Screen s{desktop::records::placement::display_id(name.empty() ? std::to_string(i) : name),
             {geometry.x, geometry.y, geometry.width, geometry.height},
             {work.x, work.y, work.width, work.height},
             clear_of_cards({work.x, work.y, work.width, work.height})};
    screens.push_back(s);
    frames.push_back({s.id, double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height)});
  }
  int px = 0, py = 0;
  if (GdkSeat* seat = gdk_display_get_default_seat(display))
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &px, &py);
  auto index = desktop::records::placement::display_index(frames, display_id, px, py);
  if (!index) return std::nullopt;
  return screens[*index];
}

}  // namespace

linux_platform::WindowsBackend::WindowsBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

WindowChrome linux_platform::WindowsBackend::window_chrome(std::string_view label) {
  WindowChrome chrome;
  if (!composited()) return chrome;
  if (label == "library")
    chrome.backdrop = "sidebar";
  else if (label == "settings" || label == "onboarding" || label == "video-capture" ||
           desktop::records::is_editor(label))
    chrome.backdrop = "window";
  return chrome;
}

desktop::window_shell::WindowSpec linux_platform::WindowsBackend::chrome_window_builder(
    desktop::window_shell::WindowSpec builder, const WindowChrome& chrome) {
  if (chrome.backdrop == "window" || chrome.backdrop == "sidebar") builder.transparent = true;
  return builder;
}

std::string linux_platform::WindowsBackend::hud_backdrop() { return composited() ? "glass" : "hud"; }

Result<> linux_platform::WindowsBackend::focus_window(const desktop::window_shell::AppHandle& app,
                                                      std::string_view label) {
  std::string name(label);
  return on_main(app, [this, app, name](MainThreadToken) -> Result<> {
    if (!app.window(name)) return std::unexpected(PlatformError::native("The requested window has closed."));
    if (auto ordered = foreground_window_focus_changed(app, name, true); !ordered) return ordered;
    if (auto focused = app.focus(name); !focused) return std::unexpected(PlatformError(focused.error()));
    return {};
  });
}

Result<> linux_platform::WindowsBackend::place_on_display(const desktop::window_shell::AppHandle& app,
                                                          std::string_view label,
                                                          std::optional<std::uint32_t> display) {
  std::string name(label);
  return on_main(app, [app, name, display](MainThreadToken) -> Result<> {
    if (!app.window(name)) return std::unexpected(PlatformError::native("The requested window has closed."));
    GtkWindow* window = native(app, name);
    auto screen = window ? screen_for(display) : std::nullopt;
    if (!screen) return {};
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    // A new window goes to the middle of the chosen display's area clear of the cards;
    // one placed before moves only when its centre is off that display.
    const bool first = take_first_placement(window);
    double cx = x + width / 2.0, cy = y + height / 2.0;
    const auto& f = screen->frame;
    if (!first && f.x <= cx && cx < f.x + f.width && f.y <= cy && cy < f.y + f.height) return {};
    centre_in(window, screen->clear, width, height);
    return {};
  });
}

Result<> linux_platform::WindowsBackend::configure_editor_window(const desktop::window_shell::AppHandle& app,
                                                                 std::string_view label) {
  std::size_t others = 0;
  for (const auto& info : app.windows())
    if (info.spec.label != label && desktop::records::is_editor(info.spec.label) && info.visible) ++others;
  std::string name(label);
  return on_main(app, [app, name, others](MainThreadToken) -> Result<> {
    GtkWindow* window = app.window(name) ? native(app, name) : nullptr;
    if (!window) return std::unexpected(PlatformError::native("The editor window has closed."));
    auto screen = screen_for(std::nullopt);
    if (!screen) return {};
    (void)take_first_placement(window);  // placed here: the cascade stays
    const auto& v = screen->clear;
    auto frame = desktop::records::placement::editor_frame(v.x, v.y, v.width, v.height, others);
    GdkGeometry geometry{};
    geometry.min_width = int(frame.min_width);
    geometry.min_height = int(frame.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_resize(window, int(frame.width), int(frame.height));
    gtk_window_move(window, int(frame.x), int(frame.y));
    return {};
  });
}

desktop::window_shell::WindowSpec linux_platform::WindowsBackend::library_window_builder(
    desktop::window_shell::WindowSpec builder) {
  return builder;
}

desktop::window_shell::WindowSpec linux_platform::WindowsBackend::editor_window_builder(
    desktop::window_shell::WindowSpec builder) {
  return builder;
}

Result<> linux_platform::WindowsBackend::destroy_parked_editor(const desktop::window_shell::AppHandle&,
                                                               std::string_view) {
  return {};
}

void linux_platform::WindowsBackend::configure_webview(std::string_view label) {
  auto app = session_->running_app();
  if (!app || desktop::records::follows_system_appearance(label, composited())) return;
  // Every other window keeps the dark look: GTK themes read the X property
  // _GTK_THEME_VARIANT for the window's decorations and the desktop's shell for its frame.
  std::string name(label);
  post_to_main(*app, [app = *app, name](MainThreadToken) {
    GtkWindow* window = native(app, name);
    if (!window) return;
    gtk_widget_realize(GTK_WIDGET(window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)); gdk && GDK_IS_X11_WINDOW(gdk))
      gdk_x11_window_set_theme_variant(gdk, const_cast<char*>("dark"));
  });
}

// The window manager's own menu of a window (move, size, keep above, close …), opened at
// the pointer as a right click on the title bar would; without a window manager that
// offers one, the interface's sentence.
Result<> linux_platform::WindowsBackend::show_window_menu(std::string_view label) {
  auto app = session_->running_app();
  if (!app) return Windows::show_window_menu(label);
  std::string name(label);
  bool shown = false;
  auto ran = on_main(*app, [app = *app, name, &shown](MainThreadToken) -> Result<> {
    GtkWindow* window = native(app, name);
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return {};
    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    click->button.window = GDK_WINDOW(g_object_ref(gdk));
    click->button.button = GDK_BUTTON_SECONDARY;
    click->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(click, pointer);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    click->button.x_root = x;
    click->button.y_root = y;
    shown = gdk_window_show_window_menu(gdk, click);
    gdk_event_free(click);
    return {};
  });
  if (!ran) return ran;
  if (!shown) return Windows::show_window_menu(label);
  return {};
}

desktop::window_shell::WindowSpec linux_platform::WindowsBackend::window_builder(
    desktop::window_shell::WindowSpec builder) {
  if (desktop::records::is_foreground(builder.label)) builder.skip_taskbar = !linux_platform::show_in_taskbar().load();
  return builder;
}

bool linux_platform::WindowsBackend::window_is_visible(const desktop::window_shell::AppHandle& app,
                                                       std::string_view label) {
  auto info = app.window(label);
  return info && info->visible;
}

Result<> linux_platform::WindowsBackend::set_window_visible(const desktop::window_shell::AppHandle& app,
                                                            std::string_view label, bool visible) {
  std::string name(label);
  return on_main(app, [app, name, visible](MainThreadToken) -> Result<> {
    if (!app.window(name)) return {};  // a window that has gone is no error
    if (auto set = app.set_visible(name, visible); !set) return std::unexpected(PlatformError(set.error()));
    return {};
  });
}

// The activity panel: the "activity" window, made on first use as a small window kept
// above the others until one of our main windows is focused (ordering.cpp lowers it below
// that one), with the window manager's title bar and close button; closing it hides it
// (the window events keep it), and each toggle shows it at the top right of the clear
// work area of the pointer's monitor, 20 in from its edges, or hides it. A window of the
// utility type would not do: window managers keep a program's utility windows above all
// its other windows and do not focus them when they show.
Result<> linux_platform::WindowsBackend::toggle_activity(const desktop::window_shell::AppHandle& app) {
  return on_main(app, [app](MainThreadToken) -> Result<> {
    const std::string label = "activity";
    if (!app.window(label)) {
      desktop::window_shell::WindowSpec spec{.label = label,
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
    }
    bool visible = app.window(label)->visible;
    GtkWindow* window = native(app, label);
    auto screen = window && !visible ? screen_for(std::nullopt) : std::nullopt;
    if (screen) {
      int width = 460, height = 560;
      gtk_window_get_size(window, &width, &height);
      const auto& v = screen->clear;
      gtk_window_move(window, v.x + v.width - width - 20, v.y + 20);
    }
    if (auto set = app.set_visible(label, !visible); !set) return std::unexpected(PlatformError(set.error()));
    return {};
  });
}

Result<> linux_platform::WindowsBackend::exclude_windows_from_capture(const desktop::window_shell::AppHandle&,
                                                                      const std::vector<std::string>&) {
  // X11 cannot keep a window out of a root-window grab; the capture leaves ours out of
  // its picture itself while this is set (screenshots/x11_capture.h says how).
  session_->set_capture_exclusion(true);
  return {};
}

Result<> linux_platform::WindowsBackend::restore_windows_to_capture(const desktop::window_shell::AppHandle&,
                                                                    const std::vector<std::string>&) {
  session_->set_capture_exclusion(false);
  return {};
}

}  // namespace quorbit::platform
