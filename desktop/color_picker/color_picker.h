// The colour picker: one pick from its start to its end. A pick freezes the display
// under the pointer, shows it in the picker window (one kept panel "color-picker",
// prepared at launch and reused, or one "color-picker-<uuid>" window per pick where the
// platform does not reuse it), and ends with a clicked pixel stored as a Color item and
// shown as a colour card, or with Escape, a lost focus or a page that never drew.
//
// Every session has a generation (the first pick has 1); every exchange with the page
// names it, so a late message of an earlier pick in the reused panel changes nothing.
//
//   page → back end                 back end → page ("color-picker" only)
//   get_color_picker                "color-picker-open"   the new generation, once staged
//   get_color_picker_pixels         "color-picker-closed" the ended generation
//   picker_ready (first: presented)
//   finish_color_picker / cancel_color_picker
//
// A page that has not reported ready 5 s after a pick began is closed, and the kept panel
// destroyed so that the next pick builds a fresh one.
//
// Threading: the session mutex is held only to read or replace the session; platform
// calls, window requests and events happen after it is released. `open` and `finishing`
// are atomic flags taken by one exchange each.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/platform/types.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/color_picks.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::color_picker {

// The frozen display: RGBA rows from the top, no padding; both sides above 0.
struct PickerImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;                    // width × height × 4, unless `shared` holds them
  std::shared_ptr<const records::RgbaImage> shared;  // the capture's own pixels, not copied
  std::span<const std::uint8_t> bytes() const {
    return shared ? std::span<const std::uint8_t>(shared->pixels) : std::span<const std::uint8_t>(rgba);
  }
};

struct PickerSession {
  std::string label;              // the picker window
  records::SourceContext source;  // what was on the display
  std::string captured_at;        // RFC 3339, UTC, milliseconds
  std::chrono::steady_clock::time_point opened_at;
  std::optional<std::chrono::steady_clock::time_point> ready_at;  // the first picker_ready
  std::shared_ptr<const PickerImage> image;                       // never changed after capture
  std::uint64_t generation = 0;
  core::geometry::Rect display_frame;                      // the captured display, in points
  std::optional<platform::ActivationSnapshot> activation;  // the application to bring back
  bool kept = false;                                       // the window is the reused panel
  bool refocused = false;                                  // re-presented once after a focus loss
};

// Also the colour mode of the capture dispatcher (ports::ColorPicks: begin below).
struct ColorPickerState : ports::RunningCapture<ports::CaptureKind::color_picker>, ports::ColorPicks {
  using provides = window_shell::Offers<ports::RunningCapture<ports::CaptureKind::color_picker>, ports::ColorPicks>;
  bool running() const override { return open.load(); }  // a pick is starting or running
  std::expected<void, std::string> begin(const window_shell::AppHandle& app) override;

  std::atomic<std::uint64_t> last_generation{0};
  std::mutex mutex;                             // guards session
  std::optional<PickerSession> session;         // the running pick
  std::atomic<bool> open{false};                // a pick is starting or running; captures wait
  std::atomic<bool> finishing{false};           // a finish_color_picker runs
  std::chrono::milliseconds ready_limit{5000};  // how long the page may take to draw
};

inline constexpr std::string_view kKeptLabel = "color-picker";
inline constexpr std::string_view kAlreadyOpen = "A color picker is already open. Pick a color or press Escape first.";

bool is_picker_window(std::string_view label);

struct Sample {
  std::string hex;  // "#RRGGBB", upper case
  std::uint8_t r = 0, g = 0, b = 0;
};
// The pixel's colour (alpha ignored), or "The selected pixel is outside the screenshot."
std::expected<Sample, std::string> sample(const PickerImage& image, std::uint32_t x, std::uint32_t y);
// The pixel's rectangle in screen points.
core::geometry::Rect pixel_rect(const core::geometry::Rect& frame, std::uint32_t width, std::uint32_t height,
                                std::uint32_t x, std::uint32_t y);

// Starts a pick (the capture dispatcher's colour mode).
std::expected<void, std::string> begin(const window_shell::AppHandle& app);
// Builds the kept panel ahead of the first pick; a failure is one stderr line.
void prewarm(const window_shell::AppHandle& app);
// Ends the session of `label` (of that generation, when given).
void end(const window_shell::AppHandle& app, const std::string& label, std::optional<std::uint64_t> generation);
// Window events of picker windows; true when the window was one.
bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event);

// ---- commands -------------------------------------------------------------------------
std::expected<core::json::Value, std::string> get_color_picker(const window_shell::AppHandle& app,
                                                               const std::string& window);
std::expected<dispatch::Bytes, std::string> get_color_picker_pixels(const window_shell::AppHandle& app,
                                                                    const std::string& window,
                                                                    std::uint64_t generation);
std::expected<void, std::string> picker_ready(const window_shell::AppHandle& app, const std::string& window,
                                              std::optional<std::uint64_t> generation);
std::expected<void, std::string> cancel_color_picker(const window_shell::AppHandle& app, const std::string& window,
                                                     std::optional<std::uint64_t> generation);
std::expected<void, std::string> finish_color_picker(const window_shell::AppHandle& app, const std::string& window,
                                                     std::optional<std::uint64_t> generation, std::uint32_t x,
                                                     std::uint32_t y);

}  // namespace quorbit::desktop::color_picker
