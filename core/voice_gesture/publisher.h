// The HUD's view of a voice take: each overlay frame becomes a HudFrame (the pill's
// text, level bars, time and placement, the trail and the selection outline), and a
// frame equal to the last one yields nothing, so a take monitor publishing 120 times a
// second draws only what changed.
//
// Not thread-safe: the voice take keeps its Publisher behind its own lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/voice_gesture/gesture.h"

namespace quorbit::core::voice_gesture {

enum class PillKind : int { listening = 0, area_selected = 1, notice = 2, thinking = 3 };

struct HudPill {
  std::string label;                   // "Listening", "Dictating", "Command", "Area selected", or the message
  std::vector<double> levels;          // recent microphone levels, 0..1, oldest first
  std::optional<std::string> elapsed;  // "m:ss"
  bool top = false;                    // at the top of the display instead of the bottom
  bool loud = false;                   // the newest level is above 0.35
  PillKind kind = PillKind::listening;
  friend bool operator==(const HudPill&, const HudPill&) = default;
};

enum class SelectionKind { none, rectangle, circle };

struct HudFrame {
  std::string take_id;  // without a trailing "-result"
  std::vector<Pointer> trail;
  std::optional<HudPill> pill;  // none when the take gives neither levels nor a status
  geometry::Rect selection;     // meaningful unless selection_kind is none
  SelectionKind selection_kind = SelectionKind::none;
  geometry::Rect display;  // the capture surface in screen coordinates
  friend bool operator==(const HudFrame&, const HudFrame&) = default;
};

// "m:ss" of the whole seconds of `elapsed`; missing, non-finite or negative count as 0.
[[nodiscard]] std::string minutes_seconds(std::optional<double> elapsed);

class Publisher {
 public:
  // The HudFrame to draw for this overlay frame, or nothing when it equals the last.
  [[nodiscard]] std::optional<HudFrame> next(const geometry::Rect& display, const GestureFrame& frame);

 private:
  std::string take_id_;  // the last take's id (without "-result") and its placement
  bool top_ = false;
  std::optional<HudFrame> last_;
};

}  // namespace quorbit::core::voice_gesture
