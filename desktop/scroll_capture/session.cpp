// The scrolling capture's session: its start, the loop that scrolls, captures and
// stitches, the end detection, and the finish. See scroll_capture.h.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/scroll_capture/pace.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/region_picker.h"
#include "desktop/platform/scroll_shade.h"
#include "desktop/platform/scrolling.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/scroll_capture/bar.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::scroll_capture {

namespace {

using namespace std::chrono_literals;
using core::scroll_capture::Change;
using core::scroll_capture::EndProbe;
using core::scroll_capture::Frame;
using core::scroll_capture::Pace;
using core::scroll_capture::Progress;
using core::scroll_capture::Stitcher;
using platform::PlatformError;
using Time = core::SteadyTime;
using Duration = std::chrono::steady_clock::duration;
using Outcome = std::expected<CaptureOutcome, PlatformError>;

// The longest single sleep in wait() and in run(), so a finish request or a quitting event loop is
// noticed within about 30 ms, however long the whole pause is.
constexpr auto slice = 30ms;
constexpr auto dwell = 600ms;
constexpr auto least_dwell = 60ms;
// This limit counts from the session's start and includes paused time, while capturing_limit
// counts only the time spent in capturing iterations. A session that captures without a pause ends
// at 240 s; one that captured for 100 s ends once its pauses add up to 500 s.
constexpr auto session_limit = 600s;
constexpr auto capturing_limit = 240s;
constexpr auto retry_pause = 500ms;
// 61 attempts have 60 pauses between them, so an area that stays covered gets about 30 s, plus the
// time the attempts take, before the error is returned.
constexpr int retry_attempts = 61;
// Recovery steps allowed after the last new row. Every forward step gives Pace two
// recoveries again, so a page whose overlaps never match (rows that look alike) would
// otherwise swing back and forth for ever without growing: after three such pairs no
// recovery is tried, and the frames' uncertainty pauses the capture after its 3 s with
// "Could not find enough matching page content…", some 15 s after the last new row at
// the dwell's pace. A new row, or the user's next choice, gives the six back.
constexpr int recoveries_without_new_rows = 6;

const char* const ready_message =
    "Keep fixed headers and scrollbars outside the selection. Start here at the top of the content you want.";
const char* const manual_only_message =
    "Automatic scrolling needs Accessibility permission. Choose Manual, then scroll slowly inside your selection.";
const char* const bottom_message = "Reached the bottom. Preparing your preview.";
const char* const inconsistent_message =
    "The page stopped responding consistently. Retry, switch to Manual, or finish to keep this portion.";
const char* const no_new_content_message =
    "No new content detected; the bottom is not confirmed. Retry, switch to Manual, or finish to keep this portion.";

// Takes the first PRETTY_NAME line and turns its spaces into underscores, because the start entry
// of the log separates its fields with spaces: "Some Linux" becomes Some_Linux. A missing file or
// a missing line gives "Linux".
std::string os_name() {
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    // The size check keeps a value that is a single quote character from reaching substr with a
    // length below zero. The last character is dropped along with the opening quote, without being
    // compared to it.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    for (auto& ch : value)
      if (ch == ' ') ch = '_';
    return value;
  }
  return "Linux";
}

std::string wm_class_of(std::int32_t pid) {
  // The target's application: its executable's name stands in when the window's class
  // cannot be asked here (the class is the platform's to read).
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  // A process that has already gone leaves no file to read, so the log says "unknown" instead of
  // the capture failing over a diagnostic detail.
  if (!std::getline(comm, name) || name.empty()) return "unknown";
  return name;
}

std::string rect_text(const core::geometry::Rect& r) { return fmt::format("{}x{}@{},{}", r.width, r.height, r.x, r.y); }

std::string change_name(const Change& c) {
  switch (c.kind) {
    case Change::Kind::Unchanged:
      return "Unchanged";
    case Change::Kind::DynamicStationary:
      return "DynamicStationary";
    case Change::Kind::Revisited:
      return "Revisited";
    case Change::Kind::Appended:
      return fmt::format("Appended({})", c.rows);
    case Change::Kind::Uncertain:
      return "Uncertain";
    case Change::Kind::Limit:
      return "Limit";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point here when a kind is added.
  return "?";
}

std::string progress_name(Progress p) {
  switch (p) {
    case Progress::Pending:
      return "Pending";
    case Progress::Confirmed:
      return "Confirmed";
    case Progress::Growing:
      return "Growing";
    case Progress::Failed:
      return "Failed";
  }
  return "?";
}

// Writes the three-way answer as an optional boolean: "None" means the platform could not tell,
// which stationary() treats differently from a plain no.
std::string end_name(platform::ScrollEnd e) {
  switch (e) {
    case platform::ScrollEnd::at_end:
      return "Some(true)";
    case platform::ScrollEnd::not_at_end:
      return "Some(false)";
    case platform::ScrollEnd::unknown:
      return "None";
  }
  return "None";
}

// Takes the image by value and moves its pixels on, so a caller that still needs the picture has
// to pass a copy.
Frame frame_of(records::RgbaImage image) { return Frame{image.width, image.height, std::move(image.pixels)}; }

long long ms(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The user's latest wish; finish once the event loop is ending, since nothing can show
// the bar or answer it any more and the session would otherwise wait out its limits.
Request wish(const window_shell::AppHandle& app, const ScrollCaptureState& state) {
  if (app.loop().quit_requested() || app.loop().ended()) return Request::finish;
  return state.current_request();
}

// One session's loop and its counters; lives on the loop's thread only.
class Loop {
 public:
  // clock_ refers into the object held by state_, so state_ has to stay declared before it and
  // keep its share of that object for as long as the loop lives. Without a log folder log_folder_
  // stays empty and log() does nothing.
  Loop(window_shell::AppHandle app, std::shared_ptr<platform::Scrolling> scrolling,
       std::shared_ptr<ScrollCaptureState> state, platform::ScrollingTarget target, Stitcher stitcher,
       Snapshot snapshot)
      : app_(std::move(app)),
        scrolling_(std::move(scrolling)),
        state_(std::move(state)),
        clock_(state_->clock),
        target_(target),
        stitcher_(std::move(stitcher)),
        snapshot_(std::move(snapshot)),
        pace_(Pace::for_selection(target.area.height)) {
    if (auto folder = window_shell::paths::log_dir()) log_folder_ = *folder;
  }

  void log(std::string_view text) {
    if (log_folder_) write_diagnostic(*log_folder_, text);
  }

  Outcome run() {
    started_ = last_progress_ = clock_.steady();
    log(
        fmt::format("start {}x{} os={} target_app={} target_pid={} target_window={} selection={} window={} "
                    "limit_pixels=120000000 limit_height=40000 content_dwell_ms=600",
                    stitcher_.width(), stitcher_.total_height(), os_name(), wm_class_of(target_.pid), target_.pid,
                    target_.window, rect_text(target_.area), rect_text(target_.bounds)));
    // The request can already be finish here, for example when run() could not create or place the
    // bar. Nothing live has been captured then, so finish() answers with cancelled.
    if (request() != Request::finish) iterate();
    return finish();
  }

 private:
  Request request() const { return wish(app_, *state_); }

  void show() { publish(app_, snapshot_); }

  // Read again for every frame, so a change of the setting takes effect during a session. Missing
  // or unreadable settings count as "hide".
  bool hide_own() {
    auto settings = app_.try_state<core::settings::SettingsState>();
    if (!settings) return true;
    auto snapshot = settings->shared_snapshot();
    return !snapshot || (*snapshot)->hide_windows_during_capture;
  }

  // Sleeps up to `total` in slices; false when a finish request ended it early (or, with
  // `changed`, any other request than `seen`).
  bool wait(Duration total, std::optional<Request> seen = std::nullopt) {
    // The deadline is fixed once, so slices that oversleep do not add up. A wait of 100 ms sleeps
    // 30, 30, 30 and then about 10 ms.
    const auto end = clock_.steady() + total;
    while (clock_.steady() < end) {
      const auto r = request();
      if (r == Request::finish) return false;
      if (seen && r != *seen) return false;
      clock_.sleep_for(std::min<Duration>(slice, end - clock_.steady()));
    }
    return true;
  }

  // The retry rule for an obstructed area: at most 61 attempts, 500 ms apart, while
  // `still_wanted` holds. An abandoned operation answers success without effect.
  template <class T>
  std::expected<std::optional<T>, PlatformError> retried(const std::function<platform::Result<T>()>& op,
                                                         const std::function<bool()>& still_wanted) {
    // Filled at the first obstruction only, so later attempts cannot overwrite the phase and
    // message to go back to with the "waiting" text.
    std::optional<std::pair<std::string, std::string>> before;  // phase and message
    std::string shown;
    for (int attempt = 1;; ++attempt) {
      auto done = op();
      if (done) {
        if (before && still_wanted()) {
          snapshot_.phase = before->first;
          snapshot_.message = before->second;
          show();
        }
        return std::optional<T>(std::move(*done));
      }
      // Any error other than an obstruction is returned at once, and so is the obstruction of the
      // last attempt. An abandoned operation returns an empty optional instead, so callers can
      // tell "no longer wanted" from "failed".
      if (done.error().kind() != PlatformError::Kind::scroll_obstructed || attempt == retry_attempts)
        return std::unexpected(done.error());
      if (!still_wanted()) return std::optional<T>();
      if (!before) before.emplace(snapshot_.phase, snapshot_.message);
      auto message = fmt::format(
          "{} Review any permission request, or move the covering window. Capture will continue automatically when "
          "the area is clear.",
          done.error().display());
      // The same obstruction is met every 500 ms, so the snapshot is published again only when the
      // wording changes.
      if (message != shown) {
        shown = message;
        snapshot_.phase = "waiting";
        snapshot_.message = message;
        snapshot_.needs_help = false;
        show();
      }
      // This wait is cut short by a finish request alone. Any other new choice is noticed by
      // still_wanted() after the pause, up to 500 ms later.
      if (!wait(retry_pause) || !still_wanted()) return std::optional<T>();
    }
  }

  // One scroll step with the retry rule; true when it was sent.
  std::expected<bool, PlatformError> scroll(double distance) {
    // The step is wanted only while the request is automatic: pausing or switching to manual while
    // the area is covered drops it, and the page does not jump once the area clears.
    auto sent = retried<bool>(
        [&]() -> platform::Result<bool> {
          auto r = scrolling_->scrolling_step(target_, distance);
          if (!r) return std::unexpected(r.error());
          return true;
        },
        [&] { return request() == Request::automatic; });
    if (!sent) return std::unexpected(sent.error());
    return sent->has_value();
  }

  // Gives each new choice of the user a fresh start while pace_ and the stitched canvas stay as
  // they are. With step_allowed_ false, the first iteration after a change captures a frame before
  // anything is scrolled.
  void reset_counters() {
    probe_.reset();
    uncertain_since_.reset();
    frames_without_movement_ = 0;
    moved_ = grew_ = recovering_ = probe_used_ = false;
    still_streak_ = stationary_attempts_ = 0;
    recoveries_since_new_rows_ = 0;
    step_allowed_ = false;
    stepped_since_change_ = false;
    last_step_was_probe_back_ = false;
  }

  // Pauses only if the request is still the one the caller acted on. If the user pressed finish in
  // the meantime, the exchange fails and finish stands. needs_help makes on_request_changed() keep
  // this message instead of the general pause text. Callers publish with show() themselves.
  void pause_with(std::string message, Request seen) {
    snapshot_.needs_help = true;
    snapshot_.message = std::move(message);
    std::uint8_t expected = static_cast<std::uint8_t>(seen);
    state_->request.compare_exchange_strong(expected, static_cast<std::uint8_t>(Request::pause));
  }

  void refresh_preview(bool force) {
    const auto now = clock_.steady();
    // Each preview scales and encodes the whole canvas, so unforced ones are at least 300 ms
    // apart. A skipped call publishes nothing, and a phase or message set just before it reaches
    // the bar with a later publication.
    if (!force && last_preview_ && now - *last_preview_ < 300ms) return;
    last_preview_ = now;
    snapshot_.width = stitcher_.width();
    snapshot_.height = stitcher_.total_height();
    snapshot_.frames = stitcher_.frames();
    snapshot_.preview_data_url = preview(stitcher_);
    show();
  }

  void on_request_changed(Request r) {
    reset_counters();
    if (r == Request::automatic || r == Request::manual) {
      snapshot_.phase = "capturing";
      snapshot_.needs_help = false;
      snapshot_.mode = r == Request::automatic ? "automatic" : "manual";
      snapshot_.message = r == Request::automatic
                              ? "Scrolling, allowing images to load, and checking each overlap…"
                              : "Scroll down slowly inside your selection. Pause briefly after each small step.";
    } else if (r == Request::pause) {
      snapshot_.phase = "paused";
      // With needs_help set, the pause came from pause_with() and its message says what went
      // wrong, so it is not replaced.
      if (!snapshot_.needs_help)
        snapshot_.message = "Capture paused. Resume when you are ready, or finish to keep this portion.";
    }
    show();
  }

  void iterate() {
    // Starting from none keeps the snapshot that run() published on the bar until the user makes a
    // first choice.
    Request previous = Request::none;
    for (;;) {
      const auto iteration_start = clock_.steady();
      const Request r = request();
      if (r == Request::finish) return;
      // Checked before the request is acted on, so a session left paused runs out as well.
      // Reaching a limit is no error: what has been stitched so far is returned, with partial_
      // saying why it stops there.
      if (clock_.steady() - started_ > session_limit || capturing_ >= capturing_limit) {
        snapshot_.message = "Time limit reached. Preparing the partial capture preview.";
        partial_ = "The scrolling capture reached its time limit.";
        return;
      }
      if (r != previous) {
        previous = r;
        on_request_changed(r);
      }
      // Before the first choice and during a pause the loop only polls. The continue skips the
      // addition to capturing_, which is what keeps idle time out of the capturing limit.
      if (r != Request::automatic && r != Request::manual) {
        wait(100ms);
        continue;
      }
      const bool done = capture_once(r);
      // The whole iteration counts, including the dwell and any time spent waiting for a covered
      // area to clear.
      capturing_ += clock_.steady() - iteration_start;
      if (done) return;
    }
  }

  // One capturing iteration; true when the session is to finish.
  bool capture_once(Request r) {
    const bool automatic = r == Request::automatic;
    const auto iteration_start = clock_.steady();
    // The permission is used up before the step is sent, so a failed or abandoned step is not
    // repeated by itself. A later frame has to show that the page has come to rest before the next
    // step goes out.
    if (automatic && step_allowed_) {
      step_allowed_ = false;
      // While an end probe runs it chooses the distance, and pace_ is not told about those steps,
      // so probing does not affect the normal pacing.
      const double distance = probe_ ? probe_->next_step() : pace_.step;
      auto sent = scroll(distance);
      if (!sent) return fail(sent.error(), r);
      if (*sent) {
        if (!probe_) (void)pace_.forward();
        // Remembered for the frame that follows: it is stitched with append_with_recovery(),
        // because the step was not an ordinary move forward.
        last_step_was_probe_back_ = probe_ && probe_->stage == 0;
        log(fmt::format("scroll points={}", distance));
        note_step();
      }
    }
    // Dwell: let the page settle and its images load.
    const auto since_step = last_step_ ? clock_.steady() - *last_step_ : Duration::zero();
    // The dwell counts from the step, not from here. A step sent 200 ms ago leaves 400 ms to wait;
    // one sent 580 ms ago would leave 20 ms, which least_dwell raises to 60 ms. That floor also
    // spaces the repeated frames taken after a single step.
    const auto pause = last_step_ ? std::max<Duration>(dwell - since_step, least_dwell) : least_dwell;
    // Any change of request ends the dwell and the iteration, so no frame is taken on behalf of a
    // mode the user has left.
    if (!wait(pause, r)) return false;

    const bool hide = hide_own();
    auto frame = retried<records::RgbaImage>([&] { return scrolling_->scrolling_frame(target_, hide); },
                                             [&] { return request() == r; });
    if (!frame) return fail(frame.error(), r);
    if (!frame->has_value()) return false;

    // The stitcher starts out with the picture taken during the selection, which serves the first
    // preview. The first live frame replaces it, and only then may automatic mode scroll, so the
    // canvas begins with the view as it was before the first step. live_ stays true through later
    // pauses, so resuming adds to the same canvas.
    if (!live_) {
      auto fresh = Stitcher::create(frame_of(std::move(**frame)));
      if (!fresh) {
        // Without a first frame there is nothing to keep, so this ends the session with an error
        // instead of pausing it.
        fatal_ = PlatformError::capture(fresh.error());
        return true;
      }
      stitcher_ = std::move(*fresh);
      live_ = true;
      refresh_preview(true);
      log("refreshed initial viewport before scrolling");
      if (automatic) step_allowed_ = true;
      return false;
    }

    const auto stitch_start = clock_.steady();
    // Plain append() is used only for a frame that follows an ordinary automatic step. Manual
    // scrolling, a recovery step, a probe's first stage, or a page the user may have moved before
    // resuming can leave the view somewhere else, and those frames take the recovery variant.
    const bool recovery = recovering_ || !automatic || !stepped_since_change_ || last_step_was_probe_back_;
    const Change change = recovery ? stitcher_.append_with_recovery(frame_of(std::move(**frame)))
                                   : stitcher_.append(frame_of(std::move(**frame)));
    const auto stitched = clock_.steady();
    // capture_ms runs from the start of the iteration and so contains the step and the dwell as
    // well as the grab; pending_ms is the time since the last step or movement.
    log(fmt::format("frame={} capture_ms={} align_ms={} height={} pending_ms={} {}", change_name(change),
                    ms(stitch_start - iteration_start), ms(stitched - stitch_start), stitcher_.total_height(),
                    ms(stitched - last_progress_), stitcher_.stats().describe()));
    return handle(change, r);
  }

  // Movement is judged per step, so those flags start over here. still_streak_ and
  // stationary_attempts_ are left alone on purpose: they count consecutive steps that had no
  // effect.
  void note_step() {
    last_step_ = clock_.steady();
    last_progress_ = *last_step_;
    stepped_since_change_ = true;
    frames_without_movement_ = 0;
    moved_ = grew_ = recovering_ = false;
  }

  // Returns false because an error pauses the session and does not end it: iterate() goes on and
  // finds the pause request. snapshot_.frames is filled in by refresh_preview() and decides
  // whether the message speaks of a portion already captured.
  bool fail(const PlatformError& error, Request seen) {
    log(fmt::format("error: {}", error.display()));
    pause_with(attention_message(error, snapshot_.frames > 0), seen);
    show();
    return false;
  }

  bool handle(const Change& change, Request r) {
    const bool automatic = r == Request::automatic;
    using Kind = Change::Kind;
    // uncertain_since_ marks the start of an unbroken run of uncertain frames, so any other result
    // ends that run.
    if (change.kind != Kind::Uncertain) uncertain_since_.reset();
    switch (change.kind) {
      case Kind::Appended:
      case Kind::Revisited: {
        if (change.kind == Kind::Appended) {
          // New rows prove that the page goes on, so an end probe has nothing left to check. A
          // Revisited frame shows known rows and lets the probe continue.
          probe_.reset();
          recoveries_since_new_rows_ = 0;
        }
        last_progress_ = clock_.steady();
        stationary_attempts_ = still_streak_ = frames_without_movement_ = 0;
        // No step is allowed here. The page may still be moving, so the loop keeps taking frames
        // until stationary() finds it at rest, and the next step is permitted there.
        moved_ = true;
        if (!probe_) grew_ = grew_ || change.kind == Kind::Appended;
        if (probe_) {
          snapshot_.phase = "recovering";
          snapshot_.message = "Checking the end of the page…";
        } else {
          snapshot_.phase = "capturing";
          snapshot_.message = automatic ? "Capturing your page…" : "Scroll down slowly inside your selection.";
        }
        refresh_preview(false);
        return false;
      }
      case Kind::Limit:
        snapshot_.message =
            fmt::format("{} Preparing the partial capture preview.", core::scroll_capture::explanation(change.limit));
        partial_ = core::scroll_capture::explanation(change.limit);
        return true;
      case Kind::Uncertain:
        return uncertain(r);
      case Kind::Unchanged:
        // After a recovery step, a frame identical to the last one shows that the view matches the
        // canvas again and stands still, so the end checks are skipped and scrolling goes on.
        if (recovering_) {
          recovering_ = false;
          snapshot_.phase = "capturing";
          snapshot_.message = automatic ? "Overlap recovered. Continuing with smaller steps…"
                                        : "Overlap recovered. Continue scrolling slowly.";
          refresh_preview(true);
          if (automatic) step_allowed_ = true;
          return false;
        }
        [[fallthrough]];
      case Kind::DynamicStationary:
        // In manual mode a still page only means that the user is not scrolling, so the end is not
        // looked for.
        if (!automatic) return false;
        return stationary(change);
    }
    return false;
  }

  // The end check with a probe running, after a frame that settled.
  bool probe_check(const Change& change) {
    const auto answer = scrolling_->scrolling_at_end(target_);
    const bool at_frontier = stitcher_.at_frontier();
    // Only a definite not_at_end speaks against the end here; unknown counts as possibly at the
    // end, since a probe is started precisely when the platform could not tell.
    const auto verdict = probe_->settled(moved_, at_frontier, grew_, change.kind == Change::Kind::Unchanged,
                                         answer != platform::ScrollEnd::not_at_end);
    log(fmt::format("end probe={} at_frontier={} at_end={}", progress_name(verdict), at_frontier, end_name(answer)));
    switch (verdict) {
      case Progress::Confirmed:
        snapshot_.message = bottom_message;
        return true;
      case Progress::Failed:
        probe_.reset();
        pause_with(inconsistent_message, Request::automatic);
        show();
        return false;
      // The page turned out to be longer. Clearing probe_used_ allows another probe at the next
      // apparent end.
      case Progress::Growing:
        probe_.reset();
        probe_used_ = false;
        step_allowed_ = true;
        return false;
      case Progress::Pending:
        step_allowed_ = true;
        return false;
    }
    return false;
  }

  bool stationary(const Change& change) {
    ++frames_without_movement_;
    const auto since = clock_.steady() - last_progress_;
    // A page that moved has settled once 100 ms pass without further movement. One that has not
    // moved needs two still frames and 400 ms since the step, so a slow reaction is not taken for
    // none. Leaving out capture time, the frame at 600 ms is the first still one and the frame at
    // 660 ms settles it.
    const bool settled = (moved_ && since >= 100ms) || (!moved_ && frames_without_movement_ >= 2 && since >= 400ms);
    if (!settled) return false;
    if (probe_) return probe_check(change);
    if (moved_) {
      if (grew_)
        pace_.succeeded_with_displacement();
      else
        grew_ = false;
      step_allowed_ = true;
      return false;
    }
    if (!stepped_since_change_) {  // nothing was scrolled yet: this frame was the start
      step_allowed_ = true;
      return false;
    }
    // Reached when a step was sent, the page stayed where it was and no probe is running.
    ++stationary_attempts_;
    // Both end tests below need a streak of 2. A page with moving content gives DynamicStationary,
    // which sets the streak back to 0, so such a page ends up in the pause below instead of being
    // declared finished.
    still_streak_ = change.kind == Change::Kind::Unchanged ? still_streak_ + 1 : 0;
    const auto answer = scrolling_->scrolling_at_end(target_);
    log(fmt::format("stationary attempts={} at_end={}", stationary_attempts_, end_name(answer)));
    // One step without effect is not enough even when the platform reports the end: the first
    // gives a streak of 1 and another step, and the second confirms it.
    if (still_streak_ >= 2 && answer == platform::ScrollEnd::at_end) {
      snapshot_.message = bottom_message;
      return true;
    }
    // The platform cannot tell, so the page is tested by scrolling. This needs at least two
    // stitched frames and a view at the canvas's frontier, and it is tried once until a probe
    // finds growth or the request changes.
    if (still_streak_ >= 2 && answer == platform::ScrollEnd::unknown && stitcher_.frames() >= 2 &&
        stitcher_.at_frontier() && !probe_used_) {
      probe_ = EndProbe{pace_.step, 0, 0};
      probe_used_ = true;
      snapshot_.phase = "recovering";
      snapshot_.message = "Checking the end of the page…";
      show();
      step_allowed_ = true;
      return false;
    }
    // Three steps without effect are each followed by a further dwell and another try; the fourth
    // pauses the capture. The result of wait() can be ignored, as iterate() reads the request
    // again before anything is scrolled.
    if (stationary_attempts_ <= 3) {
      snapshot_.phase = "recovering";
      snapshot_.message = "Waiting for the page to respond…";
      show();
      wait(dwell);
      step_allowed_ = true;
      return false;
    }
    pause_with(no_new_content_message, Request::automatic);
    show();
    return false;
  }

  bool uncertain(Request r) {
    const bool automatic = r == Request::automatic;
    const auto now = clock_.steady();
    if (!uncertain_since_) uncertain_since_ = now;
    // The request is read again because the user may have left automatic mode since this iteration
    // began. While a probe runs no recovery is tried, as its own steps decide where the view goes.
    if (!probe_ && automatic && now - *uncertain_since_ >= 500ms && request() == Request::automatic &&
        recoveries_since_new_rows_ < recoveries_without_new_rows) {
      if (auto back = pace_.recover()) {
        auto sent = scroll(*back);
        if (!sent) {
          log(fmt::format("recovery error: {}", sent.error().display()));
          pause_with(attention_message(sent.error(), true), Request::automatic);
          show();
          return false;
        }
        // A step that went out clears uncertain_since_, so the 3 s below start over with the
        // frames that follow it. An abandoned step changes no counters.
        if (*sent) {
          log(fmt::format("recover points={}", *back));
          ++recoveries_since_new_rows_;
          last_step_ = now;
          last_progress_ = clock_.steady();
          snapshot_.phase = "recovering";
          snapshot_.message = "Matching the next section with smaller scroll steps…";
          show();
          recovering_ = true;
          uncertain_since_.reset();
        }
        return false;
      }
    }
    frames_without_movement_ = 0;
    // Applies to manual mode too, and to automatic mode when pace_ has no recovery step to offer
    // or the allowance is used up. probe_ is cleared before the pause, so whether it was running
    // is noted first for the message.
    if (now - *uncertain_since_ > 3s) {
      const bool probing = probe_.has_value();
      probe_.reset();
      pause_with(probing ? "Could not verify the end of the page. Scroll back slightly and resume, or finish to keep "
                           "this portion."
                         : "Could not find enough matching page content. Pause the video or scroll back slightly, "
                           "then resume; or finish this portion.",
                 r);
      show();
    }
    return false;
  }

  Outcome finish() {
    // A session that ended at the bottom or at a limit still holds the user's last choice. Storing
    // finish makes control_scroll_capture() ignore later choices while the picture is encoded.
    state_->request.store(static_cast<std::uint8_t>(Request::finish), std::memory_order_release);
    log(fmt::format("finish: {} ({}x{})", snapshot_.message, stitcher_.width(), stitcher_.total_height()));
    snapshot_.phase = "finishing";
    show();
    if (fatal_) return std::unexpected(*fatal_);
    // The selection's own screenshot is not a result: without a live frame the session counts as
    // cancelled.
    if (!live_) return std::unexpected(PlatformError::cancelled());
    const auto encode_start = clock_.steady();
    // Consumes the stitcher, so its size has to be logged before this line and no preview can be
    // made after it.
    Frame image = std::move(stitcher_).finish();
    auto shared =
        std::make_shared<records::RgbaImage>(records::RgbaImage{image.width, image.height, std::move(image.pixels)});
    auto png = platform::encode_capture_png(*shared);
    log(fmt::format("png_ms={}", ms(clock_.steady() - encode_start)));
    if (!png) return std::unexpected(png.error());
    return CaptureOutcome{std::move(*png), shared, shared->width, shared->height, partial_};
  }

  window_shell::AppHandle app_;
  std::shared_ptr<platform::Scrolling> scrolling_;
  std::shared_ptr<ScrollCaptureState> state_;
  core::Clock& clock_;  // the state's: every wait and limit of the session reads it
  platform::ScrollingTarget target_;
  Stitcher stitcher_;
  Snapshot snapshot_;  // what this loop shows; published as it changes
  Pace pace_;
  std::optional<std::filesystem::path> log_folder_;

  Time started_;
  Duration capturing_{};  // time spent in capturing iterations
  // Why the capture stopped early. Set only when a time or stitching limit was reached, not when
  // the user finishes or the bottom is found.
  std::optional<std::string> partial_;
  std::optional<PlatformError> fatal_;
  bool live_ = false;  // a live frame replaced the selection's screenshot
  std::optional<Time> last_preview_;

  // The pacing rules' counters; reset when the request changes.
  std::optional<EndProbe> probe_;
  std::optional<Time> uncertain_since_;
  std::optional<Time> last_step_;
  // Time of the last step, movement or new rows; the settling times in stationary() are measured
  // from it.
  Time last_progress_;
  int frames_without_movement_ = 0;
  int still_streak_ = 0;
  int stationary_attempts_ = 0;
  int recoveries_since_new_rows_ = 0;  // recovery steps sent since rows were last appended
  bool moved_ = false, grew_ = false, recovering_ = false, probe_used_ = false;
  bool step_allowed_ = false;          // the next automatic iteration scrolls
  bool stepped_since_change_ = false;  // a step went out since the request changed
  bool last_step_was_probe_back_ = false;
};

// Clears the shade on every exit once it was shown.
class ShadeGuard {
 public:
  ShadeGuard(window_shell::AppHandle app, std::shared_ptr<platform::ScrollShade> shade)
      : app_(std::move(app)), shade_(std::move(shade)) {}
  ~ShadeGuard() { shade_->clear_scroll_shade(app_); }
  // A copy would clear the shade a second time, possibly while the session still needs it.
  ShadeGuard(const ShadeGuard&) = delete;
  ShadeGuard& operator=(const ShadeGuard&) = delete;

 private:
  window_shell::AppHandle app_;
  std::shared_ptr<platform::ScrollShade> shade_;
};

}  // namespace

Outcome run(const window_shell::AppHandle& app) {
  const auto& shell = app.state<platform::Shell>();
  auto state = app.try_state<ScrollCaptureState>();
  if (!state) return std::unexpected(PlatformError::capture(std::string(ports::scrolling_unavailable)));
  auto selection = shell.region_picker->capture_region();
  if (!selection) return std::unexpected(selection.error());

  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(PlatformError::capture(std::string(core::settings::kUnavailable)));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(PlatformError::capture(snapshot.error().message));
  {
    // Lets the screen settle for 600 ms after the selection before the target under it is looked
    // up. A finish request in this time cancels the session, as nothing has been captured.
    const auto end = state->clock.steady() + dwell;
    while (state->clock.steady() < end) {
      if (wish(app, *state) == Request::finish) return std::unexpected(PlatformError::cancelled());
      state->clock.sleep_for(slice);
    }
  }
  auto target = shell.scrolling->scrolling_target(*selection, (*snapshot)->hide_windows_during_capture);
  if (!target) return std::unexpected(target.error());

  records::RgbaImage first;
  if (selection->pixels) {
    first = *selection->pixels;
  } else {
    return std::unexpected(PlatformError::capture("The selection's picture could not be read."));
  }
  auto stitcher = Stitcher::create(frame_of(std::move(first)));
  if (!stitcher) return std::unexpected(PlatformError::capture(stitcher.error()));

  Snapshot shown;
  shown.phase = "ready";
  shown.mode = "automatic";
  shown.width = stitcher->width();
  shown.height = stitcher->total_height();
  shown.preview_data_url = preview(*stitcher);
  shown.message = ready_message;
  if (!shell.scrolling->scrolling_automatic_available()) {
    shown.mode = "manual";
    shown.message = manual_only_message;
  }
  // Published before the bar exists, because get_scroll_capture() answers with an error while
  // there is no snapshot.
  publish(app, shown);

  auto escape = bar::grab_escape(app, [app] { request_finish(app); });
  if (escape) {
    // Tells SessionGuard that the key was grabbed and has to be released. A failed grab does not
    // stop the session, since the bar can still finish it.
    state->escape_registered.store(true, std::memory_order_release);
  } else {
    shown.message = fmt::format("Escape is unavailable ({}). Use Finish capture to stop.", escape.error());
    publish(app, shown);
  }

  if (auto made = bar::create(app); !made) {
    std::fprintf(stderr, "Scrolling controller unavailable: %s\n", made.error().c_str());
    // Without a visible bar the user could not steer the session. The loop still runs, but it goes
    // straight to finish().
    state->request.store(static_cast<std::uint8_t>(Request::finish), std::memory_order_release);
  } else if (auto placed = bar::place_and_show(app, target->area); !placed) {
    std::fprintf(stderr, "Scrolling controller unavailable: %s\n", placed.error().c_str());
    state->request.store(static_cast<std::uint8_t>(Request::finish), std::memory_order_release);
  }

  // The guard is filled only after the shade was presented, and it outlives the loop's run, so the
  // shade stays up until the result is ready. A shade that cannot be shown is logged and the
  // capture goes on without it.
  std::optional<ShadeGuard> shade;
  if (auto shaded = shell.scroll_shade->present_scroll_shade(app, target->area); shaded) {
    shade.emplace(app, shell.scroll_shade);
  } else if (auto folder = window_shell::paths::log_dir()) {
    write_diagnostic(*folder, fmt::format("shade unavailable: {}", shaded.error().display()));
  }
  Loop loop(app, shell.scrolling, state, *target, std::move(*stitcher), shown);
  return loop.run();
}

Outcome begin(const window_shell::AppHandle& app) {
  auto state = app.try_state<ScrollCaptureState>();
  if (!state) return std::unexpected(PlatformError::capture(std::string(ports::scrolling_unavailable)));
  // The editor's take holds the microphone and waits for its window; a capture that
  // dims the screen and moves the pointer would cut across it.
  if (ports::capture_lease::blocker(app, ports::Start::scrolling))
    return std::unexpected(PlatformError::native(std::string(voice_take_sentence)));
  // exchange() returns the previous value, so of two simultaneous starts exactly one gets past
  // this line. The other returns before a SessionGuard exists and so cannot clear the running
  // session's state.
  if (state->active.exchange(true, std::memory_order_acq_rel))
    return std::unexpected(PlatformError::capture("A scrolling capture is already running."));
  // Clears the finish left by the previous session, which control_scroll_capture() would otherwise
  // refuse to replace.
  state->request.store(0, std::memory_order_release);
  // Created before the lease, so a failed lease or an exception also clears active; otherwise no
  // later capture could start.
  SessionGuard guard(app);
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(PlatformError::capture(lease.error()));
  try {
    // Blocks the caller until the session ends. get() rethrows what the task threw, which the
    // handler below turns into an ordinary error.
    return core::blocking_pool().submit([app] { return run(app); }).get();
  } catch (const std::exception& e) {
    return std::unexpected(PlatformError::capture(fmt::format("Capture task failed: {}", e.what())));
  }
}

}  // namespace quorbit::desktop::scroll_capture
