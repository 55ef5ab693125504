// The GTK backend's windows, loop and event delivery. See gtk_backend.h.
#include "desktop/window_shell/gtk/gtk_backend.h"

#include <X11/extensions/XInput2.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/process/process.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/gtk/gtk_dialogs.h"
#include "desktop/window_shell/gtk/native_window.h"
#include "desktop/window_shell/main_loop.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::window_shell {

namespace {

using NativeWindow = GtkBackend::NativeWindow;

// The background of an opaque window and its view until the page paints (#1B1B1B).
constexpr GdkRGBA opaque_background{27.0 / 255, 27.0 / 255, 27.0 / 255, 1.0};
constexpr GdkRGBA clear_background{0, 0, 0, 0};

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  w->host->close_requested(w->label);
  return TRUE;  // the shell decides: its handlers hide the window or destroy it
}

// GTK reports a keyboard grab as the loss of the focus and its end as the focus coming
// back: pressing a global shortcut (a passive grab on the root) or another program's
// grab "unfocuses" the window that has the keyboard, though the window manager never
// gave it to another window. The X server marks such changes NotifyGrab / NotifyUngrab;
// GDK turns one X event at a time into the event it dispatches, so the mode of the last
// focus event seen here belongs to the focus change GTK reports next. GDK reads focus
// through XInput 2 where the server has it, and through the core events otherwise.
GdkFilterReturn note_focus_mode(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* e = static_cast<XEvent*>(xevent);
  auto* w = static_cast<NativeWindow*>(data);
  if (e->type == FocusIn || e->type == FocusOut) {
    w->grab_focus_change = e->xfocus.mode == NotifyGrab || e->xfocus.mode == NotifyUngrab;
  } else if (e->type == GenericEvent && e->xcookie.data &&
             (e->xcookie.evtype == XI_FocusIn || e->xcookie.evtype == XI_FocusOut)) {
    static const int xinput = [e] {
      int opcode = 0, event = 0, error = 0;
      return XQueryExtension(e->xany.display, "XInputExtension", &opcode, &event, &error) ? opcode : -1;
    }();
    if (e->xcookie.extension == xinput) {
      const int mode = static_cast<const XIFocusInEvent*>(e->xcookie.data)->mode;
      w->grab_focus_change = mode == XINotifyGrab || mode == XINotifyUngrab;
    }
  }
  return GDK_FILTER_CONTINUE;
}

void on_realize(GtkWidget* widget, gpointer data) {
  if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk && GDK_IS_X11_WINDOW(gdk))
    gdk_window_add_filter(gdk, note_focus_mode, data);
}

void on_unrealize(GtkWidget* widget, gpointer data) {
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_remove_filter(gdk, note_focus_mode, data);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (!w->grab_focus_change) w->host->window_changed(WindowEvent::Kind::focused, w->label);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (!w->grab_focus_change) w->host->window_changed(WindowEvent::Kind::unfocused, w->label);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (event->width != w->width || event->height != w->height) {
    w->width = event->width;
    w->height = event->height;
    w->host->window_changed(WindowEvent::Kind::resized, w->label);
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->committed = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    w->committed = true;
    // A new document: the listeners of the one before it go with it.
    if (!w->page.empty()) {
      w->host->page_closed(w->page);
      w->backend->drop_answers(w->page);
    }
    w->page = fmt::format("{}/{}", w->label, ++w->generation);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w->backend->show_loaded(*w);
    w->host->page_loaded(w->label);
  }
}

// A web process that ends while the page loads ends the load: a window waiting for it
// shows, with WebKit's own sentence in place of the page.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  w->backend->show_loaded(*w);
}

// The view reads a drag's "text/uri-list" to show it to its page, but gives the page no
// file addresses (a page may not learn paths it was not handed): the list is kept here,
// and what a drop lets go of is handed to the page when it asks.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  gint length = 0;
  const auto* bytes = gtk_selection_data_get_data_with_length(data, &length);
  static_cast<NativeWindow*>(user)->drag_uris.assign(reinterpret_cast<const char*>(bytes),
                                                     bytes ? std::size_t(std::max(length, 0)) : 0);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer user) {
  auto* w = static_cast<NativeWindow*>(user);
  gchar** uris = g_uri_list_extract_uris(w->drag_uris.c_str());
  w->dropped_files = file_paths(uris);
  g_strfreev(uris);
  w->drag_uris.clear();
  return FALSE;  // the view goes on to tell its page of the drop
}

// Where a framed window stands until its owner places it: centred in the work area of
// the monitor that holds the pointer (the size asked for, its frame left aside; the
// window manager adds that around it).
void centre_on_pointer_monitor(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x + (area.width - std::min(width, area.width)) / 2,
                  area.y + (area.height - std::min(height, area.height)) / 2);
}

// The program's icon, as the default of every window: a later choice of icon (the
// platform's set_dock_icon) replaces the default and reaches every window at once.
void set_default_icon(const std::string& rgba) {
  constexpr int edge = 32;
  if (rgba.size() != std::size_t(edge) * edge * 4) return;
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, edge, edge, edge * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace

std::vector<std::string> file_paths(gchar** uris) {
  std::vector<std::string> paths;
  for (gchar** uri = uris; uri && *uri; ++uri)
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  return paths;
}

bool shows_page_scheme(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return false;
  std::string_view address(uri);
  return address.starts_with(page_origin) && address.size() > page_origin.size() && address[page_origin.size()] == '/';
}

namespace {
std::atomic<std::thread::id> gtk_thread{};  // the thread that opened the display; none before
}  // namespace

namespace {
// Whether prepare_environment set GDK_GL, which open_display takes back once GDK read it.
bool gl_disabled_here = false;
}  // namespace

void GtkBackend::prepare_environment() {
  static bool prepared = false;  // the program calls it first thing, open_display again
  if (prepared) return;
  prepared = true;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return;
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // Nothing of this process draws with GL then: GTK's windows are drawn by cairo and the
  // pages arrive as shared-memory pictures. GDK would still set up GLX when it opens the
  // display, and WebKit an EGL display of its own, each loading Mesa's software driver
  // and LLVM with it (their relocated data and the driver's heap, which this process
  // never uses). GDK is told not to; WebKit's EGL finds no driver because the
  // list of EGL drivers, read once by the first EGL call, is empty for this process. The
  // web process needs its EGL display (it ends without one), so the list goes back to
  // what it was before any web process starts. A list the user set is kept.
  if (!std::getenv("GDK_GL")) {
    setenv("GDK_GL", "disable", 1);
    gl_disabled_here = true;
  }
  static constexpr const char* drivers = "__EGL_VENDOR_LIBRARY_FILENAMES";
  if (std::getenv(drivers) || std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) return;
  using QueryString = const char* (*)(void* display, int name);
  if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) {
    setenv(drivers, "/dev/null", 1);
    constexpr int extensions = 0x3055;  // EGL_EXTENSIONS, of no display: loads the drivers
    (void)query(nullptr, extensions);
    unsetenv(drivers);
  }
  // Kept loaded: it holds the (empty) list that WebKit's calls will meet.
}

bool GtkBackend::open_display() {
  prepare_environment();
  // X11 only: the window placement, levels and capture exclusion speak X11.
  gdk_set_allowed_backends("x11");
  const bool opened = gtk_init_check(nullptr, nullptr);
  // GDK has read it: the programs we start (a browser, a file manager) draw as they would.
  if (gl_disabled_here) unsetenv("GDK_GL");
  gl_disabled_here = false;
  if (!opened) return false;
  gtk_thread = std::this_thread::get_id();
  return true;
}

std::optional<std::thread::id> GtkBackend::display_thread() {
  const auto id = gtk_thread.load();
  if (id == std::thread::id()) return std::nullopt;
  return id;
}

GtkBackend::GtkBackend(Options options)
    : options_(std::move(options)),
      dialogs_(std::make_unique<GtkDialogs>(*this)),
      clipboard_(std::make_unique<GtkSelectionClipboard>(*this)) {
  if (!options_.open_external) {
    options_.open_external = [](const std::string& uri) {
      // Arguments as a list, never through a shell; the browser it starts is the user's,
      // not part of us (launch gives it the user's file-creation mask).
      core::process::Command command;
      command.program = "xdg-open";
      command.args = {uri};
      command.stdin_mode = core::process::Stdio::inherit;
      command.stdout_mode = core::process::Stdio::inherit;
      if (auto launched = core::process::launch(command); !launched) {
        std::fprintf(stderr, "Could not open %s: %s\n", uri.c_str(), launched.error().message.c_str());
      }
    };
  }
}

GtkBackend::~GtkBackend() {
  stop();
  if (renewal_source_) g_source_remove(renewal_source_);
  renewal_source_ = 0;
  for (auto& [token, held] : answers_)
    if (held.expiry) g_source_remove(held.expiry);
  answers_.clear();
  // The widgets outlive nothing of ours: their handlers point at the records below.
  for (auto& [label, w] : windows_) {
    on_unrealize(w->window, w.get());
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    detach_view(*w);
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    gtk_widget_destroy(w->window);
    g_object_unref(w->content);
  }
  windows_.clear();
}

std::expected<void, ShellError> GtkBackend::start(BackendHost& host) {
  host_ = &host;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return std::unexpected(ShellError{"Quorbit could not set up its event loop."});
  wake_source_ = g_unix_fd_add(
      wake_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer self) -> gboolean {
        std::uint64_t count = 0;
        (void)!read(fd, &count, sizeof count);
        static_cast<GtkBackend*>(self)->drain();
        return G_SOURCE_CONTINUE;
      },
      this);
  // A context of its own: its schemes are registered once per context, and a second
  // backend in one process (tests, benchmarks) must not meet the first one's. Given a
  // data folder, site data goes there rather than under WebKit's own folder names.
  // The web process gives back what it can rebuild (the script heap's garbage, caches,
  // freed heap pages) whenever it holds more than about 53 MB (a third of 160 MB): the
  // pages of a closed editor or library are garbage that nothing else would collect
  // while the program sits idle, some 30 MB. Past 128 MB it releases more eagerly,
  // compiled code and decoded pictures included; it is never ended for its size.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 160);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.8);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
  if (options_.web_data_dir.empty()) {
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  } else {
    // Made private before WebKit fills them: they hold the pages' storage and caches.
    auto cache = paths::cache_dir().value_or(std::filesystem::path(g_get_user_cache_dir()) / paths::app_folder);
    (void)core::files::create_private_folders(options_.web_data_dir);
    (void)core::files::create_private_folders(cache);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options_.web_data_dir.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                               "memory-pressure-settings", pressure, nullptr));
    g_object_unref(data);
  }
  webkit_memory_pressure_settings_free(pressure);
  // Set before the context starts its first web process, as WebKit requires.
  if (!options_.web_extensions_dir.empty()) {
    webkit_web_context_set_web_extensions_directory(context_, options_.web_extensions_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_, g_variant_new("(uu)", static_cast<guint32>(options_.code_release_quiet.count()),
                                static_cast<guint32>(options_.code_release_interval.count())));
  }
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  install_schemes(*this, context_, host, options_);
  // A page without media still works: its pictures come through the scheme itself.
  if (auto served = media_server_.start(host, std::string(video_scheme), page_origin, *options_.clock); !served)
    std::fprintf(stderr, "%s\n", served.error().message.c_str());
  set_default_icon(options_.icon_rgba);
  return {};
}

void GtkBackend::wake() {
  std::lock_guard lock(mutex_);
  if (wake_fd_ < 0) return;
  std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

void GtkBackend::on_gtk(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;  // destroyed unrun, outside the lock
    work_.push_back(std::move(work));
  }
  wake();
}

void GtkBackend::drain() {
  // The backend's own work (events to the pages among it) and the loop's tasks run in
  // the order a thread queued them: a thread that emits an event to a page and then asks
  // the main thread for window work has its event reach the page first, even when this
  // drain took the backend's queue before that thread added to it.
  auto run_own_work = [this] {
    std::deque<std::move_only_function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(work_);
    }
    for (auto& w : work) w();
  };
  run_own_work();
  if (!loop_) return;
  loop_->run_pending(run_own_work);
  if (loop_->quit_requested() && gtk_main_level() > 0) gtk_main_quit();
}

int GtkBackend::run(MainLoop& loop) {
  loop_ = &loop;
  loop.attach([this] { wake(); });
  wake();  // tasks posted before the loop ran (the ready event) are waiting
  gtk_main();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  close_open_dialogs();
  loop_ = nullptr;
  return loop.finish();
}

void GtkBackend::stop() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(work_);
    if (wake_fd_ >= 0) {
      g_source_remove(wake_source_);
      close(wake_fd_);
      wake_fd_ = -1;
    }
  }
  media_server_.stop();
}

GtkBackend::NativeWindow* GtkBackend::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkBackend::native_window(std::string_view label) const {
  auto* w = find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}

WebKitWebView* GtkBackend::web_view(std::string_view label) const {
  auto* w = find(label);
  return w ? w->view : nullptr;
}

void GtkBackend::attach_view(NativeWindow& w) {
  // Every page is ours and of one origin: the views share one web process (a view made
  // related to another lives in its process), so a window costs its page's own memory
  // instead of a process of its own (some 40 to 60 MB each). Each keeps its own content
  // manager, which names its window to the shell.
  WebKitWebView* related = nullptr;
  for (auto& [other_label, other] : windows_)
    if (other.get() != &w && other->view) {
      related = other->view;
      break;
    }
  w.view = WEBKIT_WEB_VIEW(
      related
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", w.content, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", w.content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // QUORBIT_DEVELOPER_EXTRAS: the web inspector, and the pages' console on standard output.
  const bool developer = g_getenv("QUORBIT_DEVELOPER_EXTRAS") != nullptr;
  webkit_settings_set_enable_developer_extras(settings, developer);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, developer);
  webkit_web_view_set_background_color(w.view, w.transparent ? &clear_background : &opaque_background);
  // A window that cannot be resized takes its content's size, and GTK gives content that
  // asks for no size at all a height of 200 pixels: the smallest request keeps the size
  // the window was built with (the recording bar's 48).
  if (!w.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), 1, 1);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  w.committed = false;
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  install_navigation_policy(w, options_);

  auto address = fmt::format("{}/{}#window={}&key={}", page_origin, w.url, percent_encode(w.label), host_->page_key());
  if (auto media = media_server_.origin(); !media.empty()) address += "&media=" + percent_encode(media);
  webkit_web_view_load_uri(w.view, address.c_str());
}

void GtkBackend::detach_view(NativeWindow& w) {
  if (w.release_source) g_source_remove(w.release_source);
  w.release_source = 0;
  if (w.view) g_signal_handlers_disconnect_by_data(w.view, &w);
}

void GtkBackend::release_view(NativeWindow& w) {
  w.release_source = 0;
  if (!w.view || gtk_widget_get_visible(w.window)) return;
  end_view(w);
  page_gone(w);
}

void GtkBackend::end_view(NativeWindow& w) {
  detach_view(w);
  if (!w.page.empty()) {
    host_->page_closed(w.page);
    drop_answers(w.page);
  }
  w.page.clear();
  // The window holds the only reference: the view, its page and what the web process
  // keeps for it go now.
  gtk_widget_destroy(GTK_WIDGET(w.view));
  w.view = nullptr;
}

namespace {

// Whether any of the window is on a monitor: a window kept ready between uses waits
// mapped far off the screen.
bool on_a_monitor(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_mapped(window) ? gtk_widget_get_window(window) : nullptr;
  if (!gdk) return false;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  GdkDisplay* display = gdk_window_get_display(gdk);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (gdk_rectangle_intersect(&frame, &area, nullptr)) return true;
  }
  return false;
}

}  // namespace

void GtkBackend::page_gone(const NativeWindow& w) {
  if (!options_.renews_page || options_.renews_page(w.label)) return;
  other_pages_gone_ = true;
  schedule_renewal();
}

void GtkBackend::schedule_renewal() {
  if (!other_pages_gone_ || !options_.renews_page) return;
  if (renewal_source_) g_source_remove(renewal_source_);
  // Asked again at the same pace while a kept page is in use (on the screen).
  renewal_source_ = g_timeout_add(
      guint(options_.process_renewal_delay.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkBackend*>(data);
        if (!self->renew_web_process()) return G_SOURCE_CONTINUE;
        self->renewal_source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

bool GtkBackend::renew_web_process() {
  std::vector<NativeWindow*> kept;
  for (auto& [label, w] : windows_) {
    if (!w->view) continue;
    // A page that holds something of its own (a hidden editor's edits): it tells when it goes.
    if (!options_.renews_page(label)) return true;
    if (w->show_on_load || on_a_monitor(w->window)) return false;
    kept.push_back(w.get());
  }
  other_pages_gone_ = false;
  // With the last of its pages the process ends; a view made after that has no related
  // view to join and starts a fresh one, which the next views join.
  for (auto* w : kept) end_view(*w);
  for (auto* w : kept) attach_view(*w);
  return true;
}

std::expected<void, ShellError> GtkBackend::create_window(const WindowSpec& spec) {
  if (find(spec.label))
    return std::unexpected(ShellError{fmt::format("A window labelled {} already exists.", spec.label)});
  auto w = std::make_unique<NativeWindow>();
  w->backend = this;
  w->host = host_;
  w->label = spec.label;
  w->url = spec.url;

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(w->window);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, int(spec.width), int(spec.height));
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = int(spec.min_width);
    geometry.min_height = int(spec.min_height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  // Panels (undecorated) are placed by their owners whenever they show.
  if (spec.decorations) centre_on_pointer_monitor(window, int(spec.width), int(spec.height));
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focused && spec.focusable);
  gtk_window_set_accept_focus(window, spec.focusable);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, rgba);
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  w->transparent = spec.transparent;
  w->resizable = spec.resizable;
  w->rebuilds_page = options_.rebuilds_page && options_.rebuilds_page(spec.label);
  w->content = webkit_user_content_manager_new();
  install_ipc(*w);
  attach_view(*w);
  g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), w.get());
  g_signal_connect(w->window, "unrealize", G_CALLBACK(on_unrealize), w.get());
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w.get());
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), w.get());
  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
  auto* made = w.get();
  windows_.emplace(spec.label, std::move(w));
  if (spec.visible) set_visible(made->label, true);
  return {};
}

void GtkBackend::set_visible(std::string_view label, bool visible) {
  auto* w = find(label);
  if (!w) return;
  if (visible) {
    show(*w);
    return;
  }
  w->show_on_load = false;
  if (options_.renews_page && options_.renews_page(label)) schedule_renewal();
  if (!gtk_widget_get_visible(w->window)) return;
  if (w->rebuilds_page && w->view && !w->release_source) {
    w->release_source = g_timeout_add(
        guint(options_.page_release_delay.count()),
        [](gpointer data) -> gboolean {
          auto* window = static_cast<NativeWindow*>(data);
          window->backend->release_view(*window);
          return G_SOURCE_REMOVE;
        },
        w);
  }
  // Shown again where the user left it: GTK would otherwise answer and ask for the
  // position the window was first given, wherever it has been moved since.
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  gtk_widget_hide(w->window);
  gtk_window_move(GTK_WINDOW(w->window), x, y);
}

void GtkBackend::set_maximized(std::string_view label, bool maximized) {
  auto* w = find(label);
  if (!w) return;
  if (maximized)
    gtk_window_maximize(GTK_WINDOW(w->window));
  else
    gtk_window_unmaximize(GTK_WINDOW(w->window));
}

void GtkBackend::minimize(std::string_view label) {
  if (auto* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->window));
}

void GtkBackend::focus(std::string_view label) {
  auto* w = find(label);
  if (!w) return;
  gtk_window_deiconify(GTK_WINDOW(w->window));
  if (w->show_on_load) return;
  if (!w->view) attach_view(*w);
  // A window brought forward before its page's document has arrived maps once the page
  // has loaded: until then its view draws nothing and takes no clicks, and the window
  // would stand on screen black (for half a second when pages are drawn on the CPU).
  if (!gtk_widget_get_visible(w->window) && webkit_web_view_is_loading(w->view) && !w->committed) {
    if (w->release_source) g_source_remove(w->release_source);
    w->release_source = 0;
    w->show_on_load = true;
    return;
  }
  show(*w);
  present(*w);
}

void GtkBackend::present(NativeWindow& w) {
  // A present with the server's current time is not taken for focus stealing.
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(w.window), time);
  // The keys go to the page at once: a key pressed as the window comes up is the page's,
  // not lost on a window whose web view does not yet hold GTK's focus.
  if (w.view) gtk_widget_grab_focus(GTK_WIDGET(w.view));
}

void GtkBackend::destroy_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto w = std::move(it->second);
  windows_.erase(it);
  if (!w->page.empty()) {
    host_->page_closed(w->page);
    drop_answers(w->page);
  }
  if (w->view) page_gone(*w);
  on_unrealize(w->window, w.get());
  g_signal_handlers_disconnect_by_data(w->window, w.get());
  detach_view(*w);
  g_signal_handlers_disconnect_by_data(w->content, w.get());
  gtk_widget_destroy(w->window);
  g_object_unref(w->content);
}

void GtkBackend::show(NativeWindow& w) {
  if (w.release_source) g_source_remove(w.release_source);
  w.release_source = 0;
  if (!w.view) attach_view(w);
  gtk_widget_show(w.window);
}

void GtkBackend::show_loaded(NativeWindow& w) {
  if (!w.show_on_load) return;
  w.show_on_load = false;
  show(w);
  present(w);
}

std::vector<std::string> GtkBackend::take_dropped_files(std::string_view label) {
  auto* w = find(label);
  if (!w) return {};
  return std::exchange(w->dropped_files, {});
}

void GtkBackend::start_dragging(std::string_view label) {
  auto* w = find(label);
  if (!w || !gtk_widget_get_visible(w->window)) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
}

void GtkBackend::deliver(const std::string& page, const std::string& message) {
  on_gtk([this, page, message] {
    for (auto& [label, w] : windows_) {
      if (w->page != page) continue;
      auto script = fmt::format("window.__quorbitEvent&&window.__quorbitEvent({})", message);
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

std::string GtkBackend::page_address(std::string_view) const { return {}; }
Dialogs& GtkBackend::dialogs() { return *dialogs_; }
Clipboard& GtkBackend::clipboard() { return *clipboard_; }

}  // namespace quorbit::desktop::window_shell
