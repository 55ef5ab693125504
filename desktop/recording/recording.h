// The annotation editor's microphone takes. A page asks for a take under a fresh UUID
// (start_recording), polls its level every 50 ms (recording_level) and collects it as a
// WAV file in Base64 with its duration and whether speech was heard (stop_recording).
// Takes come from editor windows ("editor", "editor-…") and the shared voice overlay
// ("voice-overlay-shared"); a take is keyed by the calling window's label and the
// page's request id, and at most one take runs in the whole application.
//
// Life of a take:
//   reserved (no recorder yet) → running (recorder started, meter thread sampling)
//     → taken by stop_recording (its audio is answered once)
//     → or cancelled (cancel_recording, the cancel shortcut, a refused start), discarded
//       (its window hidden or destroyed, the application exiting, or its page silent
//       for 10 s), or superseded by a newer request of the same window (recorder stopped
//       at once; its stop_recording still answers its audio).
// A request id is good for one take: once its take ended it is never reserved again.
//
// The 10-second rule: the page polls the level every 50 ms while it records. A page
// that has not polled for 10 s is gone (crashed, reloaded, frozen), so its take is
// cancelled by the meter thread and the microphone is released.
//
// Sentences, exactly: "Invalid recording identifier.", "A recording is already in
// progress.", "Cancelled.", "Finish the current screen capture before starting an
// editor recording.", "Finish the video recording before using editor voice input.",
// "Could not read the recorded audio: {}", "The microphone returned an unsupported
// recording format.", and the microphone-access sentence followed by " to record.".
//
// Threading: one mutex guards the whole record; every operation holds it for its full
// run (start holds it while the recorder starts, so a cancel during start-up waits and
// then sees the recorder). finish_take reads the WAV outside it. One meter thread per
// started take holds the mutex for one step every 50 ms and ends by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/time/time.h"
#include "desktop/platform/audio.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/editor_takes.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::recording {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::string_view voice_overlay_label = "voice-overlay-shared";
inline constexpr std::chrono::seconds silent_page_limit{10};
inline constexpr std::chrono::milliseconds meter_interval{50};

// One take's identity: the calling window's label and the page's request id, both
// kept exactly as given.
struct Key {
  std::string window;
  std::string request_id;
  friend auto operator<=>(const Key&, const Key&) = default;
  friend bool operator==(const Key&, const Key&) = default;
};

// True for a UUID in hyphenated, simple (32 digits), braced or URN form, either case.
bool is_uuid(std::string_view text);
// "editor", "editor-…" (7 characters or more) and "voice-overlay-shared".
bool is_recording_window(std::string_view label);
// The key, or "Invalid recording identifier.".
std::expected<Key, std::string> make_key(std::string window, std::string request_id);

struct Take {
  Key key;
  std::vector<double> levels;                          // average power in dBFS, one per meter step
  std::shared_ptr<platform::AudioRecording> recorder;  // none while only reserved
  double level = 0;                                    // display level 0..1
  std::chrono::steady_clock::time_point last_poll;     // the page's last level request
};

// start_recording's answer.
struct Started {
  double elapsed_seconds = 0;               // the recorder's own time when it was ready
  double started_at_unix_milliseconds = 0;  // wall-clock time at which the audio begins
  double startup_milliseconds = 0;          // from the command's start to the recorder being ready
};
void to_json(core::json::Value& out, const Started& started);

// stop_recording's answer.
struct RecordedAudio {
  std::string wav_base64;  // mono 16 kHz PCM16 WAV, standard Base64 with padding
  double duration = 0;     // samples / 16000
  bool has_speech = false;
};
void to_json(core::json::Value& out, const RecordedAudio& audio);

class RecordingState : public ports::EditorTakes, public ports::RunningCapture<ports::CaptureKind::editor_take> {
 public:
  using provides = window_shell::Offers<ports::EditorTakes, ports::RunningCapture<ports::CaptureKind::editor_take>>;

  explicit RecordingState(SteadyClock steady = std::chrono::steady_clock::now,
                          WallClock wall = std::chrono::system_clock::now);

  // The time on the state's monotonic clock (start-up times are measured with it).
  std::chrono::steady_clock::time_point now() const;
  // A new reserved take, or "Cancelled." (exiting, window closed, id ended) or "A
  // recording is already in progress." (another window's take, or this very key). A
  // running take of the same window under another id is superseded.
  std::expected<void, std::string> reserve(const Key& key);
  // The active take has this key and no recorder yet.
  bool pending(const Key& key);
  // Starts the reserved take's recorder; the platform's, the clock's or "Cancelled.".
  std::expected<Started, std::string> start(const Key& key, platform::Audio& audio, std::optional<std::string> device,
                                            std::chrono::steady_clock::time_point command_start);
  // Starts the thread that samples the take's levels every 50 ms on `clock` while it runs.
  void start_meter(const Key& key, std::shared_ptr<core::Clock> clock);
  // One meter step; false once the take is no longer running (the thread then ends).
  bool meter(const Key& key);
  // The display level of the key's running take (0 for any other key); notes that the
  // take's page is alive.
  double level(const Key& key);
  // Removes and returns the key's take (stopping its recorder); ends the key always.
  std::optional<Take> take(const Key& key);
  // The taken take as audio: null without a take or recorder, else the WAV, or its
  // sentence. Reads outside the mutex; takes it only for the diagnostics.
  std::expected<std::optional<RecordedAudio>, std::string> finish_take(const Key& key, std::optional<Take> taken);
  // take, dropped, and the key's diagnostics forgotten.
  void cancel(const Key& key);
  // A window hidden or destroyed (its takes discarded, none reserved until reopened).
  void close_owner(const std::string& label);
  void reopen_owner(const std::string& label) override;
  // The voice routing's cancel shortcut: cancel without checking the two texts.
  void cancel_for_owner(const std::string& label, const std::string& request_id) override;
  bool has_active_take() const;
  bool running() const override { return has_active_take(); }
  // Application exit: every take dropped, nothing reserved ever again.
  void stop();
  void note_diagnostics(const std::string& label, const std::string& request_id, std::string text) override;
  std::optional<std::string> take_diagnostics(const std::string& label, const std::string& request_id) override;

 private:
  struct Record;
  std::shared_ptr<Record> record_;  // shared with the meter threads
};

// ---- commands ---------------------------------------------------------------------------
using Answer = std::expected<core::json::Value, std::string>;

Answer start_recording(const window_shell::AppHandle& app, const std::string& window, const std::string& request_id);
Answer stop_recording(const window_shell::AppHandle& app, const std::string& window, const std::string& request_id);
std::expected<double, std::string> recording_level(RecordingState& state, const std::string& window,
                                                   const std::string& request_id);
std::expected<void, std::string> cancel_recording(RecordingState& state, const std::string& window,
                                                  const std::string& request_id);
// {"native": bool, "permission": "granted" | "denied" | "undetermined" | "unavailable"}.
core::json::Value get_audio_input_status(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::recording
