// Pointer gestures of a voice take: the bare pointer circling or boxing something, a
// mouse-button drag, a drag on the area-selection input, or, in a rectangle take, the
// pointer moving away from where the take began. Gesture turns pointer samples into a
// selection rectangle and a shape word; GestureFrame is what the HUD and the overlay
// page draw.
//
// Coordinates are points relative to the top-left corner of the capture surface (the
// display the take runs on), y downwards; times are seconds since the take began.
//
// Plain state without threads or locks: the voice take keeps it under its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/annotation/geometry.h"
#include "core/json/json.h"

namespace quorbit::core::voice_gesture {

// Serialised as {"x", "y"}.
struct Pointer {
  double x = 0;
  double y = 0;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};

struct Sample {
  double x = 0;
  double y = 0;
  double t = 0;  // seconds since the take began
};

// The rectangle being drawn: none (idle), too small to count yet, or a valid one.
enum class DragState { idle, small, valid };

// Shape words as the pages and the HUD read them.
inline constexpr std::string_view circle = "circle";
inline constexpr std::string_view rectangle = "rectangle";

// A closed loop found at the end of a trail.
struct Loop {
  geometry::Rect bounds;
  std::string shape;  // "circle" or "rectangle"
};
struct LoopSearch {
  std::optional<Loop> loop;
  bool attempted = false;  // the trail swept far enough around a centre to look like a try
};

// Finds a closed loop at the end of the trail (samples oldest first).
[[nodiscard]] LoopSearch detect_loop(std::span<const Sample> samples);

// What the pages and the HUD draw of a take. Keys in order; an optional member left
// empty is left out of the JSON ("selection" is written as null instead).
struct GestureFrame {
  std::optional<std::string> take_id;
  double width = 0;
  double height = 0;
  std::vector<Pointer> trail;  // the last 0.8 s, oldest first
  std::optional<Pointer> pointer;
  std::optional<geometry::Rect> selection;
  bool selection_attempted = false;
  std::string shape{circle};
  std::optional<std::vector<double>> levels;  // a non-finite level is written as null
  std::optional<double> elapsed;
  std::optional<std::string> status;  // "thinking" or "notice"
  std::optional<std::string> message;
  std::optional<std::string> mode;  // "dictate" or "command"
};
[[nodiscard]] json::Value to_json(const GestureFrame& frame);

class Gesture {
 public:
  // A new take's gesture: voice-capture chord (circle, idle) or voice-rectangle chord
  // (rectangle, a small drag from the start point, attempted from the outset).
  Gesture(double width, double height, std::uint64_t input_events, Pointer start, bool rectangle_take);

  // One pointer sample: input_events is the system's count of button presses and scroll
  // steps, pressed whether any button is down now. Non-finite samples are ignored.
  void update(std::uint64_t input_events, bool pressed, double x, double y, double t);

  // The area-selection input: a drag starts at (x, y), follows, and ends. end_panel_drag
  // answers whether it left a selection that is new or differs from the one before.
  void begin_panel_drag(double x, double y);
  void rectangle_motion(double x, double y);
  bool end_panel_drag(double x, double y);

  // The voice-rectangle chord pressed during a take: start a rectangle from `from`.
  void start_rectangle(Pointer from);

  // The frame at `elapsed` seconds, with the take's own members (take id, pointer,
  // levels, elapsed, status, message, mode) left empty.
  [[nodiscard]] GestureFrame frame(double elapsed) const;

  [[nodiscard]] const std::optional<geometry::Rect>& selection() const { return selection_; }
  [[nodiscard]] bool selection_attempted() const { return selection_attempted_; }
  [[nodiscard]] bool panel_drag() const { return panel_drag_; }
  [[nodiscard]] DragState drag_state() const { return drag_; }
  [[nodiscard]] const std::vector<Sample>& trail() const { return trail_; }
  [[nodiscard]] double width() const { return width_; }
  [[nodiscard]] double height() const { return height_; }
  [[nodiscard]] bool inside(double x, double y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

 private:
  void follow_corner(double x, double y);
  void settle_drag();
  void drag_sample(std::uint64_t input_events, bool pressed, double x, double y);
  void trail_sample(std::uint64_t input_events, double x, double y, double t);

  std::optional<geometry::Rect> selection_;  // the completed selection
  std::optional<Pointer> press_;             // where a button went down, while no drag has started
  DragState drag_ = DragState::idle;
  geometry::Rect drag_rect_;  // meaningful while drag_ is not idle
  Pointer origin_;            // the fixed corner of the rectangle being drawn
  std::vector<Sample> trail_;
  std::string shape_{circle};
  double width_ = 0;
  double height_ = 0;
  std::uint64_t input_events_ = 0;  // the last count seen
  bool selection_attempted_ = false;
  bool panel_drag_ = false;  // a drag through the area-selection input; update() waits
  bool dragging_ = false;    // a button drag that update() started
};

}  // namespace quorbit::core::voice_gesture
