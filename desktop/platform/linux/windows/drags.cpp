// Drags out of our windows on X11. See drags.h.
#include "desktop/platform/linux/windows/drags.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "core/annotation/frames.h"
#include "desktop/platform/web_cards.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform::linux_drags {

namespace {

using Frame = core::geometry::Rect;

enum Target : guint { uri_list = 0, png = 1 };

// One drag under way from a window; lives until the drag ends.
struct Drag {
  explicit Drag(desktop::window_shell::AppHandle a) : app(std::move(a)) {}
  desktop::window_shell::AppHandle app;
  std::string label;
  GtkWidget* widget = nullptr;
  std::string uris;                  // "text/uri-list", CRLF-terminated lines
  std::optional<std::string> bytes;  // "image/png": the single PNG's bytes
  Frame start_screen;
  std::vector<gulong> handlers;
  // Run when the drag ends, told whether a preview card was dropped nowhere past the
  // right edge of its monitor (the caller's to take away).
  std::function<void(bool dropped_off_screen)> ended;
};

// The drags under way, by window label; main thread only.
std::map<std::string, std::unique_ptr<Drag>>& drags() {
  static std::map<std::string, std::unique_ptr<Drag>> under_way;
  return under_way;
}

Frame monitor_frame(GdkMonitor* monitor) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  return Frame::of(r.x, r.y, r.width, r.height);
}

GdkDevice* pointer_device() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

bool left_button_held() {
  GdkModifierType mask{};
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_get_device_position(root, pointer_device(), nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

std::optional<std::string> file_uri(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string out = uri;
  g_free(uri);
  return out;
}

bool is_png_name(const std::string& path) {
  auto dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  auto ext = path.substr(dot + 1);
  for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "png";
}

// The whole file, or the I/O error.
Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(PlatformError(std::error_code(errno ? errno : ENOENT, std::generic_category())));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNG whose header promises a usable size: the outside image is never decoded here.
bool plausible_png(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  std::uint64_t w = be32(16), h = be32(20);
  return w > 0 && h > 0 && w * h <= 100'000'000;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer user) {
  auto* drag = static_cast<Drag*>(user);
  if (info == uri_list) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(drag->uris.data()), gint(drag->uris.size()));
  } else if (info == png && drag->bytes) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(drag->bytes->data()), gint(drag->bytes->size()));
  }
}

// Whether a card dropped at the pointer is past the right edge of the monitor its drag
// started on, with no monitor to its right.
bool off_screen(const Drag& drag) {
  int x = 0, y = 0;
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer_device(), &x, &y, nullptr);
  std::vector<Frame> screens;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    screens.push_back(monitor_frame(gdk_display_get_monitor(display, i)));
  core::preview::QuickPreviewStack stack{drag.start_screen};
  return stack.is_off_right_edge(screens, x, y);
}

// The end of a drag: the page hears it, and the caller whether a preview card was
// dropped nowhere past the right edge of its monitor.
void finish(Drag* drag, bool dropped_nowhere) {
  auto owned = std::move(drags()[drag->label]);
  drags().erase(drag->label);
  for (auto id : drag->handlers) g_signal_handler_disconnect(drag->widget, id);
  drag->app.emit_to(drag->label, "preview-dragging", false);
  const bool gone = dropped_nowhere && drag->label.starts_with("preview-") && off_screen(*drag);
  if (drag->ended) drag->ended(gone);
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer user) {
  auto* drag = static_cast<Drag*>(user);
  finish(drag, result == GTK_DRAG_RESULT_NO_TARGET);
  return TRUE;  // no fly-back animation
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer user) {
  auto* drag = static_cast<Drag*>(user);
  if (!drags().contains(drag->label)) return;  // already finished by drag-failed
  finish(drag, gdk_drag_context_get_selected_action(context) == 0);
}

// A drag of the files from a widget: a window's web view, or the card column for a
// native card (with the motion event that moved it).
struct Source {
  GtkWidget* widget = nullptr;
  GdkEvent* event = nullptr;
  std::function<void(bool dropped_off_screen)> ended;
};

// The picture a drag of files carries: the first file's, at most 160 × 160, or none
// for a recording (GTK's own icon then).
GdkPixbuf* drag_picture(const std::string& path) {
  if (!is_png_name(path)) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_scale(path.c_str(), 160, 160, TRUE, &error);
  g_clear_error(&error);
  return picture;
}

Result<> begin(const desktop::window_shell::AppHandle& app, const std::string& label, std::vector<std::string> uris,
               std::optional<std::string> bytes, Source source = {}, GdkPixbuf* picture = nullptr) {
  if (drags().contains(label)) return std::unexpected(PlatformError::native("A drag is already active."));
  GtkWidget* widget = source.widget;
  if (!widget) {
    auto* gtk = app.backend().gtk();
    WebKitWebView* view = gtk ? gtk->web_view(label) : nullptr;
    if (!view) return std::unexpected(PlatformError::native(std::string(web_cards::window_closed_sentence)));
    widget = GTK_WIDGET(view);
  }
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(gdk_window_get_display(window), window) : nullptr;
  if (!monitor) return std::unexpected(PlatformError::native("No display is available."));

  auto drag = std::make_unique<Drag>(app);
  drag->label = label;
  drag->widget = widget;
  for (const auto& uri : uris) drag->uris += uri + "\r\n";
  drag->bytes = std::move(bytes);
  drag->ended = std::move(source.ended);
  drag->start_screen = monitor_frame(monitor);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, uri_list);
  if (drag->bytes) gtk_target_list_add(targets, gdk_atom_intern_static_string("image/png"), 0, png);
  Drag* raw = drag.get();
  raw->handlers = {g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_data_get), raw),
                   g_signal_connect(widget, "drag-failed", G_CALLBACK(on_failed), raw),
                   g_signal_connect(widget, "drag-end", G_CALLBACK(on_end), raw)};
  drags()[label] = std::move(drag);
  int x = 0, y = 0;
  gdk_window_get_device_position(window, pointer_device(), &x, &y, nullptr);
  GdkDragContext* context = gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, source.event, x, y);
  gtk_target_list_unref(targets);
  if (!context) {
    for (auto id : raw->handlers) g_signal_handler_disconnect(widget, id);
    drags().erase(label);
    return std::unexpected(PlatformError::native("The drag event could not be created."));
  }
  // Centred on the pointer: the pointer holds the picture, not a corner of it.
  if (picture)
    gtk_drag_set_icon_pixbuf(context, picture, gdk_pixbuf_get_width(picture) / 2, gdk_pixbuf_get_height(picture) / 2);
  raw->app.emit_to(label, "preview-dragging", true);
  return {};
}

}  // namespace

namespace {

Result<> drag_file(const desktop::window_shell::AppHandle& app, const std::string& label, const std::string& path,
                   Source source) {
  if (drags().contains(label)) return std::unexpected(PlatformError::native("A drag is already active."));
  if (!left_button_held()) return std::unexpected(PlatformError::native("Hold the mouse button while dragging."));
  auto uri = file_uri(path);
  bool video = path.size() > 4 && !is_png_name(path) && path.ends_with(".mp4");
  if (!uri) return std::unexpected(PlatformError::native(video ? "Invalid video path." : "Invalid screenshot path."));
  if (video) return begin(app, label, {*uri}, std::nullopt, std::move(source));
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!plausible_png(*bytes)) return std::unexpected(PlatformError::native("The screenshot could not be decoded."));
  return begin(app, label, {*uri}, std::move(*bytes), std::move(source));
}

}  // namespace

Result<> drag_out(const desktop::window_shell::AppHandle& app, const std::string& label, const std::string& path,
                  std::function<void(bool dropped_off_screen)> ended) {
  return drag_file(app, label, path, Source{nullptr, nullptr, std::move(ended)});
}

Result<> drag_from_widget(const desktop::window_shell::AppHandle& app, const std::string& label,
                          const std::string& path, GtkWidget* widget, GdkEvent* event,
                          std::function<void(bool dropped_off_screen)> ended) {
  return drag_file(app, label, path, Source{widget, event, std::move(ended)});
}

Result<> drag_files(const desktop::window_shell::AppHandle& app, const std::string& label,
                    const std::vector<std::string>& paths) {
  if (!left_button_held()) return {};
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    auto uri = file_uri(path);
    if (!uri) return std::unexpected(PlatformError::native("Invalid file path."));
    uris.push_back(*uri);
  }
  std::optional<std::string> bytes;
  if (paths.size() == 1 && is_png_name(paths.front())) {
    auto read = read_file(paths.front());
    if (!read) return std::unexpected(read.error());
    bytes = std::move(*read);
  }
  GdkPixbuf* picture = paths.empty() ? nullptr : drag_picture(paths.front());
  auto begun = begin(app, label, std::move(uris), std::move(bytes), {}, picture);
  if (picture) g_object_unref(picture);
  return begun;
}

}  // namespace quorbit::platform::linux_drags
