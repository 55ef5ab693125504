// The captures behind the dispatcher. See dispatch.h.
#include "desktop/capture/dispatch.h"

#include "desktop/capture/screenshot.h"
#include "desktop/capture/state.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/color_picks.h"
#include "desktop/ports/scrolling_captures.h"
#include "desktop/ports/voice_takes.h"

namespace quorbit::desktop::capture {

namespace {

// The capture command's sentence for the capture that blocks it (ports/capture_lease.h).
std::string refusal(ports::CaptureKind blocker) {
  // The default branch gives the colour picker's sentence, so a new kind of blocker needs its own
  // case here or it will be answered as an open picker.
  switch (blocker) {
    case ports::CaptureKind::video:
      return "Finish the video recording before starting another capture.";
    case ports::CaptureKind::voice_take:
      return "Release the voice shortcut and wait for the result before starting another capture.";
    default:
      return std::string(picker_open_sentence);
  }
}

}  // namespace

std::expected<void, std::string> CaptureState::capture(const window_shell::AppHandle& app,
                                                       platform::HotkeyAction action) {
  // The guard is a local, so busy stays taken while the chosen capture's call runs and is given
  // back on each way out, refusals included. A second call meanwhile gets the busy sentence at
  // once.
  auto guard = CaptureGuard::acquire(busy);
  if (!guard) return std::unexpected(std::string(busy_sentence));
  const bool voice = action == platform::HotkeyAction::VoiceCapture || action == platform::HotkeyAction::VoiceRectangle;
  namespace lease = ports::capture_lease;
  // Has to come before the blocker check, which would answer a repeated voice shortcut with the
  // voice take's refusal. The repeat counts as success and starts nothing; a screenshot pressed
  // during the take goes on and is refused.
  if (voice && lease::running<ports::CaptureKind::voice_take>(app)) return {};  // pressed again during its own take
  if (auto blocker = lease::blocker(app, ports::Start::capture)) return std::unexpected(refusal(*blocker));
  // Only after the blocker check, so a refused capture ends nothing that is running.
  lease::end_for(app, ports::Start::capture);
  switch (action) {
    case platform::HotkeyAction::CaptureRegion:
    case platform::HotkeyAction::CaptureWindow:
    case platform::HotkeyAction::CaptureFull:
    case platform::HotkeyAction::CaptureText:
      return take_screenshot(app, action);
    case platform::HotkeyAction::PickColor:
      // The picker, the scrolling capture and the voice take are looked up when they are needed;
      // one that is not registered gives its own sentence rather than a failure in the lookup.
      if (auto picks = app.try_state<ports::ColorPicks>()) return picks->begin(app);
      return std::unexpected(std::string(ports::color_picker_unavailable));
    case platform::HotkeyAction::CaptureScrolling:
      if (auto scrolling = app.try_state<ports::ScrollingCaptures>()) return scrolling->capture_scrolling(app);
      // Passes through PlatformError, so the person reads the display form of a capture error and
      // not the bare sentence.
      return std::unexpected(platform::PlatformError::capture(std::string(ports::scrolling_unavailable)).display());
    case platform::HotkeyAction::VoiceCapture:
    case platform::HotkeyAction::VoiceRectangle:
      if (auto takes = app.try_state<ports::VoiceTakes>())
        return takes->begin_now(app, action == platform::HotkeyAction::VoiceRectangle, false);
      return std::unexpected(std::string(ports::voice_busy_sentence));
    default:
      return std::unexpected(std::string("Screenshots are not available in this build."));
  }
}

bool is_busy(const window_shell::AppHandle& app) {
  auto state = app.try_state<CaptureState>();
  // False when there is no capture state. The answer is a momentary one: another thread may start
  // a capture right after it, and only acquiring the guard in capture settles who goes first.
  return state && state->busy.load(std::memory_order_acquire);
}

namespace {
// A capture command's answer: null once the capture is done (or cancelled).
std::expected<core::json::Value, std::string> captured(const window_shell::AppHandle& app,
                                                       platform::HotkeyAction action) {
  // Goes through the dispatcher and not straight to CaptureState::capture, so a command takes the
  // same activity lease as a shortcut.
  if (auto done = dispatch::capture(app, action); !done) return std::unexpected(done.error());
  return core::json::Value(nullptr);
}
}  // namespace

std::expected<core::json::Value, std::string> capture_region(const window_shell::AppHandle& app) {
  return captured(app, platform::HotkeyAction::CaptureRegion);
}
std::expected<core::json::Value, std::string> pick_color(const window_shell::AppHandle& app) {
  return captured(app, platform::HotkeyAction::PickColor);
}
std::expected<core::json::Value, std::string> capture_text(const window_shell::AppHandle& app) {
  return captured(app, platform::HotkeyAction::CaptureText);
}
std::expected<core::json::Value, std::string> capture_full_screen(const window_shell::AppHandle& app) {
  return captured(app, platform::HotkeyAction::CaptureFull);
}

}  // namespace quorbit::desktop::capture
