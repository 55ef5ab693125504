// The Linux platform's screenshot operations, window list and capture sources: the X11
// capture back end (capture_backend.h) given our windows and the settings. See
// linux_backend.h. The region and window picks are the capture feature's view
// (capture/x11/selection_picker.h), which freezes the screen with this capture back end.
//
//   | operation                   | our windows left out                               |
//   |-----------------------------|----------------------------------------------------|
//   | capture_region / text       | while the capture-exclusion flag is set            |
//   | capture_full                | while the capture-exclusion flag is set            |
//   | capture_window              | when the setting HideWindowsDuringCapture is on    |
//   | capture_voice_display       | with that setting; the voice overlay always        |
//   | capture_window_at_pointer   | never captured, skipped by the lookup on request   |
//
// "Our windows" are every GTK toplevel of the process that is mapped (web-view windows,
// cards, HUD and panels alike), known by their X ids.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "core/settings/state.h"
#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

std::optional<Window> xid(GtkWindow* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gdk_window_is_visible(gdk)) return std::nullopt;
  return GDK_WINDOW_XID(gdk);
}

// Our mapped toplevels' X ids, read on the main thread; none without the application.
std::vector<Window> own_windows(const std::optional<AppHandle>& app) {
  if (!app) return {};
  auto ids = on_main(*app, [](MainThreadToken) -> Result<std::vector<Window>> {
    std::vector<Window> out;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
      if (auto id = xid(GTK_WINDOW(item->data))) out.push_back(*id);
    g_list_free(toplevels);
    return out;
  });
  return ids ? std::move(*ids) : std::vector<Window>{};
}

PlatformError no_display() { return PlatformError::capture("The X display could not be opened."); }

}  // namespace

// The setting that keeps our windows out of window, voice and picker captures.
Result<bool> LinuxBackend::hide_windows_setting(const AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(PlatformError::capture(std::string(core::settings::kUnavailable)));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(PlatformError::capture(snapshot.error().message));
  return (*snapshot)->hide_windows_during_capture;
}

std::optional<AppHandle> LinuxBackend::current_app() { return running_app(); }

std::shared_ptr<x11::CaptureBackend> LinuxBackend::capture_backend() {
  std::lock_guard lock(capture_mutex_);
  if (capture_backend_) return capture_backend_;
  auto connection = x11::Connection::open();
  if (!connection) return nullptr;
  auto screen = std::make_unique<x11::ScreenCapture>(
      std::move(connection), [this] { return own_windows(current_app()); }, x11::window_scale, wait_clock());
  capture_backend_ = std::make_shared<x11::CaptureBackend>(std::move(screen));
  return capture_backend_;
}

Result<std::pair<Capture, CaptureSource>> LinuxBackend::capture_window_at_pointer(bool exclude_own, double x,
                                                                                  double y) {
  auto backend = capture_backend();
  if (!backend) return std::unexpected(no_display());
  return backend->capture_window_at_pointer(exclude_own, x, y);
}

void LinuxBackend::keep_out_of_voice_captures(std::function<std::vector<unsigned long>()> windows) {
  voice_capture_exclusions_ = std::move(windows);
}

Result<Capture> LinuxBackend::capture_full() {
  auto backend = capture_backend();
  if (!backend) return std::unexpected(no_display());
  return backend->capture_full(capture_exclusion());
}

Result<Capture> LinuxBackend::capture_voice_display(const AppHandle& app, const VoiceDisplay& display) {
  auto hide = hide_windows_setting(app);
  if (!hide) return std::unexpected(hide.error());
  auto backend = capture_backend();
  if (!backend) return std::unexpected(no_display());
  // The shared voice overlay and the voice HUD are never in the picture, whatever the
  // setting.
  auto overlay = on_main(app, [this, app](MainThreadToken) -> Result<std::vector<Window>> {
    auto* gtk = app.backend().gtk();
    std::vector<Window> out;
    if (auto id = gtk ? xid(gtk->native_window("voice-overlay-shared")) : std::nullopt) out.push_back(*id);
    if (voice_capture_exclusions_)
      for (unsigned long hud : voice_capture_exclusions_()) out.push_back(hud);
    return out;
  });
  if (!overlay) return std::unexpected(overlay.error());
  return backend->capture_voice_display(display, *hide, *overlay);
}

SourceContext LinuxBackend::capture_source_snapshot(const Rect& area) {
  auto backend = capture_backend();
  if (!backend) return SourceContext{{}, {"Window information is unavailable."}, false};
  return backend->capture_source_snapshot(area);
}

std::map<std::string, std::string> LinuxBackend::voice_source_icons(const std::vector<CaptureSource>& sources) {
  auto backend = capture_backend();
  if (!backend) return {};
  return backend->voice_source_icons(sources);
}

}  // namespace quorbit::platform
