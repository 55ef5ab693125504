// What the Linux backends share. See linux_session.h.
#include "desktop/platform/linux/linux_session.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <thread>

#include "core/settings/state.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/screen_reading/x11_window_facts.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/clock.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform::linux_platform {

namespace {

// Gives nothing for a null window, one not yet realized (it has no GdkWindow), one on a display
// that is not X11, or one not mapped. The X11 check has to come before GDK_WINDOW_XID, which is
// valid for X11 windows only.
std::optional<Window> mapped_xid(GtkWindow* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk) || !gdk_window_is_visible(gdk)) return std::nullopt;
  return GDK_WINDOW_XID(gdk);
}

// Our mapped toplevels' X ids, read on the main thread; none without the application.
std::vector<Window> own_mapped_windows(const std::optional<desktop::window_shell::AppHandle>& app) {
  if (!app) return {};
  auto ids = on_main(*app, [](MainThreadToken) -> Result<std::vector<Window>> {
    std::vector<Window> out;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
      if (auto id = mapped_xid(GTK_WINDOW(item->data))) out.push_back(*id);
    // Frees the list's nodes only; the windows still belong to GTK.
    g_list_free(toplevels);
    return out;
  });
  // A failed trip to the main thread reads the same as having no windows.
  return ids ? std::move(*ids) : std::vector<Window>{};
}

}  // namespace

// The application, from its ready event to its exit, and the hand-off of work to its main
// loop that may come before the loop is given (libatspi's jobs). Shared with the
// functions main_loop() gives out, which may outlive the session.
struct LinuxSession::RunningApp {
  std::mutex mutex;  // guards the rest
  std::condition_variable given;
  std::optional<desktop::window_shell::AppHandle> app;
  bool ended = false;  // the loop has ended, or the session goes

  // Blocks the calling thread until the ready event stores a handle or the loop ends. False means
  // the job was not handed over.
  bool hand_to_main(std::function<void()> job) {
    std::unique_lock lock(mutex);
    // The display thread would wait here for a ready event that it has to deliver itself, so it is
    // refused at once.
    if (!app && !ended && std::this_thread::get_id() == desktop::window_shell::GtkBackend::display_thread())
      return false;
    given.wait(lock, [&] { return app || ended; });
    if (!app) return false;
    // Copied so the lock can go before the hand-over: a job that calls running_app() takes this
    // same mutex, which is not recursive.
    auto running = *app;
    lock.unlock();
    return running.run_on_main(std::move(job));
  }
};

LinuxSession::LinuxSession() : app_(std::make_shared<RunningApp>()) {}

LinuxSession::~LinuxSession() {
  {
    std::lock_guard lock(app_->mutex);
    app_->ended = true;
  }
  // Threads blocked in hand_to_main() hold their own reference to this state, so they can still
  // wake and return after the session is gone.
  app_->given.notify_all();
}

// Exit work runs first, outside the lock and with the handle still stored, so it may call
// running_app(). It runs for exit_requested and again for exit, so each piece must bear being run
// twice.
void LinuxSession::run_event(const desktop::window_shell::AppHandle& app,
                             const desktop::window_shell::RunEvent& event) {
  if (event.kind == desktop::window_shell::RunEvent::Kind::exit_requested ||
      event.kind == desktop::window_shell::RunEvent::Kind::exit)
    for (const auto& work : exit_requests_) work();
  {
    std::lock_guard lock(app_->mutex);
    if (event.kind == desktop::window_shell::RunEvent::Kind::ready) {
      app_->app = app;
      app_->ended = false;
    }
    if (event.kind == desktop::window_shell::RunEvent::Kind::exit) {
      app_->app.reset();  // the handle must not outlive the run
      app_->ended = true;
    }
  }
  app_->given.notify_all();
}

// The list has no lock, so work must be added before run_event() can be walking it on another
// thread.
void LinuxSession::on_exit_request(std::function<void()> work) { exit_requests_.push_back(std::move(work)); }

std::optional<desktop::window_shell::AppHandle> LinuxSession::running_app() {
  std::lock_guard lock(app_->mutex);
  return app_->app;
}

// Captures the shared state, not the session, so the function stays callable after the session is
// destroyed.
std::function<bool(std::function<void()>)> LinuxSession::main_loop() {
  return [running = app_](std::function<void()> job) { return running->hand_to_main(std::move(job)); };
}

std::shared_ptr<core::Clock> LinuxSession::wait_clock() {
  if (auto app = running_app()) return desktop::window_shell::app_clock(*app);
  return core::shared_system_clock();
}

std::shared_ptr<x11::CaptureBackend> LinuxSession::capture_backend() {
  // Held while connecting, so two first callers cannot each make a back end. A failed connection
  // is not remembered: the next call tries again.
  std::lock_guard lock(capture_mutex_);
  if (capture_backend_) return capture_backend_;
  auto connection = x11::Connection::open();
  if (!connection) return nullptr;
  // The window list is asked anew through the session, which must therefore outlive its use; the
  // clock is chosen once, here.
  auto capture = std::make_unique<x11::ScreenCapture>(
      std::move(connection), [this] { return own_mapped_windows(running_app()); }, x11::window_scale, wait_clock());
  capture_backend_ = std::make_shared<x11::CaptureBackend>(std::move(capture));
  return capture_backend_;
}

std::shared_ptr<linux_screen::ScreenUnderstanding> LinuxSession::screen() {
  // Runs once, so unlike capture_backend() a display that cannot be opened now leaves the window
  // facts null for good.
  std::call_once(screen_once_, [this] {
    std::shared_ptr<atspi::WindowFacts> windows;
    if (auto connection = x11::Connection::open())
      windows = std::make_shared<linux_screen::X11WindowFacts>(std::move(connection));
    // Its accessibility bridge uses the same connection on GTK's thread.
    std::function<bool(std::function<void()>)> owner;
    // Without a display thread the owner stays empty, as jobs would have no GTK loop to go to.
    if (desktop::window_shell::GtkBackend::display_thread()) owner = main_loop();
    screen_ = std::make_shared<linux_screen::ScreenUnderstanding>(std::move(windows), std::move(owner));
  });
  return screen_;
}

// Missing settings and an unreadable snapshot both come back as capture errors, not as a default
// value.
Result<bool> LinuxSession::hide_windows_setting(const desktop::window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(PlatformError::capture(std::string(core::settings::kUnavailable)));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(PlatformError::capture(snapshot.error().message));
  return (*snapshot)->hide_windows_during_capture;
}

void LinuxSession::keep_out_of_voice_captures(std::function<std::vector<unsigned long>()> windows) {
  voice_capture_exclusions_ = std::move(windows);
}

std::vector<unsigned long> LinuxSession::voice_capture_exclusions() const {
  // Calling an empty std::function would throw, so an unset one counts as no windows.
  return voice_capture_exclusions_ ? voice_capture_exclusions_() : std::vector<unsigned long>{};
}

void LinuxSession::set_scroll_shade_windows(std::function<std::vector<unsigned long>()> windows) {
  scroll_shade_windows_ = std::move(windows);
}

}  // namespace quorbit::platform::linux_platform
