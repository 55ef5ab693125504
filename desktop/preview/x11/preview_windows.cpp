// Preview and pinned windows on X11. See preview_windows.h.
#include "desktop/preview/x11/preview_windows.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "core/annotation/frames.h"
#include "core/settings/state.h"
#include "desktop/platform/linux/windows/monitors.h"
#include "desktop/platform/web_cards.h"
#include "desktop/preview/x11/preview_keys.h"
#include "desktop/records/placement.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::preview::x11 {

using core::geometry::Rect;

namespace {

// configure fixes a preview window at these sizes and place_column steps by them. over_card writes
// the same layout as plain numbers (8 + 240 = 248 across, 8 + 160 + 8 = 176 down), so a change
// here has to be made there too.
constexpr double preview_width = 248;   // the 240-wide card and its 8 px margin on the left
constexpr double preview_height = 176;  // the 160-high card and 8 px above and below

// One error serves both a label without a window (native) and a label without a web view
// (pointer).
platform::PlatformError closed() {
  return platform::PlatformError::native(std::string(platform::web_cards::window_closed_sentence));
}

Rect frame_of(const GdkRectangle& r) { return Rect::of(r.x, r.y, r.width, r.height); }

// The display the last stack went to; main thread only.
std::optional<std::string>& stack_display() {
  // Empty until preview_screen first chooses by the pointer. It holds a display id and not an
  // index, so after monitors are added or removed it either finds the same display or matches
  // nothing and a new choice is made.
  static std::optional<std::string> remembered;
  return remembered;
}

// What the pointer over one preview window last told its page; main thread only.
struct Hover {
  window_shell::AppHandle app;
  std::string label;
  // The last position sent to the page; empty before the first event and after the pointer leaves.
  std::optional<records::Point> last;
  // Starting at -1 makes the first event report its state whether it is yes or no, since -1 equals
  // neither.
  int hovered = -1;  // -1 undecided, 0 no, 1 yes
};
// The map is for lookup and does not own its records: forget_hover deletes them.
std::map<std::string, Hover*>& hovers() {
  static std::map<std::string, Hover*> installed;
  return installed;
}

// Turns widget pixels into fractions of the widget's size, or nothing when the point is outside or
// the widget is hidden. In a widget 248 wide, x = 62 gives 0.25, while x = 248 is already outside.
std::optional<records::Point> position_in(GtkWidget* widget, double x, double y) {
  if (!gtk_widget_get_visible(widget)) return std::nullopt;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  // NaN has to be refused here, because each range comparison on the next line is false for it and
  // would let it through. The size test also guards the divisions.
  if (a.width <= 0 || a.height <= 0 || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  if (x < 0 || y < 0 || x >= a.width || y >= a.height) return std::nullopt;
  return records::Point{x / a.width, y / a.height};
}

// Sends two independent events: "preview-hovered" when the card is entered or left, and
// "preview-pointer" when the position changes. In the 8 px margin the pointer is inside the window
// but not over the card, so the page gets a position while hovered is false.
void publish(Hover& hover, std::optional<records::Point> position, GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int now = over_card(hover.label, a.width, a.height, position) ? 1 : 0;
  if (now != hover.hovered) {
    hover.hovered = now;
    hover.app.emit_to(hover.label, "preview-hovered", now == 1);
    pointer_over(hover.app, hover.label, now == 1);
  }
  // Two equal positions in a row send one event. An empty position does not pass this test, so it
  // goes on and is sent as null.
  if (hover.last && position && *hover.last == *position) return;
  hover.last = position;
  core::json::Value payload = nullptr;
  if (position) payload = {{"x", position->x}, {"y", position->y}};
  hover.app.emit_to(hover.label, "preview-pointer", payload);
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  publish(*static_cast<Hover*>(data), position_in(widget, event->x, event->y), widget);
  // FALSE lets the event travel on to the web view's own handling; TRUE would keep the pointer
  // from the page.
  return FALSE;
}

gboolean on_enter(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  publish(*static_cast<Hover*>(data), position_in(widget, event->x, event->y), widget);
  return FALSE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
  auto& hover = *static_cast<Hover*>(data);
  // Anything but a known "no" is reported, so a leave that arrives while the state is still
  // undecided also tells the page false.
  if (hover.hovered != 0) {
    hover.hovered = 0;
    hover.app.emit_to(hover.label, "preview-hovered", false);
    pointer_over(hover.app, hover.label, false);
  }
  // With the last position cleared, a return to the very same spot counts as new and is sent
  // again.
  hover.last.reset();
  hover.app.emit_to(hover.label, "preview-pointer", nullptr);
  return FALSE;
}

// Runs when the closure of the leave handler is destroyed. The label is needed for window_closing
// and for the map lookup, so the record is deleted last, and the map entry goes only if it still
// points at this record.
void forget_hover(gpointer data, GClosure*) {
  auto* hover = static_cast<Hover*>(data);
  window_closing(hover->label);
  auto& installed = hovers();
  if (auto it = installed.find(hover->label); it != installed.end() && it->second == hover) installed.erase(it);
  delete hover;
}

// Hover tracking once per label, on the web view (which receives the pointer).
void track_hover(const window_shell::AppHandle& app, const std::string& label) {
  // configure may run again for the same label. Without this check the handlers would be connected
  // twice and each movement handled twice.
  if (hovers().contains(label)) return;
  auto* gtk = app.backend().gtk();
  WebKitWebView* view = gtk ? gtk->web_view(label) : nullptr;
  // Nothing is recorded when the view does not exist, so a later configure can still install the
  // tracking.
  if (!view) return;
  auto* hover = new Hover{app, label, std::nullopt, -1};
  hovers()[label] = hover;
  GtkWidget* widget = GTK_WIDGET(view);
  // GDK delivers only the event kinds selected for a window, so the three kinds handled below are
  // asked for explicitly.
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion), hover);
  g_signal_connect(widget, "enter-notify-event", G_CALLBACK(on_enter), hover);
  // The last handler owns the record: it goes with the view.
  g_signal_connect_data(widget, "leave-notify-event", G_CALLBACK(on_leave), hover, forget_hover, GConnectFlags(0));
}

// A missing settings state, a failed snapshot and an unset choice all come out as an empty value,
// and preview_screen then goes on to its next rule.
std::optional<std::string> preferred_display(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::nullopt;
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::nullopt;
  return (*snapshot)->preview_display_id;
}

bool trace_requested() {
  // Being set is enough: an empty value or "0" in one of these variables turns the trace on as
  // well.
  for (const char* name : {"QUORBIT_PIN_RESIZE_TRACE", "TALVENMARK_PIN_RESIZE_TRACE", "TALVEN_PIN_RESIZE_TRACE"})
    if (std::getenv(name) != nullptr) return true;
  return false;
}

std::string debug(const Rect& f) {
  // Doubled braces are fmt's escape for single ones, so the text reads like Rect { x: 10, y: 20,
  // width: 300, height: 200 }.
  return fmt::format("Rect {{ x: {}, y: {}, width: {}, height: {} }}", f.x, f.y, f.width, f.height);
}

// y-down to y-up and back: the resize rule keeps the corner at greatest x and y of y-up.
Rect flip(const Rect& f) { return Rect::of(f.x, -(f.y + f.height), f.width, f.height); }

Rect window_frame(GtkWindow* window) {
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &w, &h);
  return Rect::of(x, y, w, h);
}

}  // namespace

bool over_card(std::string_view label, double w, double h, std::optional<records::Point> position) {
  if (!position || w <= 0 || h <= 0) return false;
  if (label.size() >= 7 && label.starts_with("pinned-")) return true;
  // The card shrinks with a small window. At 248 × 176 it is the full 240 × 160; at 128 × 96 it is
  // 120 × 80, which covers x from 8/128 to 1 and y from 8/96 to 88/96. At a width of 8 or less the
  // range is empty and the answer is false.
  double cw = std::clamp(w - 8, 0.0, 240.0), ch = std::clamp(h - 16, 0.0, 160.0);
  return 8 / w <= position->x && position->x < (8 + cw) / w && 8 / h <= position->y && position->y < (8 + ch) / h;
}

platform::Result<GtkWindow*> native(const window_shell::AppHandle& app, std::string_view label) {
  auto* gtk = app.backend().gtk();
  GtkWindow* window = gtk ? gtk->native_window(label) : nullptr;
  if (!window) return std::unexpected(closed());
  return window;
}

std::vector<PreviewScreen> screens() {
  std::vector<PreviewScreen> out;
  GdkDisplay* display = gdk_display_get_default();
  // Callers that need a display turn the empty list into their "No display is available." error.
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    auto output = platform::linux_platform::output_name(display, monitor);
    // The id is built from the output name, with the monitor's index as the fallback. The model
    // would not do as a key, since two monitors of one model share it.
    auto key = output.empty() ? std::to_string(i) : output;
    std::string name = output;
    if (const char* model = gdk_monitor_get_model(monitor); model && *model) name = model;
    // The shown name is the model if there is one, else the output name, and a blank result
    // becomes "Display 1" for index 0.
    if (name.find_first_not_of(" \t") == std::string::npos) name = fmt::format("Display {}", i + 1);
    out.push_back({{fmt::format("display:{}", desktop::records::placement::display_id(key)), name,
                    gdk_monitor_is_primary(monitor) != 0},
                   frame_of(geometry),
                   frame_of(work)});
  }
  return out;
}

namespace {

std::pair<int, int> pointer_position() {
  // Without a display, seat or pointer device the position stays 0, 0, and callers treat it as an
  // ordinary point.
  int px = 0, py = 0;
  if (GdkDisplay* display = gdk_display_get_default())
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
      if (GdkDevice* device = gdk_seat_get_pointer(seat)) gdk_device_get_position(device, nullptr, &px, &py);
  return {px, py};
}

}  // namespace

platform::Result<PreviewScreen> pointer_screen() {
  auto all = screens();
  if (all.empty()) return std::unexpected(platform::PlatformError::native("No display is available."));
  auto [px, py] = pointer_position();
  // The right and bottom edges are exclusive. With monitors starting at x = 0 and x = 1920, a
  // pointer at 1920 belongs to the second alone.
  for (const auto& s : all)
    if (s.frame.x <= px && px < s.frame.x + s.frame.width && s.frame.y <= py && py < s.frame.y + s.frame.height)
      return s;
  return all.front();
}

platform::Result<PreviewScreen> preview_screen(const window_shell::AppHandle& app, bool fresh) {
  auto all = screens();
  if (all.empty()) return std::unexpected(platform::PlatformError::native("No display is available."));
  // A configured display wins even when fresh is set, and returns without touching the remembered
  // one. If it is not connected, the search goes on.
  if (auto wanted = preferred_display(app))
    for (const auto& s : all)
      if (s.display.id == *wanted) return s;
  if (!fresh && stack_display())
    for (const auto& s : all)
      if (s.display.id == *stack_display()) return s;
  std::vector<desktop::records::DisplayFrame> frames;
  // The frames are in the same order as the screens, so the index that display_index returns can
  // be used on both lists.
  for (const auto& s : all) frames.push_back({std::nullopt, s.frame.x, s.frame.y, s.frame.width, s.frame.height});
  auto [px, py] = pointer_position();
  auto index = desktop::records::placement::display_index(frames, std::nullopt, px, py);
  if (!index) return std::unexpected(platform::PlatformError::native("No display is available."));
  // Only this choice by the pointer is remembered. It keeps a stack on its display when the
  // pointer moves to another monitor between the capacity question and the placing of the column.
  stack_display() = all[*index].display.id;
  return all[*index];
}

// The window hints and hover tracking apply to both kinds of window. After that a preview ignores
// cascade, width and height, while a pin takes its shape from them.
platform::Result<> configure(const window_shell::AppHandle& app, const std::string& label, bool pinned,
                             std::uint32_t cascade, double width, double height) {
  auto window = native(app, label);
  if (!window) return std::unexpected(window.error());
  set_card_hints(*window);
  track_hover(app, label);
  if (!pinned) {
    // GTK gives a window the user may not resize its content's natural size, and the web
    // view asks for more height than a card has: the card's size is held by hints instead,
    // which the user cannot resize past either.
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = int(preview_width);
    fixed.min_height = fixed.max_height = int(preview_height);
    gtk_window_set_resizable(*window, TRUE);
    gtk_window_set_geometry_hints(*window, nullptr, &fixed, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(*window, int(preview_width), int(preview_height));
    return {};
  }
  auto screen = pointer_screen();
  if (!screen) return std::unexpected(screen.error());
  auto [min_w, min_h] = platform::web_cards::pin_minimum(width, height);
  GdkGeometry geometry{};
  // Rounding up keeps the whole-pixel minimum from falling below the computed one.
  geometry.min_width = int(std::ceil(min_w));
  geometry.min_height = int(std::ceil(min_h));
  // Equal lowest and highest aspect lock the window's shape: 1600 × 800 gives 2.0 for both.
  // Raising each side to at least 1 avoids a division by zero.
  geometry.min_aspect = geometry.max_aspect = std::max(width, 1.0) / std::max(height, 1.0);
  gtk_window_set_geometry_hints(*window, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_ASPECT));
  // A pin goes to the screen under the pointer, not to the display chosen for previews.
  auto frame = platform::web_cards::pinned_frame(screen->visible, width, height, cascade);
  gtk_window_resize(*window, int(std::lround(frame.width)), int(std::lround(frame.height)));
  gtk_window_move(*window, int(std::lround(frame.x)), int(std::lround(frame.y)));
  return {};
}

// Asks the device where it is now and does not use the position last recorded by the hover events,
// so it also answers before the first event.
platform::Result<std::optional<records::Point>> pointer(const window_shell::AppHandle& app, const std::string& label) {
  auto* gtk = app.backend().gtk();
  WebKitWebView* view = gtk ? gtk->web_view(label) : nullptr;
  if (!view) return std::unexpected(closed());
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // A web view that exists but is not on screen is a success with no position; a missing one is an
  // error.
  if (!gdk || !gtk_widget_get_mapped(widget)) return std::optional<records::Point>();
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
  double x = 0, y = 0;
  gdk_window_get_device_position_double(gdk, device, &x, &y, nullptr);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return position_in(widget, x - a.x, y - a.y);
}

// Uses the same over_card rule as the events, but on a fresh position. A hidden window has no
// position and therefore reads as not hovered.
platform::Result<bool> hovered(const window_shell::AppHandle& app, const std::string& label) {
  auto position = pointer(app, label);
  if (!position) return std::unexpected(position.error());
  auto window = native(app, label);
  if (!window) return std::unexpected(window.error());
  auto frame = window_frame(*window);
  return over_card(label, frame.width, frame.height, *position);
}

platform::Result<> resize_pin(const window_shell::AppHandle& app, const std::string& label, double width, double height,
                              double delta) {
  auto window = native(app, label);
  if (!window) return std::unexpected(window.error());
  // The monitor holding the window's centre (the window need not be shown yet).
  auto before = window_frame(*window);
  GdkDisplay* display = gdk_display_get_default();
  // The centre decides between monitors: a window at x = 1800 and 400 wide has its centre at 2000,
  // so with a second monitor starting at 1920 it is sized against that one's work area.
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, int(before.x + before.width / 2),
                                                                   int(before.y + before.height / 2))
                                : nullptr;
  if (!monitor) return std::unexpected(platform::PlatformError::native("The pin's display is unavailable."));
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  // Both rectangles must be flipped, or they would be in different coordinates. A window at y =
  // 100 and 200 high becomes y = -300, whose greatest y is -100, its top edge on screen; flipping
  // again gives 100 back.
  auto resized = core::preview::resized_frame(flip(before), flip(frame_of(work)), width, height, delta);
  if (!resized) return std::unexpected(platform::PlatformError::native("The pinned preview size is invalid."));
  auto requested = flip(*resized);
  int w = int(std::lround(std::max(requested.width, 0.0)));
  int h = int(std::lround(std::max(requested.height, 0.0)));
  gtk_window_resize(*window, w, h);
  gtk_window_move(*window, int(std::lround(requested.x)), int(std::lround(requested.y)));
  if (trace_requested()) {
    // Resize and move are requests that the window manager carries out later, so the frame read
    // here can still be the old one.
    auto actual = window_frame(*window);
    GtkAllocation content;
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(*window)), &content);
    std::fprintf(
        stderr,
        "[pin-resize] pixels=Size {{ width: %g, height: %g }} delta=%.2f before=%s requested=%s actual=%s content=%s\n",
        width, height, delta, debug(before).c_str(), debug(requested).c_str(), debug(actual).c_str(),
        debug(Rect::of(content.x, content.y, content.width, content.height)).c_str());
  }
  return {};
}

platform::Result<> place_column(const window_shell::AppHandle& app, const std::vector<std::string>& labels,
                                double margin, double spacing) {
  // With fresh = false the column stays on the remembered display unless a connected display is
  // configured.
  auto screen = preview_screen(app, false);
  if (!screen) return std::unexpected(screen.error());
  const auto& v = screen->visible;
  // In a 1920 × 1080 work area at 0, 0, a margin of 18 and spacing of 10 put windows at x = 1920 -
  // 248 - 18 = 1654 and at y = 18, 204 and 390.
  double y = v.y + margin;
  for (const auto& label : labels) {
    auto window = native(app, label);
    if (!window) continue;
    // The window is moved before it is shown, so that it does not first appear somewhere else.
    gtk_window_move(*window, int(std::lround(v.x + v.width - preview_width - margin)), int(std::lround(y)));
    (void)app.set_visible(label, true);
    y += preview_height + spacing;
  }
  return {};
}

void set_card_hints(GtkWindow* window) {
  // Both card levels of the original design become "above" on X11.
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  // Refusing focus keeps the user's typing in the window they are working in when a card appears
  // or is clicked.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_decorated(window, FALSE);
}

}  // namespace quorbit::desktop::preview::x11
