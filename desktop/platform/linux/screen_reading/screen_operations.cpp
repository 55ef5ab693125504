// The Linux platform's screen-understanding operations: each hands its call to the
// screen-understanding object (screen_understanding.h), made on first use.
#include <thread>

#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/screen_reading/x11_window_facts.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

bool LinuxBackend::RunningApp::hand_to_main(std::function<void()> job) {
  std::unique_lock lock(mutex);
  if (!app && !ended && std::this_thread::get_id() == desktop::window_shell::GtkBackend::display_thread()) return false;
  given.wait(lock, [&] { return app || ended; });
  if (!app) return false;
  auto running = *app;
  lock.unlock();
  return running.run_on_main(std::move(job));
}

linux_screen::ScreenUnderstanding& LinuxBackend::screen() {
  std::call_once(screen_once_, [this] {
    std::shared_ptr<atspi::WindowFacts> windows;
    if (auto connection = x11::Connection::open())
      windows = std::make_shared<linux_screen::X11WindowFacts>(std::move(connection));
    // In a process with GTK's main loop its thread owns libatspi from the first job on:
    // its accessibility bridge uses the same connection there.
    std::function<bool(std::function<void()>)> owner;
    if (desktop::window_shell::GtkBackend::display_thread())
      owner = [running = app_](std::function<void()> job) { return running->hand_to_main(std::move(job)); };
    screen_ = std::make_shared<linux_screen::ScreenUnderstanding>(std::move(windows), std::move(owner));
  });
  return *screen_;
}

SourceContext LinuxBackend::voice_source_context(const AppHandle& app, const Rect& snapshot_area,
                                                 const Rect& captured_area) {
  (void)app;
  return screen().enrich_capture_sources(capture_source_snapshot(snapshot_area), captured_area);
}

SourceContext LinuxBackend::enrich_capture_sources(SourceContext context, const Rect& captured_area) {
  return screen().enrich_capture_sources(std::move(context), captured_area);
}

SourceContext LinuxBackend::enrich_capture_sources_after_preview(SourceContext context, const Rect& captured_area) {
  return screen().enrich_capture_sources_after_preview(std::move(context), captured_area);
}

Result<> LinuxBackend::prepare_text_recognition() { return screen().prepare_text_recognition(); }

Result<> LinuxBackend::open_accessibility_settings() { return screen().open_accessibility_settings(); }

Result<std::string> LinuxBackend::recognize_text(std::string_view png) { return screen().recognize_text(png); }

Result<ImageObservations> LinuxBackend::classify_image(std::string_view png) { return screen().classify_image(png); }

Result<std::vector<WindowInfo>> LinuxBackend::window_geometry() { return screen().window_geometry(); }

Result<VisionObservations> LinuxBackend::analyze_image(std::string_view png) { return screen().analyze_image(png); }

std::pair<double, double> LinuxBackend::measure_text(std::string_view text, double font_size) {
  return screen().measure_text(text, font_size);
}

Result<std::vector<GroundingCandidate>> LinuxBackend::salient_objects(std::string_view png, const Rect& image) {
  return screen().salient_objects(png, image);
}

Result<AccessibilityObservations> LinuxBackend::analyze_accessibility(const std::vector<Point>& probes,
                                                                      const Rect& capture, double image_width,
                                                                      double image_height) {
  return screen().analyze_accessibility(probes, capture, image_width, image_height);
}

}  // namespace quorbit::platform
