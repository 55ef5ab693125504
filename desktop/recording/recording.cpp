// The editor's microphone takes. See recording.h.
#include "desktop/recording/recording.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/speech/activity.h"
#include "core/speech/wav.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::recording {

namespace {

// These sentences go back to the page as error text, so they are worded for the person using the
// editor.
constexpr std::string_view invalid_identifier = "Invalid recording identifier.";
constexpr std::string_view already_recording = "A recording is already in progress.";
constexpr std::string_view cancelled = "Cancelled.";
constexpr std::string_view capture_running = "Finish the current screen capture before starting an editor recording.";
constexpr std::string_view video_running = "Finish the video recording before using editor voice input.";

std::unexpected<std::string> refuse(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Accepts the 36-character 8-4-4-4-12 form. Hyphens must stand at exactly positions 8, 13, 18 and
// 23, and hex digits everywhere else, so a misplaced hyphen fails just as a wrong letter does.
bool is_hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen != (text[i] == '-')) return false;
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

// Four spellings pass: 32 bare hex digits, the hyphenated form, that form in braces (36 + 2 = 38
// characters), and that form after a "urn:uuid:" prefix in any letter case. Version and variant
// digits are not checked. The length test comes first, so is_hex never sees an empty string, which
// it would accept.
bool is_uuid(std::string_view text) {
  if (text.size() == 32) return is_hex(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_hyphenated(text.substr(1, 36));
  if (starts_with_ignoring_case(text, "urn:uuid:")) return is_hyphenated(text.substr(9));
  return is_hyphenated(text);
}

// Allows the main editor window, windows whose label begins with "editor-", and the voice overlay.
// A label such as "editors" is refused because the hyphen is missing.
bool is_recording_window(std::string_view label) {
  return label == "editor" || (label.size() >= 7 && label.starts_with("editor-")) || label == voice_overlay_label;
}

// The page-facing commands build their keys here, so window and identifier are checked before they
// reach the shared state. The identifier is stored as given, without normalising its case or
// braces.
std::expected<Key, std::string> make_key(std::string window, std::string request_id) {
  if (!is_recording_window(window) || !is_uuid(request_id)) return refuse(invalid_identifier);
  return Key{std::move(window), std::move(request_id)};
}

void to_json(core::json::Value& out, const Started& started) {
  out = {{"elapsedSeconds", started.elapsed_seconds},
         {"startedAtUnixMilliseconds", started.started_at_unix_milliseconds},
         {"startupMilliseconds", started.startup_milliseconds}};
}

void to_json(core::json::Value& out, const RecordedAudio& audio) {
  out = {{"wavBase64", audio.wav_base64}, {"duration", audio.duration}, {"hasSpeech", audio.has_speech}};
}

// ---- the shared record ------------------------------------------------------------------

struct RecordingState::Record {
  SteadyClock steady;
  WallClock wall;

  std::mutex mutex;  // guards everything below
  // At most one take is active across all windows. It begins as a reservation with a null recorder
  // and gets its recorder in start().
  std::optional<Take> active;
  std::map<Key, Take> superseded;  // replaced by a newer request of their window; recorders stopped
  std::set<Key> ended;             // never reserved again; lives as long as the process
  // Windows listed here cannot reserve a take until reopen_owner() removes them.
  std::set<std::string> closed_owners;
  // Kept apart from the takes, because the text is still wanted after a take has been finished and
  // dropped.
  std::map<Key, std::string> diagnostics;
  bool stopped = false;

  // Moves the active take out when it has this key (or any key when none is given).
  std::optional<Take> take_active_locked(const std::optional<Key>& key) {
    if (!active || (key && active->key != *key)) return std::nullopt;
    std::optional<Take> out = std::move(active);
    // Moving from an optional leaves it engaged, so without this reset the slot would still look
    // occupied.
    active.reset();
    ended.insert(out->key);
    // A take that was only reserved has no recorder to stop. The recorder stops while the lock is
    // held, so whoever receives the take gets one that is no longer recording.
    if (out->recorder) out->recorder->stop();
    return out;
  }

  // One meter step (see RecordingState::meter).
  bool meter(const Key& key) {
    // Declared outside the locked block so that the abandoned take, with its recorder and audio,
    // is destroyed after the mutex is released.
    std::optional<Take> silent;
    {
      std::lock_guard lock(mutex);
      if (!active || active->key != key || !active->recorder) return false;
      // last_poll is refreshed by level(), so a page that has closed or hung stops refreshing it.
      // The take is then dropped along with its diagnostics, which keeps the microphone from
      // staying open with nobody listening.
      if (steady() - active->last_poll > silent_page_limit) {
        silent = take_active_locked(key);
        diagnostics.erase(key);
      } else {
        auto& take = *active;
        double power = take.recorder->average_power();
        // Every step's average power is kept, because finish_take() runs its speech test over the
        // whole series.
        take.levels.push_back(power);
        double db = take.recorder->level().value_or(power);
        // Maps -60 dB to 0 and 0 dB to 1, clamped at both ends: -30 dB gives 0.5, -75 dB gives 0
        // and +3 dB gives 1.
        take.level = std::clamp((db + 60) / 60, 0.0, 1.0);
        return true;
      }
    }
    std::fprintf(stderr, "Cancelled the editor recording of %s: its page stopped asking for the level.\n",
                 key.window.c_str());
    return false;
  }
};

RecordingState::RecordingState(SteadyClock steady, WallClock wall) : record_(std::make_shared<Record>()) {
  record_->steady = std::move(steady);
  record_->wall = std::move(wall);
}

std::chrono::steady_clock::time_point RecordingState::now() const { return record_->steady(); }

// Claims the single active slot before any microphone work starts. A key that was already taken or
// cancelled is refused, so a stop that overtakes its own start request still wins.
std::expected<void, std::string> RecordingState::reserve(const Key& key) {
  auto& r = *record_;
  std::optional<Take> replaced;  // dropped after the lock is released
  std::lock_guard lock(r.mutex);
  if (r.stopped || r.closed_owners.contains(key.window) || r.ended.contains(key)) return refuse(cancelled);
  if (r.active) {
    // Only a newer request from the same window may replace the active take. With take A active in
    // "editor", request B from "editor" moves A to superseded, where take(A) can still collect its
    // audio. A request from "editor-2", or A repeated, is refused.
    if (r.active->key.window != key.window || r.active->key == key) return refuse(already_recording);
    auto older = r.take_active_locked(std::nullopt);
    Key older_key = older->key;
    if (auto it = r.superseded.find(older_key); it != r.superseded.end()) replaced = std::move(it->second);
    r.superseded.insert_or_assign(older_key, std::move(*older));
  }
  // The take has no recorder yet, and pending() reports true until start() installs one.
  r.active = Take{key, {}, nullptr, 0, r.steady()};
  return {};
}

bool RecordingState::pending(const Key& key) {
  std::lock_guard lock(record_->mutex);
  return record_->active && record_->active->key == key && !record_->active->recorder;
}

// Turns a reservation into a running recording. The mutex is held from the key check until the
// recorder is installed, so a cancel cannot slip in between and leave a recorder running without
// an owner. On failure the reservation stays in place, and the caller must cancel it.
std::expected<Started, std::string> RecordingState::start(const Key& key, platform::Audio& audio,
                                                          std::optional<std::string> device,
                                                          std::chrono::steady_clock::time_point command_start) {
  auto& r = *record_;
  std::lock_guard lock(r.mutex);
  if (!r.active || r.active->key != key) return refuse(cancelled);
  auto recorder = audio.start_audio_recording(std::move(device));
  if (!recorder) return std::unexpected(recorder.error().display());
  double elapsed = (*recorder)->elapsed();
  auto since_epoch = r.wall().time_since_epoch();
  // A negative time would give the page a meaningless start stamp, so the fresh recorder is
  // stopped before the call is refused.
  if (since_epoch.count() < 0) {
    (*recorder)->stop();
    return refuse("The system clock is set before 1970.");
  }
  double wall_ms = std::chrono::duration<double, std::milli>(since_epoch).count();
  std::string startup = (*recorder)->startup_diagnostics();
  r.active->recorder = std::move(*recorder);
  // Restarts the silence limit, so time spent waiting for permission or for the device does not
  // count against the page.
  r.active->last_poll = r.steady();
  double startup_ms = std::chrono::duration<double, std::milli>(r.steady() - command_start).count();
  r.diagnostics.insert_or_assign(key, fmt::format("Native capture started in {:.2f} ms after native command · recorded "
                                                  "{:.4f} seconds at ready · microphone closed between takes\n{}",
                                                  startup_ms, elapsed, startup));
  // The recorder has already been running for the elapsed time, so the start stamp is moved back
  // by it: with 0.25 seconds recorded, it lies 250 ms before the wall time just read.
  return Started{elapsed, wall_ms - elapsed * 1000, startup_ms};
}

// Call this only after start() has succeeded: a step that finds no recorder returns false, and
// that ends the thread for good.
void RecordingState::start_meter(const Key& key, std::shared_ptr<core::Clock> clock) {
  // Plain detached thread holding the record and the clock: it ends on its own once the
  // take stops.
  try {
    std::thread([record = record_, key, clock = std::move(clock)] {
      // Sleeps before the first reading, then repeats until a step reports that the take is gone
      // or its page fell silent. The mutex is not held during the sleep.
      do clock->sleep_for(meter_interval);
      while (record->meter(key));
    }).detach();
  } catch (const std::system_error& e) {
    // Without a meter the take records on, with no level and no speech test.
    std::fprintf(stderr, "Could not start the recording level meter: %s\n", e.what());
  }
}

bool RecordingState::meter(const Key& key) { return record_->meter(key); }

// Reading the level doubles as the page's sign of life: each call for the active take resets the
// silence limit. Any other key gets 0 and refreshes nothing.
double RecordingState::level(const Key& key) {
  std::lock_guard lock(record_->mutex);
  auto& active = record_->active;
  if (!active || active->key != key) return 0;
  active->last_poll = record_->steady();
  return active->level;
}

// Hands the take over to the caller, stopped, whether it is still active or was superseded. A
// second call with the same key returns nothing.
std::optional<Take> RecordingState::take(const Key& key) {
  auto& r = *record_;
  std::lock_guard lock(r.mutex);
  // Recorded even when no take is found, so a start request that arrives after its own stop is
  // refused by reserve().
  r.ended.insert(key);
  if (auto it = r.superseded.find(key); it != r.superseded.end()) {
    Take out = std::move(it->second);
    r.superseded.erase(it);
    return out;
  }
  return r.take_active_locked(key);
}

// Works on a take already moved out of the record, so reading and checking the audio needs no
// lock. An empty success means there was no recording, which is different from an error.
std::expected<std::optional<RecordedAudio>, std::string> RecordingState::finish_take(const Key& key,
                                                                                     std::optional<Take> taken) {
  if (!taken || !taken->recorder) return std::optional<RecordedAudio>{};
  auto wav = taken->recorder->wav();
  if (!wav) return std::unexpected(wav.error().display());
  auto header = core::speech::parse_wav(*wav);
  if (!header) return std::unexpected(fmt::format("Could not read the recorded audio: {}", header.error()));
  // The duration below divides by a fixed 16000, so any other sample rate would give a wrong
  // length.
  if (header->sample_rate != 16000 || header->channels != 1 || header->bits_per_sample != 16 || !header->is_integer())
    return refuse("The microphone returned an unsupported recording format.");
  // One frame is one mono sample, so 8000 frames make 0.5 seconds.
  double duration = double(header->frames()) / 16000;
  namespace activity = core::speech::activity;
  // Takes of 0.35 seconds or less count as having no speech, whatever their levels. A take whose
  // meter never ran has an empty level series to judge by.
  bool speech = duration > 0.35 && activity::SpeechActivityDetector::contains_speech(taken->levels);
  {
    std::lock_guard lock(record_->mutex);
    auto& diagnostics = record_->diagnostics;
    if (!speech) {
      diagnostics.erase(key);
    } else if (auto it = diagnostics.find(key); it != diagnostics.end()) {
      it->second += fmt::format("\n{:.3f} seconds recorded · {}", duration,
                                activity::SpeechActivityDetector::summary(taken->levels));
    }
  }
  return RecordedAudio{core::base64_encode(*wav), duration, speech};
}

// The take is released unread, and also works for a key that was never reserved, which is then
// barred from use.
void RecordingState::cancel(const Key& key) {
  auto taken = take(key);
  std::lock_guard lock(record_->mutex);
  record_->diagnostics.erase(key);
}

void RecordingState::close_owner(const std::string& label) {
  auto& r = *record_;
  // Locals are destroyed in reverse order, so these two, declared before the lock, release their
  // recorders only after the mutex is free. stop() relies on the same order.
  std::optional<Take> dropped;
  std::vector<Take> superseded;
  std::lock_guard lock(r.mutex);
  r.closed_owners.insert(label);
  std::erase_if(r.diagnostics, [&](const auto& entry) { return entry.first.window == label; });
  for (auto it = r.superseded.begin(); it != r.superseded.end();) {
    if (it->first.window != label) {
      ++it;
      continue;
    }
    superseded.push_back(std::move(it->second));
    it = r.superseded.erase(it);
  }
  if (r.active && r.active->key.window == label) dropped = r.take_active_locked(std::nullopt);
}

// Lifts only the bar on the window. Keys it used before stay ended, so it needs new identifiers.
void RecordingState::reopen_owner(const std::string& label) {
  std::lock_guard lock(record_->mutex);
  record_->closed_owners.erase(label);
}

void RecordingState::cancel_for_owner(const std::string& label, const std::string& request_id) {
  cancel(Key{label, request_id});
}

// Also true for a take that is reserved but still waiting for permission or its recorder.
bool RecordingState::has_active_take() const {
  std::lock_guard lock(record_->mutex);
  return record_->active.has_value();
}

// Final for this record: once stopped is set, reserve() refuses every request.
void RecordingState::stop() {
  auto& r = *record_;
  std::optional<Take> dropped;
  std::map<Key, Take> superseded;
  std::lock_guard lock(r.mutex);
  r.stopped = true;
  r.diagnostics.clear();
  superseded.swap(r.superseded);
  dropped = r.take_active_locked(std::nullopt);
}

void RecordingState::note_diagnostics(const std::string& label, const std::string& request_id, std::string text) {
  std::lock_guard lock(record_->mutex);
  record_->diagnostics.insert_or_assign(Key{label, request_id}, std::move(text));
}

// Extracting the entry removes it, so each text can be fetched once.
std::optional<std::string> RecordingState::take_diagnostics(const std::string& label, const std::string& request_id) {
  std::lock_guard lock(record_->mutex);
  auto node = record_->diagnostics.extract(Key{label, request_id});
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

// ---- commands ---------------------------------------------------------------------------

namespace {

// The editor take's sentence for the capture that blocks it (ports/capture_lease.h), if any.
std::optional<std::string_view> in_the_way(const window_shell::AppHandle& app) {
  auto blocker = ports::capture_lease::blocker(app, ports::Start::editor_take);
  if (!blocker) return std::nullopt;
  return *blocker == ports::CaptureKind::video ? video_running : capture_running;
}

// Gives nothing when the settings are absent, have no snapshot or name no microphone. The result
// is passed on unchanged as the device to record from.
std::optional<std::string> preferred_microphone(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::nullopt;
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::nullopt;
  return snapshot->dictation_microphone_id;
}

std::string microphone_refusal() { return platform::conventions::current().microphone_access + " to record."; }

// Asks for microphone access while the take waits; true when granted. Polls the take
// every 20 ms so that a take stopped meanwhile ends the wait.
std::expected<bool, std::string> ask_for_microphone(RecordingState& state, const Key& key, platform::Audio& audio) {
  // The callback may fire after this function has given up, so it shares ownership of the promise
  // instead of pointing into this stack frame.
  auto answer = std::make_shared<std::promise<bool>>();
  auto answered = answer->get_future();
  // Setting a promise twice throws, so a repeated callback is ignored.
  auto once = std::make_shared<std::once_flag>();
  audio.request_microphone_permission(
      [answer, once](bool granted) { std::call_once(*once, [&] { answer->set_value(granted); }); });
  while (true) {
    // Checked before the answer, so a take cancelled while the question was open stays cancelled
    // even if access has just been granted.
    if (!state.pending(key)) return refuse(cancelled);
    if (answered.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) return answered.get();
  }
}

}  // namespace

// Runs in a fixed order: check the key, clear the way, reserve, settle permission, open the
// microphone, start the meter. After the reservation, each failure must leave the slot free, or
// later requests from other windows would be told that a recording is in progress.
Answer start_recording(const window_shell::AppHandle& app, const std::string& window, const std::string& request_id) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto& state = app.state<RecordingState>();
  // Read before the permission question, so the reported start-up time includes any wait for the
  // answer.
  auto command_start = state.now();
  auto key = make_key(window, request_id);
  if (!key) return std::unexpected(key.error());
  if (auto blocked = in_the_way(app)) return refuse(*blocked);
  ports::capture_lease::end_for(app, ports::Start::editor_take);
  if (auto reserved = state.reserve(*key); !reserved) return std::unexpected(reserved.error());
  // Asked again once reserved: a capture that started meanwhile wins, and a test started
  // meanwhile gives way.
  ports::capture_lease::end_for(app, ports::Start::editor_take);
  if (auto blocked = in_the_way(app)) {
    // Cancelling also ends the identifier, so a retry needs a new one. The refusal before the
    // reservation leaves the identifier usable.
    state.cancel(*key);
    return refuse(*blocked);
  }
  auto device = preferred_microphone(app);
  auto audio = app.state<platform::Shell>().audio;
  bool granted = false;
  switch (audio->microphone_permission()) {
    case platform::MicrophonePermission::granted:
      granted = true;
      break;
    case platform::MicrophonePermission::undetermined: {
      auto asked = ask_for_microphone(state, *key, *audio);
      // No cancel is needed here, because the wait fails only when the reservation is already
      // gone.
      if (!asked) return std::unexpected(asked.error());
      granted = *asked;
      break;
    }
    // Any other permission state counts as refused, without asking.
    default:
      break;
  }
  if (!granted) {
    state.cancel(*key);
    return std::unexpected(microphone_refusal());
  }
  std::expected<Started, std::string> result;
  try {
    // The start-up time counts from the command, so a busy pool shows in it.
    result = core::blocking_pool()
                 .submit([&state, key = *key, audio, device, command_start] {
                   return state.start(key, *audio, device, command_start);
                 })
                 .get();
  } catch (const std::exception& e) {
    result = std::unexpected(std::string(e.what()));
  }
  if (!result) {
    state.cancel(*key);
    return std::unexpected(result.error());
  }
  state.start_meter(*key, window_shell::app_clock(app));
  return core::json::Value(*result);
}

Answer stop_recording(const window_shell::AppHandle& app, const std::string& window, const std::string& request_id) {
  auto key = make_key(window, request_id);
  if (!key) return std::unexpected(key.error());
  auto& state = app.state<RecordingState>();
  // Taken before the job is queued, so the microphone stops at once even when the pool is busy.
  // Only the reading and encoding wait their turn.
  auto taken = state.take(*key);
  std::expected<std::optional<RecordedAudio>, std::string> audio;
  try {
    audio = core::blocking_pool()
                .submit([&state, key = *key, taken = std::move(taken)]() mutable {
                  return state.finish_take(key, std::move(taken));
                })
                .get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!audio) return std::unexpected(audio.error());
  // The page receives null when there was nothing to finish, for example when the take was
  // cancelled or never got a recorder.
  if (!*audio) return core::json::Value(nullptr);
  return core::json::Value(**audio);
}

std::expected<double, std::string> recording_level(RecordingState& state, const std::string& window,
                                                   const std::string& request_id) {
  auto key = make_key(window, request_id);
  if (!key) return std::unexpected(key.error());
  return state.level(*key);
}

std::expected<void, std::string> cancel_recording(RecordingState& state, const std::string& window,
                                                  const std::string& request_id) {
  auto key = make_key(window, request_id);
  if (!key) return std::unexpected(key.error());
  state.cancel(*key);
  return {};
}

core::json::Value get_audio_input_status(const window_shell::AppHandle& app) {
  auto permission = app.state<platform::Shell>().audio->microphone_permission();
  core::json::Value wire = permission;
  // The native flag is false only when the permission is unavailable, so a microphone whose access
  // is still undecided reports true.
  return {{"native", permission != platform::MicrophonePermission::unavailable}, {"permission", wire}};
}

}  // namespace quorbit::desktop::recording
