// Lowering other audio during a voice take. See ducking.h.
#include "desktop/ducking/ducking.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "core/settings/state.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::ducking {

namespace {

using namespace std::chrono_literals;

// Ramps the default output's volume down for a take and back up after it, on detached threads.
// Ducking::begin and ~Duck each raise the shared generation and hand it to run, whose thread
// applies Ramp::begin or Ramp::finish once and then calls advance between sleeps. That thread ends
// when no device is managed, when the generation has moved on, or when restores have failed too
// often. The ramp state is touched under the controller's mutex, so a successor picks up exactly
// where the previous thread stopped.
constexpr float kTarget = 0.45F;
constexpr std::uint32_t kSteps = 8;
constexpr float kUserChange = 0.001F;
constexpr std::uint32_t kMostFailures = 2;  // the third failed restore ends the ramp threads

}  // namespace

// The comparison is with `last`, which is read back after each write, so a device that rounds the
// requested level does not look like a user's change.
bool Ramp::changed_by_user(float volume) const { return std::fabs(volume - last) >= kUserChange; }

void Ramp::begin() {
  failures = 0;
  auto current = output->default_output();
  if (device) {
    // A successful restore clears `device`, hence the second test below; begin then goes on to
    // manage the new default output.
    if (!current || *current != *device) restore_immediately();
    if (device) {
      auto volume = output->volume(*device);
      if (!volume || changed_by_user(*volume)) {
        device.reset();
      } else {
        // The previous restore is still under way. `initial` is kept, so the target stays 45 % of
        // the true level: 0.8 gives 0.36 even if the volume now stands at 0.5.
        from = last;
        to = initial * kTarget;
        step = 0;
        restoring = false;
        return;
      }
    }
  }
  if (!current) return;
  auto volume = output->volume(*current);
  // At zero there is nothing to lower. `device` stays empty and the thread ends at its first look.
  if (!volume || *volume <= 0) return;
  device = current;
  initial = last = from = *volume;
  to = *volume * kTarget;
  step = 0;
  restoring = false;
}

void Ramp::finish() {
  failures = 0;
  // A restore already running keeps its progress; restarting it would stretch the ramp.
  if (!device || restoring) return;
  from = last;
  to = initial;
  step = 0;
  restoring = true;
}

void Ramp::advance() {
  if (!device) return;
  auto volume = output->volume(*device);
  if (!volume || changed_by_user(*volume)) {
    device.reset();  // the user's level stays
    return;
  }
  auto current = output->default_output();
  if (!current || *current != *device) {
    restore_immediately();
    return;
  }
  // The ramp is done but the take is not: the checks above still run at each poll, so a user's
  // change or a device switch is noticed.
  if (step == kSteps) return;
  ++step;
  float t = float(step) / float(kSteps);
  // Smoothstep, flat at both ends. From 0.8 to 0.36, step 1 has t = 0.125 and a weight of about
  // 0.043, which gives 0.7811; step 4 is halfway, at 0.58.
  float value = from + t * t * (3 - 2 * t) * (to - from);
  if (auto set = output->set_volume(*device, value); !set) {
    std::fprintf(stderr, "Quorbit could not lower other audio: %s\n", set.error().display().c_str());
    restore_immediately();
    return;
  }
  last = output->volume(*device).value_or(value);
  if (restoring && step == kSteps) device.reset();  // the restore is complete
}

void Ramp::restore_immediately() {
  if (!device) return;
  auto volume = output->volume(*device);
  if (!volume || changed_by_user(*volume)) {
    device.reset();
    return;
  }
  if (auto set = output->set_volume(*device, initial); set) {
    device.reset();
    return;
  } else {
    std::fprintf(stderr, "Quorbit could not restore other audio: %s\n", set.error().display().c_str());
  }
  ++failures;
  // A failure while lowering turns the ramp round from the last level set; one already going back
  // keeps its position.
  if (!restoring) {
    from = last;
    to = initial;
    step = 0;
    restoring = true;
  }
}

void run(std::shared_ptr<Controller> controller, std::uint64_t generation, Action action) {
  auto body = [controller, generation, action] {
    {
      std::lock_guard lock(controller->mutex);
      // A thread overtaken before it got the lock leaves without applying its action.
      if (controller->generation.load() != generation) return;
      if (action == Action::begin)
        controller->ramp.begin();
      else
        controller->ramp.finish();
    }
    for (;;) {
      bool quick = false;
      {
        std::lock_guard lock(controller->mutex);
        auto& ramp = controller->ramp;
        if (controller->generation.load() != generation || !ramp.device || ramp.failures > kMostFailures) return;
        ramp.advance();
        // Worked out under the lock, because the sleep below happens after it is released.
        quick = ramp.device && ramp.step < kSteps;
      }
      controller->clock->sleep_for(quick ? 15ms : 100ms);
    }
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    // No thread: the take goes on with the volume as it is; exit still restores.
    std::fprintf(stderr, "Quorbit could not lower other audio: no thread could be started\n");
  }
}

Duck::~Duck() {
  auto expected = generation_;
  // Comparing and raising are one atomic step. If this take holds 3 and a newer begin made it 4,
  // the exchange fails and the newer take's lowering stands.
  if (controller_->generation.compare_exchange_strong(expected, generation_ + 1))
    run(controller_, generation_ + 1, Action::finish);
}

std::unique_ptr<Duck> Ducking::begin(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return nullptr;
  auto snapshot = settings->snapshot();
  if (!snapshot || !snapshot->lower_volume_while_speaking) return nullptr;
  std::shared_ptr<Controller> controller;
  {
    std::lock_guard lock(mutex_);
    if (!controller_) {
      auto output = app.state<platform::Shell>().audio->output_volume();
      // Nothing is stored here, so the next begin asks the platform again.
      if (!output) return nullptr;
      controller_ = std::make_shared<Controller>(std::move(output), window_shell::app_clock(app));
    }
    controller = controller_;
  }
  auto generation = ++controller->generation;
  run(controller, generation, Action::begin);
  return std::make_unique<Duck>(controller, generation);
}

void Ducking::restore_immediately() {
  auto controller = this->controller();
  if (!controller) return;
  // Raised before the lock is taken, so the ramp thread stops at its next look instead of writing
  // over the restored level, and an outstanding Duck no longer starts a ramp.
  ++controller->generation;
  for (int attempt = 0; attempt < 3; ++attempt) {
    {
      std::lock_guard lock(controller->mutex);
      auto& ramp = controller->ramp;
      if (!ramp.device) return;
      ramp.restore_immediately();
      if (!ramp.device) return;
    }
    controller->clock->sleep_for(50ms);
  }
}

std::shared_ptr<Controller> Ducking::controller() {
  std::lock_guard lock(mutex_);
  return controller_;
}

}  // namespace quorbit::desktop::ducking
