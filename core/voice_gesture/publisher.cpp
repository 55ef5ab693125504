// The HUD's view of a voice take; see publisher.h.
#include "core/voice_gesture/publisher.h"

#include <cmath>

#include <fmt/format.h>

namespace quorbit::core::voice_gesture {
namespace {

constexpr std::string_view result_suffix = "-result";
constexpr double loud_level = 0.35;
// The pill moves up when the pointer comes within 120 points of the bottom edge and
// down again only once it leaves the lowest 180 points, so it does not flicker.
constexpr double move_up_margin = 120;
constexpr double move_down_margin = 180;

// Makes a take and its "-result" frames share one id, so Publisher::next() carries the pill's
// placement from one to the other.
std::string without_result(std::string id) {
  if (id.ends_with(result_suffix)) id.resize(id.size() - result_suffix.size());
  return id;
}

// The start argument says whether the pill is at the top now. On a display 600 high it moves up
// when y exceeds 480 and comes back at 420 or less; in between it stays where it is.
bool top_placement(const GestureFrame& frame, bool start) {
  double margin = start ? move_down_margin : move_up_margin;
  double limit = frame.height - margin;
  if (frame.trail.size() >= 2) {
    const Pointer& last = frame.trail.back();
    if (last.x >= 0 && last.y >= 0 && last.x < frame.width && last.y < frame.height) return last.y > limit;
  }
  // With no usable pointer the selection's bottom edge decides; the trail is empty while a valid
  // rectangle is being drawn.
  if (frame.selection) return frame.selection->y + frame.selection->height > limit;
  return start;
}

std::optional<HudPill> pill_of(const GestureFrame& frame, bool top) {
  HudPill pill;
  pill.top = top;
  // A status wins over levels, selection and mode, and its pill carries no bars or time.
  if (frame.status) {
    pill.kind = *frame.status == "thinking" ? PillKind::thinking : PillKind::notice;
    pill.label = frame.message.value_or("");
    return pill;
  }
  if (!frame.levels) return std::nullopt;
  if (frame.selection) {
    pill.label = "Area selected";
    pill.kind = PillKind::area_selected;
  } else if (frame.mode == "command") {
    pill.label = "Command";
  } else if (frame.mode == "dictate") {
    pill.label = "Dictating";
  } else {
    pill.label = "Listening";
  }
  pill.levels = *frame.levels;
  pill.loud = !pill.levels.empty() && pill.levels.back() > loud_level;
  pill.elapsed = minutes_seconds(frame.elapsed);
  return pill;
}

}  // namespace

// Minutes are not split into hours: 75.9 gives "1:15" and 3725 gives "62:05". The finite test must
// come before the integer cast.
std::string minutes_seconds(std::optional<double> elapsed) {
  double seconds = elapsed && std::isfinite(*elapsed) && *elapsed > 0 ? std::floor(*elapsed) : 0;
  auto whole = static_cast<std::uint64_t>(seconds);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::optional<HudFrame> Publisher::next(const geometry::Rect& display, const GestureFrame& frame) {
  std::string take_id = without_result(frame.take_id.value_or(""));
  bool top = false;
  // A status or a mode puts the pill at the bottom and forgets an earlier top placement, as does a
  // new take id.
  if (!frame.status && !frame.mode) top = top_placement(frame, take_id == take_id_ && top_);
  take_id_ = take_id;
  top_ = top;

  HudFrame out;
  out.take_id = std::move(take_id);
  out.trail = frame.trail;
  out.display = display;
  if (frame.selection) {
    out.selection = *frame.selection;
    out.selection_kind = frame.shape == circle ? SelectionKind::circle : SelectionKind::rectangle;
  }
  out.pill = pill_of(frame, top);
  // Elapsed time is compared as text, so its change alone causes a redraw only once a second.
  if (last_ && *last_ == out) return std::nullopt;
  last_ = out;
  return out;
}

}  // namespace quorbit::core::voice_gesture
