// The voice overlay: the take's frame, the HUD's publication and the overlay window. See
// overlay.h and state.h.
#include "desktop/voice_capture/overlay.h"

#include <cstdio>
#include <thread>

#include "core/tasks/tasks.h"
#include "desktop/platform/voice_overlay.h"
#include "desktop/platform/windows.h"
#include "desktop/voice_capture/common.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace detail;

// How long voice_overlay_ready waits before revealing the window without the page's report.
constexpr auto reveal_delay = std::chrono::milliseconds(150);

// The held take's frame; none for a recording take. Called under the take lock.
std::optional<vg::GestureFrame> held_frame(const Take& take, core::Clock& clock) {
  if (take.recording) return std::nullopt;
  double elapsed = seconds_since(clock, take.started);
  vg::GestureFrame frame = take.gesture.frame(elapsed);
  frame.take_id = take.take_id;
  frame.pointer = take.pointer;
  // Start of the newest shown_levels samples. With 30 samples more than that, `from` is 30 and the
  // first 30 are skipped; with fewer it is 0, because the unsigned subtraction would wrap.
  std::size_t from = take.meter_levels.size() > shown_levels ? take.meter_levels.size() - shown_levels : 0;
  frame.levels =
      std::vector<double>(take.meter_levels.begin() + static_cast<std::ptrdiff_t>(from), take.meter_levels.end());
  frame.elapsed = elapsed;
  // The grace period ends exactly at its deadline, as the comparison is strict.
  bool in_grace = take.grace_until && clock.steady() < *take.grace_until;
  if (take.dictation) {
    frame.pointer.reset();
    frame.mode = take.dictation->command_mode() ? "command" : "dictate";
  }
  // Only this copy of the frame is cleared. The gesture keeps its state, so a selection made
  // during the grace period appears once it is over. The pointer stays visible in grace but not in
  // dictation.
  if (take.dictation || in_grace) {
    frame.trail.clear();
    frame.selection.reset();
    frame.selection_attempted = false;
  }
  return frame;
}

// The frame with the bounds of the display it belongs to, read together under one lock so that
// they come from the same take.
struct FrameOnDisplay {
  vg::GestureFrame frame;
  core::geometry::Rect display;
};

// A held take wins over a pending result: a new take held while the last one is still thinking
// shows its own frame. A recording take shows nothing, and the pending result is not consulted.
std::optional<FrameOnDisplay> frame_on_display(VoiceCaptureState& state) {
  {
    std::lock_guard lock(state.take_mutex);
    if (state.take) {
      auto frame = held_frame(*state.take, state.clock());
      if (!frame) return std::nullopt;
      return FrameOnDisplay{std::move(*frame), state.take->display.bounds};
    }
  }
  std::lock_guard lock(state.pending_mutex);
  // A result without a stage is waiting for its notice or its end, and has nothing to draw.
  if (!state.pending || !state.pending->stage) return std::nullopt;
  FrameOnDisplay out{state.pending->frame, state.pending->display.bounds};
  // Any stage other than thinking is presented as a notice.
  out.frame.status = state.pending->stage->kind == Stage::Kind::thinking ? "thinking" : "notice";
  out.frame.message = state.pending->stage->text;
  return out;
}

// Two separate refusals: the call comes from another window, or the take it names is neither held
// nor pending with a stage.
std::expected<void, std::string> check_overlay_owner(VoiceCaptureState& state, std::string_view window,
                                                     const std::string& take_id) {
  if (window != overlay_label) return std::unexpected(std::string(not_overlay_sentence));
  if (!overlay_display(state, take_id)) return std::unexpected(std::string(not_owner_sentence));
  return {};
}

// Checks the owner again at the moment of revealing, since the call can come after a delay. A take
// that ended in between gets an error instead of a visible window.
std::expected<void, std::string> reveal_overlay(const window_shell::AppHandle& app, const std::string& take_id) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return std::unexpected(std::string(not_owner_sentence));
  if (auto owner = check_overlay_owner(*state, overlay_label, take_id); !owner) return owner;
  if (auto shown = shell_of(app).voice_overlay->reveal_voice_overlay_content(app, overlay_label); !shown)
    return std::unexpected(shown.error().display());
  return {};
}

}  // namespace

std::optional<vg::GestureFrame> overlay_frame(VoiceCaptureState& state) {
  auto framed = frame_on_display(state);
  if (!framed) return std::nullopt;
  return std::move(framed->frame);
}

// Finds the display by take id, so a pending result is still found while a newer take is held.
// Both locks are kept, take before pending as in refuse_dictation, so a take moving to pending
// there is not missed between the two looks.
std::optional<platform::VoiceDisplay> overlay_display(VoiceCaptureState& state, const std::string& take_id) {
  std::lock_guard take_lock(state.take_mutex);
  if (state.take && !state.take->recording && state.take->take_id == take_id) return state.take->display;
  std::lock_guard pending_lock(state.pending_mutex);
  if (state.pending && state.pending->stage && state.pending->frame.take_id == take_id) return state.pending->display;
  return std::nullopt;
}

// Publishes the current state and merges concurrent calls: one thread presents, the others leave a
// request behind. Call it with neither take_mutex nor pending_mutex held, as reading the frame
// locks them.
void publish_hud(const window_shell::AppHandle& app) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || !state->hud_ready.load(std::memory_order_acquire)) return;
  // Raised before the lock is tried, so a caller that fails to get it has already left its request
  // for the holder.
  state->republish.store(true, std::memory_order_release);
  do {
    // Scoped to the loop body, so it is released before the condition reads the flag. A request
    // left while it was held is therefore seen by the former holder.
    std::unique_lock lock(state->publisher_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the publication holding it loops once more
    // Lowered before the frame is read. Lowering it afterwards would erase a request made during
    // the read, and that change would stay undrawn until the next call.
    state->republish.store(false, std::memory_order_release);
    auto framed = frame_on_display(*state);
    if (framed) {
      // The publisher may return nothing for a frame, and then the HUD is left as it is.
      if (auto hud = state->publisher.next(framed->display, framed->frame))
        shell_of(app).voice_overlay->present_voice_hud(app, std::move(*hud));
    } else {
      // Nothing to show: the HUD clears, and the next frame is drawn whatever the last was.
      state->publisher = vg::Publisher{};
      shell_of(app).voice_overlay->present_voice_hud(app, std::nullopt);
    }
  } while (state->republish.load(std::memory_order_acquire));
}

// Publishes first, so the HUD follows the state the caller has just changed. Callers clear the
// take or the pending result before this.
void hide_overlay(const window_shell::AppHandle& app) {
  publish_hud(app);
  // There is no window when prepare_overlay got the shell's own HUD, and publishing was then all
  // there was to do.
  if (!app.window(overlay_label)) return;
  shell_of(app).voice_overlay->conceal_voice_overlay_content(app, overlay_label);
  (void)app.set_visible(overlay_label, false);
}

// Prefers the shell's HUD and creates the overlay window only if that is not available. A failure
// to prepare the selection input is logged and does not stop the rest.
std::expected<void, std::string> prepare_overlay(const window_shell::AppHandle& app) {
  const auto& shell = shell_of(app);
  if (auto input = shell.voice_overlay->prepare_voice_input(app); !input)
    std::fprintf(stderr, "Voice selection input not prepared: %s\n", input.error().display().c_str());
  if (shell.voice_overlay->prepare_voice_hud(app)) {
    // Set once the HUD is prepared. Until then publish_hud returns at once, and with the window in
    // use it stays that way: the page gets its frame through get_voice_gesture.
    if (auto state = app.try_state<VoiceCaptureState>()) state->hud_ready.store(true, std::memory_order_release);
    return {};
  }
  std::string url = "index.html?surface=voice-overlay";
  if (shell.windows->hud_backdrop() == "glass") url += "&backdrop=glass";
  // Created hidden and unable to take focus, so the keyboard stays with the application the
  // dictated text is typed into.
  auto made = app.create_window({.label = std::string(overlay_label),
                                 .url = url,
                                 .title = std::string(overlay_title),
                                 .visible = false,
                                 .focused = false,
                                 .focusable = false,
                                 .shadow = false,
                                 .resizable = false,
                                 .decorations = false,
                                 .transparent = true,
                                 .always_on_top = true,
                                 .skip_taskbar = true});
  if (!made) return std::unexpected(made.error().message);
  return {};
}

// Returns true for every event of the overlay window, including those it does nothing about, and
// false for other windows.
bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event) {
  if (event.label != overlay_label) return false;
  if (event.kind == window_shell::WindowEvent::Kind::close_requested) {
    // The window is made once, in prepare_overlay, and serves later takes, so a close request only
    // hides it.
    event.prevent_close = true;
    hide_overlay(app);
  }
  return true;
}

// Null stands for a wrong window, absent state and nothing to show alike.
core::json::Value get_voice_gesture(const window_shell::AppHandle& app, const std::string& window) {
  auto state = app.try_state<VoiceCaptureState>();
  if (window != overlay_label || !state) return nullptr;
  auto frame = overlay_frame(*state);
  return frame ? vg::to_json(*frame) : core::json::Value(nullptr);
}

std::expected<core::json::Value, std::string> voice_overlay_ready(const window_shell::AppHandle& app,
                                                                  const std::string& window,
                                                                  const std::string& take_id) {
  if (window != overlay_label) return std::unexpected(std::string(not_overlay_sentence));
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return std::unexpected(std::string(not_owner_sentence));
  // An ended take is not an error here: the placement is skipped, and the delayed reveal below
  // fails its own owner check.
  if (auto display = overlay_display(*state, take_id)) {
    if (auto configured = shell_of(app).voice_overlay->configure_voice_overlay(app, overlay_label, display->bounds);
        !configured)
      return std::unexpected(configured.error().display());
  }
  // The page normally reports that it painted; the reveal comes anyway a moment later.
  (void)core::blocking_pool().post([app, take_id] {
    // Sleeps on a pool thread, so the page's call returns without waiting.
    if (auto voice = app.try_state<VoiceCaptureState>()) voice->clock().sleep_for(reveal_delay);
    (void)reveal_overlay(app, take_id);
  });
  return core::json::Value(nullptr);
}

// The page's report that it has painted. The delayed reveal from voice_overlay_ready still runs,
// so one take's content can be revealed twice.
std::expected<core::json::Value, std::string> voice_overlay_shown(const window_shell::AppHandle& app,
                                                                  const std::string& window,
                                                                  const std::string& take_id) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return std::unexpected(std::string(not_owner_sentence));
  if (auto owner = check_overlay_owner(*state, window, take_id); !owner) return std::unexpected(owner.error());
  if (auto shown = reveal_overlay(app, take_id); !shown) return std::unexpected(shown.error());
  return core::json::Value(nullptr);
}

std::expected<core::json::Value, std::string> set_voice_pill_glass(const window_shell::AppHandle& app,
                                                                   const std::string& window,
                                                                   std::optional<core::geometry::Rect> rect,
                                                                   double radius) {
  // Only the window is checked, not a take, so the region can be changed or passed as empty when
  // no take is held.
  if (window != overlay_label) return std::unexpected(std::string(not_overlay_sentence));
  if (auto glass = shell_of(app).windows->set_glass_region(app, overlay_label, rect, radius); !glass)
    return std::unexpected(glass.error().display());
  return core::json::Value(nullptr);
}

}  // namespace quorbit::desktop::voice_capture
