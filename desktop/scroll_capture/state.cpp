// The scrolling capture's shared state, its record, the bar's commands and the small
// pieces of the session. See scroll_capture.h.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/ids/ids.h"
#include "core/time/time.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/scrolling.h"
#include "desktop/platform/shell.h"
#include "desktop/scroll_capture/bar.h"
#include "desktop/scroll_capture/scroll_capture.h"

namespace quorbit::desktop::scroll_capture {

namespace {

constexpr std::array<std::string_view, 4> control_names{"automatic", "manual", "pause", "finish"};
constexpr std::uint32_t preview_width = 280;
constexpr std::uint32_t preview_height = 1400;
// Above this size the log is renamed to the "previous" file, replacing an older one, so at most
// two files are kept.
constexpr std::uintmax_t log_rotate_bytes = 1'000'000;

std::shared_ptr<ScrollCaptureState> state_of(const window_shell::AppHandle& app) {
  return app.try_state<ScrollCaptureState>();
}

// The shared check of the bar's commands: the call has to come from the bar's window and a session
// has to be active. A bar that outlives its session gets the "finished" sentence.
std::expected<std::shared_ptr<ScrollCaptureState>, std::string> bar_state(const window_shell::AppHandle& app,
                                                                          const std::string& window) {
  if (window != bar_label) return std::unexpected(std::string(wrong_window_sentence));
  auto state = state_of(app);
  if (!state || !state->active.load(std::memory_order_acquire)) return std::unexpected(std::string(finished_sentence));
  return state;
}

}  // namespace

void to_json(core::json::Value& out, const Snapshot& s) {
  out = core::json::Value::object();
  out["phase"] = s.phase;
  out["mode"] = s.mode;
  out["width"] = s.width;
  out["height"] = s.height;
  out["frames"] = s.frames;
  out["previewDataUrl"] = s.preview_data_url;
  out["message"] = s.message;
  out["canAuto"] = s.can_auto;
  out["needsHelp"] = s.needs_help;
}

core::json::Result<void> decode(const core::json::Value& v, Control& out) {
  return core::json::decode_enum(v, out, control_names);
}

SessionGuard::~SessionGuard() {
  auto state = state_of(app_);
  if (!state) return;
  // The exchange makes sure the key is released once, and only if it was grabbed.
  if (state->escape_registered.exchange(false)) bar::release_escape(app_);
  bar::close(app_);
  {
    std::lock_guard lock(state->snapshot_mutex);
    state->snapshot.reset();
  }
  // Cleared last: begin() admits a new session as soon as this is false, and that session's bar
  // and snapshot must not be removed by this cleanup.
  state->active.store(false, std::memory_order_release);
}

bool is_active(const window_shell::AppHandle& app) {
  auto state = state_of(app);
  return state && state->active.load(std::memory_order_acquire);
}

void request_finish(const window_shell::AppHandle& app) {
  auto state = state_of(app);
  if (!state) return;
  // Stored before the snapshot is looked at, so the session ends even when there is nothing to
  // show yet.
  state->request.store(static_cast<std::uint8_t>(Request::finish), std::memory_order_release);
  std::optional<Snapshot> shown;
  {
    std::lock_guard lock(state->snapshot_mutex);
    // Copied under the lock and published after it is released, because publish() locks
    // snapshot_mutex itself.
    shown = state->snapshot;
  }
  if (!shown) return;
  shown->phase = "finishing";
  shown->message = "Finishing the captured portion…";
  publish(app, std::move(*shown));
}

// With the time limit as its note this gives "Partial scrolling capture. The scrolling capture
// reached its time limit. The page was not captured to the end." No note gives an empty text.
std::string partial_note(const std::optional<std::string>& note) {
  if (!note) return "";
  return fmt::format("Partial scrolling capture. {} The page was not captured to the end.", *note);
}

// Stores the snapshot for get_scroll_capture() and sends the same content to the bar. can_auto is
// filled in here on every call, so callers need not set it, and the lock is released before the
// event is sent.
void publish(const window_shell::AppHandle& app, Snapshot snapshot) {
  auto state = state_of(app);
  if (!state) return;
  if (auto shell = app.try_state<platform::Shell>())
    snapshot.can_auto = shell->scrolling->scrolling_automatic_available();
  {
    std::lock_guard lock(state->snapshot_mutex);
    state->snapshot = snapshot;
  }
  core::json::Value payload;
  to_json(payload, snapshot);
  window_shell::AppHandle sink = app;  // a handle is a value; emitting needs a mutable one
  sink.emit_to(bar_label, update_event, payload);
}

std::string attention_message(const platform::PlatformError& error, bool started) {
  if (error.kind() != platform::PlatformError::Kind::scroll_obstructed) return error.display();
  if (started)
    return fmt::format(
        "{} Capture is paused and your captured portion is kept. Review any permission request or move the covering "
        "window, then choose Retry.",
        error.display());
  return fmt::format(
      "{} Capture hasn\u2019t started. Review any permission request or move the covering window, then choose Retry.",
      error.display());
}

// Width and height must not be zero, as both are divisors; preview() checks this before calling.
// rgba has to hold width × height × 4 bytes.
records::RgbaImage preview_image(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
  // The tighter of the two limits decides, and 1.0 keeps small pictures from being enlarged. A
  // canvas of 800 × 11,200 gives 0.35 and 0.125, so the preview is 100 × 1,400.
  const double scale = std::min({double(preview_width) / width, double(preview_height) / height, 1.0});
  // A narrow, very tall canvas could scale to a width below 1, so at least one column is kept; the
  // next line does the same for rows.
  const auto out_w = static_cast<std::uint32_t>(std::max(scale * width, 1.0));
  const auto out_h = static_cast<std::uint32_t>(std::max(scale * height, 1.0));
  records::RgbaImage out{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h * 4)};
  // Each output pixel averages a grid of at most 4 × 4 samples spread over the source
  // pixels it covers: a full box filter over a 40,000-row canvas would read every byte of
  // it three times a second.
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    // The source rows covered by this output row, y1 excluded. With 2,000 rows scaled to 500,
    // output row 1 covers rows 4 to 7. The range holds at least one row, so the sample count
    // cannot be zero.
    const std::uint64_t y0 = std::uint64_t{oy} * height / out_h,
                        y1 = std::max<std::uint64_t>(y0 + 1, std::uint64_t{oy + 1} * height / out_h);
    const std::uint64_t ny = std::min<std::uint64_t>(4, y1 - y0);
    for (std::uint32_t ox = 0; ox < out_w; ++ox) {
      const std::uint64_t x0 = std::uint64_t{ox} * width / out_w,
                          x1 = std::max<std::uint64_t>(x0 + 1, std::uint64_t{ox + 1} * width / out_w);
      const std::uint64_t nx = std::min<std::uint64_t>(4, x1 - x0);
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (std::uint64_t j = 0; j < ny; ++j) {
        // Takes the middle of each of ny equal parts: for rows 0 to 7 and four samples these are
        // rows 1, 3, 5 and 7.
        const std::uint64_t y = y0 + (y1 - y0) * (2 * j + 1) / (2 * ny);
        for (std::uint64_t i = 0; i < nx; ++i) {
          const std::uint64_t x = x0 + (x1 - x0) * (2 * i + 1) / (2 * nx);
          const std::uint8_t* p = &rgba[(y * width + x) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      std::uint8_t* q = &out.pixels[(std::size_t{oy} * out_w + ox) * 4];
      const auto n = static_cast<std::uint32_t>(nx * ny);
      // Adding half the count rounds to the nearest value: a sum of 40 over 16 samples gives 3,
      // where plain division gives 2. The largest sum, 16 × 255, still gives 255.
      for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// An empty canvas or a failed encoding gives an empty text, so a missing preview does not stop the
// capture.
std::string preview(const core::scroll_capture::Stitcher& stitcher) {
  if (stitcher.width() == 0 || stitcher.total_height() == 0) return "";
  auto png = platform::encode_capture_png(preview_image(stitcher.canvas(), stitcher.width(), stitcher.total_height()));
  if (!png) return "";
  return "data:image/png;base64," + core::base64_encode(*png);
}

void write_diagnostic(const std::filesystem::path& folder, std::string_view text) {
  // One lock for the whole process, so two threads cannot rotate the file at once or write between
  // each other's check and append. Failures are dropped silently, as logging must not disturb a
  // capture.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!core::files::create_private_folders(folder)) return;
  std::error_code ec;
  const auto path = folder / "scroll-capture.log";
  // A log that does not exist yet sets ec, which skips the rotation.
  if (auto size = std::filesystem::file_size(path, ec); !ec && size > log_rotate_bytes)
    std::filesystem::rename(path, folder / "scroll-capture.previous.log", ec);
  // O_NOFOLLOW refuses a symbolic link in place of the log, and a newly created file is accessible
  // to its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const std::string line = fmt::format("{} {}\n", core::format_rfc3339(std::chrono::system_clock::now()), text);
  (void)core::files::write_all(fd, line);
  ::close(fd);
}

// Keeps the height the bar asks for within 48 to 620: 30 becomes 48 and 900 becomes 620.
std::uint32_t bar_height(std::uint32_t asked) { return std::clamp<std::uint32_t>(asked, 48, 620); }

// ---- commands ---------------------------------------------------------------------------

std::expected<Snapshot, std::string> get_scroll_capture(const window_shell::AppHandle& app, const std::string& window) {
  auto state = bar_state(app, window);
  if (!state) return std::unexpected(state.error());
  // Asked before the lock is taken, so the mutex is not held during a call into the platform.
  const bool can_auto = app.state<platform::Shell>().scrolling->scrolling_automatic_available();
  std::lock_guard lock((*state)->snapshot_mutex);
  // A session can be active before run() has published its first snapshot; the bar gets the same
  // answer as after the end.
  if (!(*state)->snapshot) return std::unexpected(std::string(finished_sentence));
  (*state)->snapshot->can_auto = can_auto;
  return *(*state)->snapshot;
}

std::expected<void, std::string> control_scroll_capture(const window_shell::AppHandle& app, const std::string& window,
                                                        Control control) {
  auto state = bar_state(app, window);
  if (!state) return std::unexpected(state.error());
  if (control == Control::automatic && !app.state<platform::Shell>().scrolling->scrolling_automatic_available())
    return std::unexpected(std::string(needs_permission_sentence));
  // Request keeps 0 for "no choice yet", the value begin() stores, so its values lie one above
  // those of Control.
  const auto wanted = static_cast<std::uint8_t>(static_cast<std::uint8_t>(control) + 1);
  auto& request = (*state)->request;
  // A failed exchange loads the current value into seen, so the loop tests for finish again before
  // each new try.
  std::uint8_t seen = request.load(std::memory_order_acquire);
  // A finish stays: nothing replaces it until the next session.
  while (seen != static_cast<std::uint8_t>(Request::finish) &&
         !request.compare_exchange_weak(seen, wanted, std::memory_order_acq_rel)) {
  }
  // The request is already stored at this point; the call is needed for the "Finishing" message it
  // publishes.
  if (control == Control::finish) request_finish(app);
  return {};
}

std::expected<void, std::string> resize_scroll_capture(const window_shell::AppHandle& app, const std::string& window,
                                                       std::uint32_t height) {
  // Only the window is checked, not whether a session is active, so the bar can be resized
  // regardless of the session's state.
  if (window != bar_label) return std::unexpected(std::string(wrong_window_sentence));
  return bar::resize(app, bar_height(height));
}

}  // namespace quorbit::desktop::scroll_capture
