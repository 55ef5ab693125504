// Lowering other audio while the user speaks: at the start of a voice take the output
// volume ramps down to 45 % of its level in 8 smooth steps 15 ms apart, and at its end
// back up the same way, when the setting LowerVolumeWhileSpeaking is on. A volume the
// user changes (by 0.001 or more from the last one set) is left as the user set it; a
// new default output restores the managed one at once and leaves the new one alone.
//
// Each begin and release starts a short-lived ramp thread; a generation counter makes
// every older thread end at its next look, so one thread drives the ramp at a time.
// Platform errors go to standard error only:
//   "Quorbit could not lower other audio: {error}" (the ramp then restores at once)
//   "Quorbit could not restore other audio: {error}" (then a gradual restore, retried by
//   the ramp thread until it succeeds, the user changes the volume, or the third failure)
//
// Threading: thread-safe. The ramp's mutex is held for one step, never while sleeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/time/time.h"
#include "desktop/platform/audio.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ducking {

// The state of the managed output device. Every member function is called with the
// controller's mutex held.
struct Ramp {
  std::optional<platform::OutputDevice> device;  // none while nothing is lowered
  float initial = 0;                             // the volume before lowering
  float last = 0;                                // the volume last set, as read back
  float from = 0, to = 0;                        // the ends of the current ramp
  std::uint32_t step = 0;                        // 0..8 steps taken on it
  bool restoring = false;                        // the ramp goes back to `initial`
  std::uint32_t failures = 0;                    // failed immediate restores since begin or finish
  std::shared_ptr<platform::OutputVolume> output;

  void begin();
  void finish();
  void advance();
  void restore_immediately();

 private:
  bool changed_by_user(float volume) const;
};

// The shared controller.
struct Controller {
  Controller(std::shared_ptr<platform::OutputVolume> output, std::shared_ptr<core::Clock> clock)
      : clock(std::move(clock)) {
    ramp.output = std::move(output);
  }
  std::shared_ptr<core::Clock> clock;  // the ramp's steps and the restore's retries wait on it; set once
  std::atomic<std::uint64_t> generation{0};
  std::mutex mutex;  // guards ramp
  Ramp ramp;
};

// Held by a voice take; releasing it starts the ramp back up unless a newer begin or
// restore happened since.
class Duck {
 public:
  Duck(std::shared_ptr<Controller> controller, std::uint64_t generation)
      : controller_(std::move(controller)), generation_(generation) {}
  ~Duck();
  Duck(const Duck&) = delete;
  Duck& operator=(const Duck&) = delete;

 private:
  std::shared_ptr<Controller> controller_;
  std::uint64_t generation_;
};

// The managed state.
class Ducking {
 public:
  // A Duck when the setting is on and the platform has an output-volume control.
  std::unique_ptr<Duck> begin(const window_shell::AppHandle& app);
  // Puts the volume back at once (application exit): up to three tries, 50 ms apart.
  void restore_immediately();
  // The controller, once made (tests).
  std::shared_ptr<Controller> controller();

 private:
  std::mutex mutex_;  // guards controller_
  std::shared_ptr<Controller> controller_;
};

enum class Action { begin, finish };
// Starts the ramp thread of generation g with its action.
void run(std::shared_ptr<Controller> controller, std::uint64_t generation, Action action);

}  // namespace quorbit::desktop::ducking
