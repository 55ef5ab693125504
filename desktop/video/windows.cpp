// The windows around a recording: the video window ("video-capture"), the floating
// controls ("recording-controls"), the guidance overlay and the tray indicator. Window
// work runs on the main loop; the session lock is never held across it. See video.h.
#include <cstdio>

#include "core/settings/state.h"
#include "desktop/library_service/video.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/recording_guidance.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/tray.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/tray.h"
#include "desktop/video/video.h"

namespace quorbit::desktop::video {

namespace {

using Placement = std::optional<std::optional<std::uint32_t>>;

const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

// Success here does not prove the window is visible: during an active session it returns without
// showing anything and without an error, so no dialog appears. The check belongs here as well as
// in the callers, because this runs from a posted closure and a recording may have started since
// it was queued.
Answer<void> show_window_on_main(const window_shell::AppHandle& app, Placement placement) {
  if (is_active(app)) return {};  // never shown during a recording
  auto& windows = *shell_of(app).windows;
  // Built only when no window has this label. Closing merely hides the window (see handle_close),
  // so a later open normally skips this block and goes straight to placing and focusing.
  if (!app.window(setup_label)) {
    window_shell::WindowSpec spec;
    spec.label = std::string(setup_label);
    spec.url = "index.html?surface=video-capture" + windows.window_chrome(setup_label).query();
    spec.title = "Record Video";
    spec.width = 620;
    spec.height = 680;
    spec.min_width = 480;
    spec.min_height = 440;
    spec = windows.chrome_window_builder(std::move(spec), windows.window_chrome(setup_label));
    if (auto built = app.create_window(std::move(spec)); !built) return std::unexpected(built.error().message);
  }
  // An empty placement leaves the window where it is. A filled one must hold a number, because the
  // inner optional is read unchecked: 0 becomes nullopt, the default display, while 3 is passed on
  // as display 3.
  if (placement) {
    auto display = **placement == 0 ? std::nullopt : *placement;
    if (auto placed = windows.place_on_display(app, setup_label, display); !placed)
      return std::unexpected(placed.error().display());
  }
  if (auto focused = windows.focus_window(app, setup_label); !focused)
    return std::unexpected(focused.error().display());
  return {};
}

}  // namespace

// Success means only that the work was queued. The closure runs after the caller may have
// returned, so it copies app and placement, and reports its own failure on stderr and in a dialog.
Answer<void> show_window_at(const window_shell::AppHandle& app, Placement placement) {
  bool posted = app.run_on_main([app, placement] {
    if (auto shown = show_window_on_main(app, placement); !shown) {
      std::fprintf(stderr, "could not show video capture: %s\n", shown.error().c_str());
      window_shell::DialogOptions dialog;
      dialog.title = "Video capture";
      dialog.message = shown.error();
      (void)app.dialogs().message(std::move(dialog));
    }
  });
  if (!posted) return std::unexpected(std::string(platform::loop_ended_sentence));
  return {};
}

void restore_window(const window_shell::AppHandle& app, std::uint64_t generation) {
  // The shell keeps the window at the size and minimum it was built with (620 × 680, at
  // least 480 × 440) and never keeps it above others, so restoring it after a countdown,
  // a discard or a failure changes nothing more than its state here.
  (void)app;
  (void)generation;
}

Answer<Json> open(const window_shell::AppHandle& app, const std::optional<std::string>& id) {
  auto& state = app.state<VideoState>();
  constexpr std::string_view busy = "Finish the active recording before opening another video.";
  if (id) {
    if (state.is_active()) return std::unexpected(std::string(busy));
    // The library is read before the session lock is taken, so the lock is not held during the
    // lookup. An unknown or unreadable id returns here with the session untouched.
    auto saved = library_service::video_result(app, *id);
    if (!saved) return std::unexpected(saved.error());
    {
      auto held = state.lock();
      auto& s = state.session();
      // Checked again under the lock, since a recording can start between the first check and this
      // point; without it, the lines below would overwrite that recording's status.
      if (s.active()) return std::unexpected(std::string(busy));
      state.stop_tests(s);
      s.status.phase = "complete";
      s.status.result = library_service::to_json(*saved);
      s.status.error.reset();
    }
    if (auto shown = show_window_at(app, std::optional<std::uint32_t>(0)); !shown)
      return std::unexpected(shown.error());
    return nullptr;
  }
  // Also asked before locking. When it yields no display, the options stay as they are and the
  // window goes to the default display.
  auto display = shell_of(app).screenshots->voice_display(app);
  bool aimed = false;
  {
    auto held = state.lock();
    auto& s = state.session();
    state.prepare_recording_setup(s);
    // An active session keeps its options, as a running recording must not be retargeted; the call
    // still answers success, and show_window_on_main then leaves the window alone.
    if (!s.active() && display) {
      aimed = true;
      auto& o = s.status.options;
      // A region belongs to the display it was selected on. With an area on display 1 and the
      // window opening on display 2, the target becomes "screen", the region is dropped and
      // displayId becomes 2.
      if (o.target == "area" && o.displayId != display->id) {
        o.target = "screen";
        o.region.reset();
      }
      // Runs after the fallback above, so a former area target gets the new display too. A window
      // target keeps its displayId.
      if (o.target != "window") o.displayId = display->id;
    }
  }
  auto placement = aimed ? std::optional<std::uint32_t>(display->id) : std::optional<std::uint32_t>(0);
  if (auto shown = show_window_at(app, placement); !shown) return std::unexpected(shown.error());
  return nullptr;
}

Answer<void> open_for_voice(const window_shell::AppHandle& app, const cv::Options& spoken) {
  if (auto valid = spoken.validate(true); !valid) return std::unexpected(valid.error());
  constexpr std::string_view running = "A video recording is already running.";
  auto& state = app.state<VideoState>();
  if (state.is_active()) return std::unexpected(std::string(running));
  {
    auto held = state.lock();
    auto& s = state.session();
    if (s.active()) return std::unexpected(std::string(running));
    // Only the four target fields come from the spoken options; the rest keep the session's
    // current values. The copy must be taken before s.status is replaced, which resets phase,
    // result and error to their defaults.
    auto options = s.status.options;
    options.target = spoken.target;
    options.region = spoken.region;
    options.displayId = spoken.displayId;
    options.windowId = spoken.windowId;
    cv::Status fresh;
    fresh.options = std::move(options);
    s.status = std::move(fresh);
    state.prepare_recording_setup(s);
  }
  return show_window_at(app, std::optional<std::uint32_t>(spoken.displayId.value_or(0)));
}

// Returning true tells the caller that the event was the video window's and has been dealt with by
// hiding it. A recording past its countdown carries on; only a countdown is cancelled.
bool handle_close(const window_shell::AppHandle& app, std::string_view label) {
  if (label != setup_label) return false;
  auto state = app.try_state<VideoState>();
  if (!state) return false;
  bool countdown = false;
  {
    // The phase is copied out in its own scope so that the lock is released before
    // control_session, which changes the session itself.
    auto held = state->lock();
    countdown = state->session().status.phase == "countdown";
  }
  if (countdown) (void)control_session(app, "cancel", std::nullopt, std::nullopt);
  state->stop_setup_tests();
  (void)app.set_visible(setup_label, false);
  return true;
}

Answer<void> ensure_controls(const window_shell::AppHandle& app) {
  // A quick exit off the main loop. The closure below repeats the test, because another caller may
  // have created the window before it runs, and a second one with the same label must not be
  // built.
  if (app.window(controls_label)) return {};
  auto& windows = *shell_of(app).windows;
  auto backdrop = windows.hud_backdrop();
  window_shell::WindowSpec spec;
  spec.label = std::string(controls_label);
  spec.url = "index.html?surface=recording-controls" + (backdrop.empty() ? std::string() : "&backdrop=" + backdrop);
  spec.title = "Quorbit recording controls";
  spec.width = 344;
  spec.height = 48;
  // Created hidden and without focus, so preparing the controls does not show them early; on X11
  // present_controls shows them once they have been placed.
  spec.visible = false;
  spec.focused = false;
  spec.resizable = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  auto built =
      platform::on_main(app, [app, spec = std::move(spec)](platform::MainThreadToken) mutable -> platform::Result<> {
        if (app.window(controls_label)) return {};
        if (auto made = app.create_window(std::move(spec)); !made)
          return std::unexpected(platform::PlatformError(made.error()));
        return {};
      });
  if (!built) return std::unexpected(built.error().display());
  if (backdrop == "glass") {
    if (auto filled = windows.fill_window_with_glass(app, controls_label, 24); !filled)
      return std::unexpected(filled.error().display());
  }
  return {};
}

Answer<std::vector<std::uint32_t>> present_overlay(const window_shell::AppHandle& app, std::uint64_t generation,
                                                   const cv::Options& options, std::optional<std::uint32_t> countdown) {
  platform::VideoOverlay overlay;
  overlay.generation = generation;
  overlay.display = options.displayId;
  // Window and area are copied only for their own target, so a windowId or region left over from
  // an earlier choice cannot affect the overlay.
  if (options.target == "window") overlay.window = options.windowId;
  if (options.target == "area" && options.region) {
    const auto& r = *options.region;
    overlay.area = core::geometry::Rect{r.x, r.y, r.width, r.height};
  }
  overlay.countdown = countdown;
  auto ids = shell_of(app).recording_guidance->present_video_overlay(app, overlay);
  if (!ids) return std::unexpected(ids.error().display());
  // On X11 this is the panel's id followed by the controls' id if that window exists, or an empty
  // list when the generation is stale.
  return *ids;
}

void clear_overlay(const window_shell::AppHandle& app, std::uint64_t generation) {
  // A failure is only logged, so the controls are still hidden below. That step does not look at
  // the generation, unlike the guidance.
  if (auto cleared = shell_of(app).recording_guidance->clear_video_overlay(app, generation); !cleared)
    std::fprintf(stderr, "could not clear recording guide: %s\n", cleared.error().display().c_str());
  if (app.window(controls_label)) (void)app.set_visible(controls_label, false);
}

void update_tray(const window_shell::AppHandle& app) {
  auto state = app.try_state<VideoState>();
  if (!state) return;
  auto indicator = tray_indicator(state->status_copy());
  // Title and tooltip are refreshed on each call, whereas the menu below is rebuilt only when the
  // mode changes.
  shell_of(app).tray->update_video_indicator(app, indicator.title.value_or(""), indicator.tooltip);
  (void)app.run_on_main([app] {
    auto video = app.try_state<VideoState>();
    if (!video) return;
    // Read when the closure runs, not when it was queued. If two updates are queued while the mode
    // goes from 0 to 1, the first rebuilds the menu and records 1, and the second finds 1 == 1 and
    // returns.
    const int mode = video->tray_mode();
    if (mode == video->applied_tray_mode()) return;
    auto settings = app.try_state<core::settings::SettingsState>();
    if (!settings) return;
    auto snapshot = settings->shared_snapshot();
    if (!snapshot) {
      std::fprintf(stderr, "could not update recording menu: %s\n", snapshot.error().message.c_str());
      return;
    }
    auto tray = app.try_state<ports::TrayRefresh>();  // none without a tray icon: nothing to rebuild
    if (auto rebuilt = tray ? tray->refresh_shortcuts(app, **snapshot) : std::expected<void, std::string>{}; !rebuilt) {
      std::fprintf(stderr, "could not update recording menu: %s\n", rebuilt.error().c_str());
      return;
    }
    // Recorded only after the rebuild succeeded or there was no tray to rebuild. The early returns
    // above leave the old value, so the next update_tray tries again.
    video->set_applied_tray_mode(mode);
  });
}

}  // namespace quorbit::desktop::video
