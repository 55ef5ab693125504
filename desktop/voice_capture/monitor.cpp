// The take monitor: one thread per held take that samples the pointer about 120 times a
// second for the gesture, the microphone level every 50 ms for the HUD and the speech
// check, republishes the HUD, and ends a take held for more than two minutes. It ends by
// itself at the first tick after its take is gone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "desktop/feedback/feedback.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/voice_overlay.h"
#include "desktop/voice_capture/common.h"
#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace std::chrono_literals;
using namespace detail;

constexpr auto monitor_tick = std::chrono::nanoseconds(8'334'000);
constexpr auto level_period = 50ms;
constexpr auto take_limit = 120s;
// The HUD's level bars span the loudness from -50 dBFS (silence) to full scale.
constexpr double quietest_db = -50;

double meter_of(double db) { return std::isfinite(db) ? std::clamp((db - quietest_db) / -quietest_db, 0.0, 1.0) : 0; }

// One sample of the pointer into the gesture; true when it made or changed a selection
// of a command take (a tap tells the user). Under the take lock.
bool follow_pointer(Take& take, platform::VoiceOverlay& overlay, double elapsed) {
  platform::PointerSample sample = overlay.voice_pointer();
  vg::Pointer at{sample.x - take.display.bounds.x, sample.y - take.display.bounds.y};
  if (std::isfinite(at.x) && std::isfinite(at.y)) take.pointer = at;
  auto before = take.gesture.selection();
  take.gesture.update(press_count(sample.activity), sample.pressed, at.x, at.y, elapsed);
  auto& after = take.gesture.selection();
  return !take.dictation && after && after != before;
}

void sample_levels(Take& take, core::SteadyTime now) {
  if (now - take.last_level_sample < level_period) return;
  if (take.recorder) {
    double power = take.recorder->average_power();
    take.power_levels.push_back(power);
    take.meter_levels.push_back(meter_of(take.recorder->level().value_or(power)));
    // QUORBIT_TRACE_LIFECYCLE tells the tests of the running program when a take hears
    // its microphone, beside the chord calls ("voice: press", …).
    if (!take.hearing && take.recorder->elapsed() > 0) {
      take.hearing = true;
      if (std::getenv("QUORBIT_TRACE_LIFECYCLE") != nullptr) std::fprintf(stderr, "voice: microphone hears\n");
    }
  }
  take.last_level_sample = now;
}

}  // namespace

void monitor_take(const window_shell::AppHandle& app, const std::string& take_id, std::stop_token stop) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  auto& clock = state->clock();
  auto& overlay = *app.state<platform::Shell>().voice_overlay;
  while (clock.sleep_for(monitor_tick, stop)) {
    bool tap = false, over_limit = false, release = false;
    std::shared_ptr<platform::AudioRecording> recorder;
    {
      std::lock_guard lock(state->take_mutex);
      if (!state->take || state->take->take_id != take_id) return;
      Take& take = *state->take;
      auto now = clock.steady();
      if (!take.recording)
        tap = follow_pointer(take, overlay, std::chrono::duration<double>(now - take.started).count());
      sample_levels(take, now);
      if (now - take.started > take_limit) {
        if (take.dictation) {
          release = true;  // delivered as if the chord had been let go
        } else {
          recorder = take.recorder;
          state->take.reset();  // discarded: no command runs, nothing is shown
          over_limit = true;
        }
      }
    }
    if (tap) feedback::tap(app);
    if (release) return finish_hold(app);
    if (over_limit) {
      if (recorder) recorder->stop();
      (void)overlay.finish_voice_input(app, take_id);
      hide_overlay(app);
      state->active.store(false, std::memory_order_release);
      return;
    }
    publish_hud(app);
  }
}

}  // namespace quorbit::desktop::voice_capture
