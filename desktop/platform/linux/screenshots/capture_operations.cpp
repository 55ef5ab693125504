// The Linux platform's screenshot operations, window list and capture sources: the X11
// capture back end (capture_backend.h) given our windows and the settings. See
// screenshots_backend.h. The region and window picks are the capture feature's view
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
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screen_reading/screen_reading_backend.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/linux/screenshots/screenshots_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

std::optional<Window> xid(GtkWindow* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gdk_window_is_visible(gdk)) return std::nullopt;
  return GDK_WINDOW_XID(gdk);
}

PlatformError no_display() { return PlatformError::capture("The X display could not be opened."); }

}  // namespace

linux_platform::ScreenshotsBackend::ScreenshotsBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

Result<std::pair<Capture, desktop::records::CaptureSource>>
linux_platform::ScreenshotsBackend::capture_window_at_pointer(bool exclude_own, double x, double y) {
  auto backend = session_->capture_backend();
  if (!backend) return std::unexpected(no_display());
  return backend->capture_window_at_pointer(exclude_own, x, y);
}

Result<Capture> linux_platform::ScreenshotsBackend::capture_full() {
  auto backend = session_->capture_backend();
  if (!backend) return std::unexpected(no_display());
  return backend->capture_full(session_->capture_exclusion());
}

Result<Capture> linux_platform::ScreenshotsBackend::capture_voice_display(const desktop::window_shell::AppHandle& app,
                                                                          const VoiceDisplay& display) {
  auto hide = linux_platform::LinuxSession::hide_windows_setting(app);
  if (!hide) return std::unexpected(hide.error());
  auto backend = session_->capture_backend();
  if (!backend) return std::unexpected(no_display());
  // The shared voice overlay and the voice HUD are never in the picture, whatever the
  // setting.
  auto overlay = on_main(app, [session = session_, app](MainThreadToken) -> Result<std::vector<Window>> {
    auto* gtk = app.backend().gtk();
    std::vector<Window> out;
    if (auto id = gtk ? xid(gtk->native_window("voice-overlay-shared")) : std::nullopt) out.push_back(*id);
    for (unsigned long hud : session->voice_capture_exclusions()) out.push_back(hud);
    return out;
  });
  if (!overlay) return std::unexpected(overlay.error());
  return backend->capture_voice_display(display, *hide, *overlay);
}

desktop::records::SourceContext linux_platform::ScreenReadingBackend::capture_source_snapshot(
    const core::geometry::Rect& area) {
  auto backend = session_->capture_backend();
  if (!backend) return desktop::records::SourceContext{{}, {"Window information is unavailable."}, false};
  return backend->capture_source_snapshot(area);
}

std::map<std::string, std::string> linux_platform::ScreenReadingBackend::voice_source_icons(
    const std::vector<desktop::records::CaptureSource>& sources) {
  auto backend = session_->capture_backend();
  if (!backend) return {};
  return backend->voice_source_icons(sources);
}

}  // namespace quorbit::platform
