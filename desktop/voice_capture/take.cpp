// The voice take from the press to its release. See state.h.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <future>
#include <system_error>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/speech/activity.h"
#include "core/speech/state.h"
#include "core/speech/vad.h"
#include "desktop/feedback/feedback.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/voice_overlay.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/planning.h"
#include "desktop/ports/videos.h"
#include "desktop/voice_capture/common.h"
#include "desktop/voice_capture/dictation.h"
#include "desktop/voice_capture/process.h"
#include "desktop/voice_capture/state.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace std::chrono_literals;
using namespace detail;

// Runs a voice take from the shortcut's press to its result. On a press, begin_now claims active,
// stores a Take under take_mutex, starts the monitor thread and posts the microphone opening and
// the ducking to the blocking pool. Those two jobs carry the take's id and check it again before
// touching the state, because the take may have ended or been replaced by then. On release,
// finish_hold moves the Take out and posts command_result, while pending keeps its frame and an
// interrupt that a later press can raise. Whoever gets the Take out of the state is the one that
// ends it.
constexpr auto grace_period = 150ms;
// Bounds how long open_microphone occupies a pool thread while the permission question stays
// unanswered; running out counts as not granted.
constexpr auto permission_wait = 120s;
constexpr const char* monitor_failed_sentence = "Voice capture could not start. Try again.";

// Takes the held take out when it is the one named.
std::optional<Take> take_out(VoiceCaptureState& state, const std::string& take_id) {
  std::lock_guard lock(state.take_mutex);
  if (!state.take || state.take->take_id != take_id) return std::nullopt;
  // Swapping with an empty optional leaves state.take empty. Moving from it would leave it
  // engaged, holding a moved-from Take that still looks held.
  std::optional<Take> out;
  out.swap(state.take);
  return out;
}

// Null is accepted because a take can end before its microphone has opened. The stop runs on the
// blocking pool so that the caller does not wait for it.
void stop_recorder_later(std::shared_ptr<platform::AudioRecording> recorder) {
  if (!recorder) return;
  (void)core::blocking_pool().post([recorder = std::move(recorder)] { recorder->stop(); });
}

// Ends the take's area-selection input without waiting for it.
void end_input(const window_shell::AppHandle& app, const std::string& take_id) {
  (void)shell_of(app).voice_overlay->finish_voice_input(app, take_id);
}

// The running video recording's voice-control id: a take made now controls it.
std::optional<std::uint64_t> voice_session(const window_shell::AppHandle& app) {
  auto video = app.try_state<ports::Videos>();
  if (!video) return std::nullopt;
  auto [running, generation] = video->voice_session();
  // The number is returned rather than a flag so that begin_now can compare two readings and
  // refuse the press when they differ.
  return running ? std::optional(generation) : std::nullopt;
}

// The capture a take may not start beside (ports/capture_lease.h); a take made during a
// recording is its voice control and passes it.
std::optional<ports::CaptureKind> in_the_way(const window_shell::AppHandle& app,
                                             std::optional<std::uint64_t> recording) {
  return ports::capture_lease::blocker(app, ports::Start::voice_take,
                                       recording ? std::optional(ports::CaptureKind::video) : std::nullopt);
}

// The take's sentence for that capture; claimed: asked again once the take is claimed (a
// recording that began meanwhile changed what the take would control).
std::string_view refusal(ports::CaptureKind blocker, bool claimed) {
  switch (blocker) {
    case ports::CaptureKind::video:
      // Before the claim, a video is in the way only when voice_session saw none running, as
      // during a countdown, since a running one is let through by in_the_way.
      return claimed ? recording_changed_sentence : recording_starting_sentence;
    case ports::CaptureKind::scrolling:
      return scrolling_sentence;
    default:
      return editor_recording_sentence;
  }
}

// Hands an opened recorder to its take, or stops it when there is no take to own it. Check and
// handover share one hold of take_mutex, so a release cannot slip in between and leave a recorder
// running without an owner.
void attach_recorder(const window_shell::AppHandle& app, const std::string& take_id,
                     std::shared_ptr<platform::AudioRecording> recorder, std::optional<std::string> opening_line) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return recorder->stop();
  std::lock_guard lock(state->take_mutex);
  if (!state->take || state->take->take_id != take_id || state->take->recorder) {
    recorder->stop();  // the take ended (or has one) before the microphone opened
    return;
  }
  auto& take = *state->take;
  // Whole milliseconds, rounded down: a press at 10.000 s and a recorder attached at 10.180 s give
  // "Microphone open 180 ms after the shortcut" when no opening_line is passed.
  auto opened = std::chrono::duration_cast<std::chrono::milliseconds>(state->clock().steady() - take.started);
  std::string first = opening_line.value_or(fmt::format("Microphone open {} ms after the shortcut", opened.count()));
  // The diagnostics are read before the recorder is moved into the take, which leaves the local
  // pointer null.
  take.microphone_diagnostics = first + "\n" + recorder->startup_diagnostics();
  take.recorder = std::move(recorder);
}

std::string denied_sentence() {
  return fmt::format("{}, then hold the shortcut again.", platform::conventions::current().microphone_access);
}

// Opens the microphone for the take in the background; a failure ends the take at once.
void open_microphone(const window_shell::AppHandle& app, const std::string& take_id) {
  // Runs on the blocking pool, since the permission question may hold it for up to two minutes.
  // The take can end at any point meanwhile, so ownership is checked on entry and after the
  // answer, and attach_recorder checks once more after the device has opened.
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || !owns_take(*state, take_id)) return;
  auto& audio = *shell_of(app).audio;
  bool granted = false;
  switch (audio.microphone_permission()) {
    case platform::MicrophonePermission::granted:
      granted = true;
      break;
    case platform::MicrophonePermission::undetermined: {
      // The promise is shared with the callback so that an answer arriving after the timeout still
      // has somewhere to go. The future is read only once it is ready; otherwise get would go on
      // waiting.
      auto answer = std::make_shared<std::promise<bool>>();
      auto future = answer->get_future();
      audio.request_microphone_permission([answer](bool ok) { answer->set_value(ok); });
      granted = future.wait_for(permission_wait) == std::future_status::ready && future.get();
      break;
    }
    default:
      break;
  }
  // The user may have released the shortcut while the question was open; the microphone must not
  // open for a take that is gone.
  if (!owns_take(*state, take_id)) return;
  std::optional<std::string> failure;
  if (granted) {
    // Stays empty when there are no settings or no snapshot, and the recording is then started
    // without a named device.
    std::optional<std::string> device;
    if (auto settings = app.try_state<core::settings::SettingsState>())
      if (auto snapshot = settings->shared_snapshot()) device = (*snapshot)->dictation_microphone_id;
    auto recorder = audio.start_audio_recording(device);
    if (recorder)
      attach_recorder(app, take_id, std::move(*recorder), std::nullopt);
    else
      failure = recorder.error().display();
  } else {
    failure = denied_sentence();
  }
  if (!failure) return;
  // take_out lets one side win: either this failure ends the take and reports, or the release
  // already has it and this call leaves active and the overlay alone.
  auto taken = take_out(*state, take_id);
  if (!taken) return;  // released meanwhile: the release tells what happened
  stop_recorder_later(taken->recorder);
  end_input(app, take_id);
  hide_overlay(app);
  state->active.store(false, std::memory_order_release);
  report(app, *failure, taken->dictation ? dictation_title : voice_capture_title);
}

// Lowers the other audio for the take, off the main thread (the sound server is asked).
void duck_for(const window_shell::AppHandle& app, const std::string& take_id) {
  auto lowering = app.try_state<ducking::Ducking>();
  auto state = app.try_state<VoiceCaptureState>();
  if (!lowering || !state || !owns_take(*state, take_id)) return;
  auto duck = lowering->begin(app);
  if (!duck) return;
  // Declared after duck, so on return the mutex is released before a duck that found no take is
  // destroyed, and the volume is not restored under the lock.
  std::lock_guard lock(state->take_mutex);
  // A take that ended meanwhile drops the duck here, which brings the volume back.
  if (state->take && state->take->take_id == take_id) state->take->duck = std::move(duck);
}

// Whatever a released command take holds: speech, a completed selection, or nothing.
std::expected<std::optional<ReleasedCapture>, std::string> released_capture(Take& take) {
  // Works through the evidence from cheap to costly: recording length and power levels first, then
  // the voice detector on the finished audio. A take that fails either test falls through to the
  // selection check, so a silent drag still counts.
  if (auto recorder = take.recorder) {
    // Adds one last reading at the release, taken before stop, so that contains_speech also sees
    // the end of the take.
    take.power_levels.push_back(recorder->average_power());
    bool speech = recorder->elapsed() > min_speech_seconds &&
                  core::speech::activity::SpeechActivityDetector::contains_speech(take.power_levels);
    recorder->stop();
    if (speech) {
      auto wav = recorder->wav();
      if (!wav) return std::unexpected(wav.error().display());
      auto voiced = core::speech::vad::voice(std::move(*wav));
      if (!voiced) return std::unexpected(voiced.error());
      if (*voiced) return ReleasedCapture{std::move((*voiced)->wav)};
    }
  }
  // A take made during a video recording has no area selection, so without speech it holds
  // nothing.
  if (take.recording) return std::nullopt;
  vg::GestureFrame frame = take.gesture.frame(0);
  // A selection without speech is passed on with no audio, which differs from the empty result
  // below, where there is nothing to process.
  if (frame.selection) return ReleasedCapture{std::nullopt};
  return std::nullopt;
}

// What finish_hold hands over to command_result. The take has left the shared state by now, so it
// is used without take_mutex. The future makes this type move-only, hence the shared_ptr that lets
// the posted lambda be copied.
struct ReleasedTake {
  Take take;
  Interrupt interrupt;
  std::string result_id;
  std::optional<std::string> microphone_sentence;
  std::future<bool> input_ended;
};

// The command take's result, on the blocking pool.
void command_result(const window_shell::AppHandle& app, std::shared_ptr<ReleasedTake> released) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  const Interrupt& interrupt = released->interrupt;
  auto held = released_capture(released->take);
  if (interrupt.raised()) return;  // the newer take owns everything
  // Ends the take only if commit agrees. When it does not, active and the failure are both left
  // alone, because active may already belong to a newer take.
  auto finish = [&](const std::optional<std::string>& failure) {
    if (commit(app, interrupt)) {
      state->active.store(false, std::memory_order_release);
      if (failure) report(app, *failure);
    }
  };
  if (!held) return finish(held.error());
  if (!*held) {
    // Nothing was said or drawn, but the area-selection input is still waited for before a notice
    // goes up or active is cleared. Its answer makes no difference on this path.
    released->input_ended.wait();
    if (released->microphone_sentence)
      return show_notice(app, released->result_id, *released->microphone_sentence, interrupt);
    return finish(std::nullopt);
  }
  // Processing starts only after the selection input has ended. An answer of false stops the
  // command here with a sentence.
  if (!released->input_ended.get()) return finish(std::string(selection_not_released_sentence));
  auto outcome = process(app, released->take, std::move(**held), interrupt);
  // A replaced take's model requests stop with it.
  if (interrupt.raised())
    if (auto planning = app.try_state<ports::PlanningWindows>()) planning->cancel_window(released->take.take_id);
  // Only an error from process is reported. A plain false, as when the user declines a suggested
  // command, ends the take as quietly as a success.
  finish(outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
}

}  // namespace

VoiceCaptureState::~VoiceCaptureState() { stop(); }

// Empties the take before joining the monitors, and does the stopping and joining outside the
// locks. A second call, such as the destructor's after an explicit stop, finds nothing left to
// stop.
void VoiceCaptureState::stop() {
  std::optional<Take> taken;
  {
    std::lock_guard lock(take_mutex);
    taken.swap(take);
  }
  if (taken && taken->recorder) taken->recorder->stop();
  active.store(false, std::memory_order_release);
  std::vector<std::jthread> monitors;
  {
    std::lock_guard lock(monitors_mutex_);
    monitors.swap(monitors_);
  }
  for (auto& monitor : monitors) {
    monitor.request_stop();
    // A thread cannot join itself, so when stop is called on a monitor's own thread that monitor
    // is detached instead.
    if (monitor.get_id() != std::this_thread::get_id())
      monitor.join();
    else
      monitor.detach();
  }
}

std::expected<void, std::string> VoiceCaptureState::begin_now(const window_shell::AppHandle& app, bool rectangle,
                                                              bool grace) {
  // The qualified name picks the free function below; unqualified, the member would call itself
  // without end.
  return voice_capture::begin_now(app, rectangle, grace);
}
void VoiceCaptureState::hold(const window_shell::AppHandle& app, bool pressed, bool rectangle, bool grace) {
  voice_capture::hold(app, pressed, rectangle, grace);
}
void VoiceCaptureState::select_rectangle(const window_shell::AppHandle& app) { voice_capture::select_rectangle(app); }
void VoiceCaptureState::cancel_hold(const window_shell::AppHandle& app) { voice_capture::cancel_hold(app); }

void VoiceCaptureState::keep_monitor(std::jthread monitor) {
  std::lock_guard lock(monitors_mutex_);
  // Monitors of ended takes have ended too (within a tick): joining them is quick.
  for (auto& old : monitors_) old.request_stop();
  // The predicate joins each old monitor and then drops it, so the list holds exactly one monitor
  // when this method returns. All of them were asked to stop first, so their last ticks overlap
  // rather than add up.
  std::erase_if(monitors_, [](std::jthread& old) {
    old.join();
    return true;
  });
  monitors_.push_back(std::move(monitor));
}

bool is_active(const window_shell::AppHandle& app) {
  auto state = app.try_state<VoiceCaptureState>();
  return state && state->is_active();
}

// Locks take_mutex itself, so it must not be called with that mutex held. The answer can be
// outdated as soon as it is returned; code that goes on to change the take has to compare the id
// again under its own lock.
bool owns_take(VoiceCaptureState& state, const std::string& take_id) {
  std::lock_guard lock(state.take_mutex);
  return state.take && state.take->take_id == take_id;
}

void hold(const window_shell::AppHandle& app, bool pressed, bool rectangle, bool grace) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  if (pressed) {
    if (recording_shortcut(app)) return;
    auto started = begin_now(app, rectangle, grace);
    std::lock_guard lock(state->start_error_mutex);
    // A refused press stays silent until the release, which reports it. A press that succeeds
    // clears whatever refusal was left from before.
    state->start_error = started ? std::nullopt : std::optional(VoiceCaptureState::Refusal{started.error(), false});
    return;
  }
  std::optional<VoiceCaptureState::Refusal> refused;
  {
    std::lock_guard lock(state->start_error_mutex);
    // Swapping takes the refusal out, so it is told once. The release then stops here: no take was
    // started, and an older result still running is left alone.
    refused.swap(state->start_error);
  }
  if (refused) return report(app, refused->sentence, refused->dictation ? dictation_title : voice_capture_title);
  finish_hold(app);
}

std::expected<void, std::string> begin_now(const window_shell::AppHandle& app, bool rectangle, bool grace) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return std::unexpected(std::string(busy_sentence));
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  // Read first and kept, because it decides what the take controls. The second reading, after the
  // claim, must give the same value.
  const auto recording = voice_session(app);
  if (auto blocked = in_the_way(app, recording)) return std::unexpected(std::string(refusal(*blocked, false)));
  ports::capture_lease::end_for(app, ports::Start::voice_take);

  // Claim the take. While an older take's result is still on the HUD, this press may
  // replace it, but only once every check below has passed: a refused press leaves the
  // older result running.
  bool expected = false;
  // The strong form matters: a weak exchange may fail although active was false, and that would
  // look like a busy take.
  bool fresh = state->active.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
  if (!fresh) {
    std::lock_guard lock(state->pending_mutex);
    // active without pending means a take is still held, or was released without a replaceable
    // result. Only a pending result may be replaced.
    if (!state->pending) return std::unexpected(std::string(busy_sentence));
  }
  auto refuse = [&](std::string sentence) -> std::expected<void, std::string> {
    // When this press did not set active, the flag still belongs to the older result, so a refusal
    // leaves it set.
    if (fresh) state->active.store(false, std::memory_order_release);
    return std::unexpected(std::move(sentence));
  };
  if (!recording) windows::warm_model(app);
  // Between the first reading and the claim a recording may have started or ended, so a take meant
  // for one situation is refused rather than applied to the other.
  if (voice_session(app) != recording) return refuse(std::string(recording_changed_sentence));
  if (auto blocked = in_the_way(app, recording)) return refuse(std::string(refusal(*blocked, true)));
  if (auto speech = app.try_state<core::speech::SpeechState>())
    if (auto ready = speech->preflight(); !ready) return refuse(ready.error());
  const auto& shell = shell_of(app);
  auto display = shell.screenshots->voice_display(app);
  if (!display) return refuse(display.error().display());
  platform::PointerSample pointer = shell.voice_overlay->voice_pointer();
  if (!fresh) {
    std::optional<Pending> older;
    {
      std::lock_guard lock(state->pending_mutex);
      older.swap(state->pending);
    }
    if (older) older->interrupt.raise();  // the older take's processing stops
    // The older take may have finished since the exchange failed and cleared active in
    // command_result, so the claim is stored again.
    state->active.store(true, std::memory_order_release);
  }

  auto& clock = state->clock();
  auto now = clock.steady();
  // Global points become points within the display: on one whose bounds start at (1920, 0), a
  // pointer at (2000, 300) becomes (80, 300).
  vg::Pointer at{pointer.x - display->bounds.x, pointer.y - display->bounds.y};
  vg::Gesture gesture(display->bounds.width, display->bounds.height, press_count(pointer.activity), at, rectangle);
  gesture.update(press_count(pointer.activity), pointer.pressed, at.x, at.y, 0);
  std::string take_id = "voice-overlay-" + core::new_uuid();
  std::shared_ptr<platform::AudioRecording> dropped;
  {
    std::lock_guard lock(state->take_mutex);
    // A take still in the slot is about to be overwritten; its recorder is kept aside and stopped
    // once the lock is released.
    if (state->take) dropped = state->take->recorder;
    // Fills Take by position, so the order must match its fields. The ninth value is the end of
    // the grace period: a press at 10.000 s with grace gets 10.150 s, while one without grace or
    // during a recording gets none.
    state->take.emplace(Take{recording,
                             std::move(gesture),
                             take_id,
                             {},
                             {},
                             std::nullopt,
                             now,
                             now,
                             grace && !recording ? std::optional(now + grace_period) : std::nullopt,
                             nullptr,
                             *display,
                             at,
                             nullptr,
                             nullptr,
                             false});
  }
  stop_recorder_later(std::move(dropped));
  // Used from here on instead of refuse, because the take is now stored and an older result has
  // been interrupted. It therefore removes the take and clears active whether or not the claim was
  // fresh.
  auto abandon = [&](std::string sentence) {
    (void)take_out(*state, take_id);
    state->active.store(false, std::memory_order_release);
    return std::unexpected(std::move(sentence));
  };
  // A take during a video recording only listens: no area selection, no ducking.
  if (!recording)
    if (auto input = shell.voice_overlay->begin_voice_input(app, take_id); !input)
      return abandon(input.error().display());
  publish_hud(app);
  try {
    state->keep_monitor(std::jthread([app, take_id](std::stop_token stop) { monitor_take(app, take_id, stop); }));
  } catch (const std::system_error&) {
    // No thread for the monitor: the press is refused rather than the program ended.
    end_input(app, take_id);
    return abandon(monitor_failed_sentence);
  }
  // Posted after the take is stored, since open_microphone returns at once when its id is not the
  // held one.
  if (!core::blocking_pool().post([app, take_id] { open_microphone(app, take_id); })) {
    end_input(app, take_id);
    return abandon(monitor_failed_sentence);
  }
  // Ducking is optional: if the pool does not accept the job, the take goes on at the old volume.
  if (!recording) (void)core::blocking_pool().post([app, take_id] { duck_for(app, take_id); });
  return {};
}

void finish_hold(const window_shell::AppHandle& app) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  auto& clock = state->clock();
  std::optional<Take> taken;
  Interrupt interrupt;
  std::string result_id;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take) return;
    // After this swap a second release, or a microphone failure arriving late, finds no take and
    // does nothing.
    taken.swap(state->take);
    result_id = taken->take_id + "-result";
    // Only these takes get a pending result. While a released take made during a recording is
    // being processed, pending is not set for it, so a new press is refused as busy.
    if (!taken->recording && !taken->dictation) {
      // The frame freezes at the release, as the result's.
      double elapsed = seconds_since(clock, taken->started);
      vg::GestureFrame frame = taken->gesture.frame(elapsed);
      frame.take_id = result_id;
      frame.pointer = taken->pointer;
      frame.levels = last_levels(taken->meter_levels);
      frame.elapsed = elapsed;
      // Locked inside take_mutex, so the take's removal and its pending result appear as one step.
      // Code that needs both mutexes must take them in this order.
      std::lock_guard pending_lock(state->pending_mutex);
      state->pending = Pending{std::move(frame), std::nullopt, interrupt, taken->display};
    }
  }
  if (taken->dictation) return release_dictation(app, std::move(*taken));
  taken->duck.reset();  // the other audio ramps back up while the command runs
  auto input_ended = shell_of(app).voice_overlay->finish_voice_input(app, taken->take_id);
  hide_overlay(app);
  std::optional<std::string> microphone;
  // A short tap gets no microphone sentence. After a long enough hold, a missing recorder counts
  // as late and one with too little audio as silent. command_result shows the sentence only when
  // the take holds neither speech nor a selection.
  if (seconds_since(clock, taken->started) >= min_take_seconds) {
    if (!taken->recorder)
      microphone = std::string(microphone_late_sentence);
    else if (taken->recorder->elapsed() < min_audio_seconds)
      microphone = std::string(microphone_silent_sentence);
  }
  // Moves the take away, so everything that reads it must come before this. The interrupt is
  // copied: begin_now raises the copy in pending, and command_result watches this one.
  auto released = std::make_shared<ReleasedTake>(
      ReleasedTake{std::move(*taken), interrupt, result_id, std::move(microphone), std::move(input_ended)});
  if (!core::blocking_pool().post([app, released] { command_result(app, released); })) {
    // With no job queued, nobody else would clear active, and later presses would find it still
    // claimed.
    if (commit(app, interrupt)) state->active.store(false, std::memory_order_release);
  }
  publish_hud(app);
}

void cancel_hold(const window_shell::AppHandle& app) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  {
    std::lock_guard lock(state->start_error_mutex);
    // Drops a refused press's sentence, so that the release after a cancel does not report it.
    state->start_error.reset();
  }
  std::optional<Take> taken;
  {
    std::lock_guard lock(state->take_mutex);
    taken.swap(state->take);
  }
  // Without a held take active stays as it is, because a released one may still be processing
  // under it.
  if (!taken) return;
  end_input(app, taken->take_id);
  stop_recorder_later(taken->recorder);
  hide_overlay(app);
  state->active.store(false, std::memory_order_release);
}

void select_rectangle(const window_shell::AppHandle& app) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || recording_shortcut(app)) return;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take || state->take->recording || state->take->dictation) return;
    // The rectangle starts from the last stored pointer, which begin_now sets and
    // rectangle_pointer keeps up to date.
    state->take->gesture.start_rectangle(state->take->pointer);
  }
  publish_hud(app);
}

void VoiceCaptureState::rectangle_pointer(const window_shell::AppHandle& app, const std::string& take_id,
                                          bool button_down, bool button_up, double x, double y) {
  bool tap = false;
  {
    std::lock_guard lock(take_mutex);
    // Events can arrive after their take has ended or been replaced; the id keeps them from moving
    // another take's selection.
    if (!take || take->take_id != take_id) return;
    vg::Pointer at{x - take->display.bounds.x, y - take->display.bounds.y};
    take->pointer = at;
    auto& gesture = take->gesture;
    if (button_down) {
      // A drag begins only at a finite point inside the display. Motion and release are passed on
      // without this check, so a drag may end outside.
      if (std::isfinite(at.x) && std::isfinite(at.y) && gesture.inside(at.x, at.y))
        gesture.begin_panel_drag(at.x, at.y);
    } else if (button_up) {
      tap = gesture.end_panel_drag(at.x, at.y);
    } else {
      gesture.rectangle_motion(at.x, at.y);
    }
  }
  // The tap is only noted under the lock; the feedback and the HUD update run after take_mutex has
  // been released.
  if (tap) feedback::tap(app);
  publish_hud(app);
}

}  // namespace quorbit::desktop::voice_capture
