// Scrolling capture: one session turns a region of a scrollable window into one tall
// image. The user selects the region; a small bar window ("scroll-capture") opens beside
// it and the rest of the display is dimmed; the session then scrolls the window itself
// (automatic) or lets the user scroll (manual), captures frame after frame of the region,
// stitches them (core/scroll_capture/stitcher.h), decides when the end is reached
// (core/scroll_capture/pace.h) and hands the stitched PNG to the capture dispatcher.
//
// The bar's record, sent as "scroll-capture-update" to the bar only, keys in this order:
//
//   | key            | type   | meaning                                                |
//   |----------------|--------|--------------------------------------------------------|
//   | phase          | string | ready, capturing, paused, waiting, recovering,         |
//   |                |        | finishing                                              |
//   | mode           | string | automatic or manual                                    |
//   | width, height  | u32    | the stitched image's size in pixels                    |
//   | frames         | u32    | frames stitched (0 until the first live frame)         |
//   | previewDataUrl | string | a PNG data URL of a small preview, or ""               |
//   | message        | string | the sentence shown                                     |
//   | canAuto        | bool   | automatic scrolling is possible (asked at every publish)|
//   | needsHelp      | bool   | the capture stopped and needs the user                 |
//
// Requests (the user's latest wish): 0 none, 1 automatic, 2 manual, 3 pause, 4 finish;
// finish is final for the session.
//
// The session's diagnostics go to scroll-capture.log in the log folder
// ($XDG_STATE_HOME/quorbit): one line per event, "<RFC 3339 UTC time with ms> <text>",
// created with mode 0600 (it names windows and processes), moved to
// scroll-capture.previous.log once it passes 1,000,000 bytes. Write failures are ignored.
//
// Threading: the loop runs on one blocking-pool thread; the commands on the main thread;
// the Escape grab and the window events on the main thread. They share only
// `ScrollCaptureState`: the request and the flags are atomics, the snapshot is under its
// mutex, taken only to copy or replace it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/scroll_capture/stitcher.h"
#include "core/time/time.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/scrolling_captures.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::scroll_capture {

inline constexpr std::string_view bar_label = "scroll-capture";
inline constexpr std::string_view update_event = "scroll-capture-update";
inline constexpr std::string_view wrong_window_sentence = "This command belongs to the scrolling capture window.";
inline constexpr std::string_view finished_sentence = "The scrolling capture has finished.";
inline constexpr std::string_view voice_take_sentence =
    "Finish the editor voice recording before starting scrolling capture.";
inline constexpr std::string_view needs_permission_sentence = "Enable Accessibility permission or choose Manual.";

enum class Request : std::uint8_t { none = 0, automatic = 1, manual = 2, pause = 3, finish = 4 };

// What the bar shows.
struct Snapshot {
  std::string phase = "ready";
  std::string mode = "automatic";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frames = 0;
  std::string preview_data_url;
  std::string message;
  bool can_auto = false;
  bool needs_help = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
void to_json(core::json::Value& out, const Snapshot& snapshot);

// The argument of control_scroll_capture.
enum class Control : std::uint8_t { automatic, manual, pause, finish };
core::json::Result<void> decode(const core::json::Value& v, Control& out);

// The managed state, one per process.
// Also the scrolling mode of the capture dispatcher (ports::ScrollingCaptures:
// scroll_capture::capture_scrolling).
struct ScrollCaptureState : ports::RunningCapture<ports::CaptureKind::scrolling>, ports::ScrollingCaptures {
  using provides = window_shell::Offers<ports::RunningCapture<ports::CaptureKind::scrolling>, ports::ScrollingCaptures>;
  // `clock` paces the session: its waits, its dwell and its two time limits. Tests pass
  // one that skips time.
  explicit ScrollCaptureState(core::Clock& clock = core::system_clock()) : clock(clock) {}

  core::Clock& clock;  // set once; read by the session's thread
  std::mutex snapshot_mutex;
  std::optional<Snapshot> snapshot;            // under snapshot_mutex; none outside a session
  std::atomic<bool> active{false};             // a session exists
  std::atomic<bool> escape_registered{false};  // this session holds the Escape grab
  std::atomic<std::uint8_t> request{0};        // a Request

  Request current_request() const { return static_cast<Request>(request.load(std::memory_order_acquire)); }
  bool running() const override { return active.load(std::memory_order_acquire); }  // a session exists
  std::expected<void, std::string> capture_scrolling(const window_shell::AppHandle& app) override;
};

// A finished session's picture.
struct CaptureOutcome {
  std::string png;
  std::shared_ptr<const records::RgbaImage> image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> partial_note;  // why the page was not captured to the end
};

// Ends the session when it goes: releases Escape, closes the bar, clears the snapshot and
// the active flag.
class SessionGuard {
 public:
  explicit SessionGuard(window_shell::AppHandle app) : app_(std::move(app)) {}
  ~SessionGuard();
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

 private:
  window_shell::AppHandle app_;
};

// ---- for other features -------------------------------------------------------------

bool is_active(const window_shell::AppHandle& app);
// Stores finish; a shown snapshot turns to "finishing" with "Finishing the captured
// portion…". From Escape, the bar's Finish, the bar's close and the application's exit.
void request_finish(const window_shell::AppHandle& app);
// "Partial scrolling capture. {} The page was not captured to the end.", or "" without a note.
std::string partial_note(const std::optional<std::string>& note);
// The whole session: refuses while one runs, sets the active flag, runs `run` on the
// blocking pool with an activity lease, and ends the session whatever happens.
std::expected<CaptureOutcome, platform::PlatformError> begin(const window_shell::AppHandle& app);
// The session's body (start, loop, finish); blocking-pool thread.
std::expected<CaptureOutcome, platform::PlatformError> run(const window_shell::AppHandle& app);

// ---- the bar's commands (main thread) -----------------------------------------------

std::expected<Snapshot, std::string> get_scroll_capture(const window_shell::AppHandle& app, const std::string& window);
std::expected<void, std::string> control_scroll_capture(const window_shell::AppHandle& app, const std::string& window,
                                                        Control control);
std::expected<void, std::string> resize_scroll_capture(const window_shell::AppHandle& app, const std::string& window,
                                                       std::uint32_t height);

// ---- pieces of the session, exposed for tests -------------------------------------------

// Stores the copy with a fresh canAuto and sends it to the bar.
void publish(const window_shell::AppHandle& app, Snapshot snapshot);
// The sentence for a failed step or frame; `started`: frames were stitched.
std::string attention_message(const platform::PlatformError& error, bool started);
// A PNG data URL of the canvas scaled to fit 280 × 1,400; "" on failure.
std::string preview(const core::scroll_capture::Stitcher& stitcher);
// The canvas scaled to fit 280 × 1,400 (a box filter: the mean of the covered pixels,
// sampled at most 4 × 4 times per output pixel).
records::RgbaImage preview_image(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);
// Appends one line to scroll-capture.log in `folder`.
void write_diagnostic(const std::filesystem::path& folder, std::string_view text);

// The bar height the page asks for, kept to 48..620.
std::uint32_t bar_height(std::uint32_t asked);

}  // namespace quorbit::desktop::scroll_capture
