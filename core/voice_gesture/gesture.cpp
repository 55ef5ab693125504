// Pointer gestures of a voice take; see gesture.h.
#include "core/voice_gesture/gesture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace quorbit::core::voice_gesture {
namespace {

// A press needs this as straight-line distance but a rectangle needs it on both sides, so a press
// moved 6 points sideways starts a drag whose 6 by 0 rectangle is still small.
constexpr double min_drag = 6;              // points a drag must reach on both axes (and a press must move)
constexpr double trail_keep_seconds = 15;   // samples older than this leave the trail
constexpr double min_step = 0.75;           // points between kept trail samples
constexpr double min_interval = 1.0 / 120;  // seconds between kept trail samples
constexpr std::size_t trail_halving = 480;  // trail length at which every second sample goes
constexpr double frame_trail_seconds = 0.8;

// Loop detection: how much of the trail is examined, how long, how big and how round a
// loop must be.
constexpr std::size_t min_loop_samples = 8;
constexpr std::size_t thinning_from = 97;
constexpr std::size_t thinned_samples = 95;
constexpr double min_loop_seconds = 0.15;
constexpr double min_loop_side = 8;
constexpr double min_path_over_diagonal = 1.25;
constexpr double attempt_winding = 1.2 * std::numbers::pi;
// In degrees, a try must exceed 216 and a loop must reach 315, so a turn can count just before it
// is complete.
constexpr double loop_winding = 1.75 * std::numbers::pi;
constexpr double max_closing_gap = 0.18;

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

struct Bounds {
  double min_x, min_y, width, height;
};

// Needs at least one sample, because the first one seeds both extremes.
Bounds bounds_of(std::span<const Sample> samples) {
  double lx = samples.front().x, hx = lx, ly = samples.front().y, hy = ly;
  for (const Sample& s : samples) {
    lx = std::min(lx, s.x), hx = std::max(hx, s.x);
    ly = std::min(ly, s.y), hy = std::max(hy, s.y);
  }
  return {lx, ly, hx - lx, hy - ly};
}

double path_length(std::span<const Sample> samples) {
  double length = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    length += std::hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y);
  return length;
}

// The shape word of a found loop: the one whose outline the samples keep closer to.
std::string loop_shape(std::span<const Sample> samples, double cx, double cy, double w, double h) {
  double ellipse_error = 0, box_error = 0;
  for (const Sample& s : samples) {
    // Offsets are scaled by the half sides, so an ellipse point has hypot 1 and a box point has
    // its larger offset 1. A box corner (1, 1) adds 0.41 to the ellipse error and nothing to the
    // box error; a tie gives circle.
    double nx = std::abs(s.x - cx) / (w / 2), ny = std::abs(s.y - cy) / (h / 2);
    ellipse_error += std::abs(std::hypot(nx, ny) - 1);
    box_error += std::abs(std::max(nx, ny) - 1);
  }
  return std::string(ellipse_error > box_error ? rectangle : circle);
}

// Tries every tail of the trail that ends at the newest sample, longest first, and returns the
// first that closes. A stray lead-in before the loop is thus dropped as start advances, while
// attempted stays set once any tail earned it.
LoopSearch search(std::span<const Sample> samples) {
  LoopSearch result;
  std::size_t n = samples.size();
  const Sample& last = samples.back();
  for (std::size_t start = 0; start + min_loop_samples <= n; ++start) {
    if (last.t - samples[start].t < min_loop_seconds) break;  // later starts are younger still
    auto tail = samples.subspan(start);
    Bounds box = bounds_of(tail);
    // This also keeps the divisions by the box sides below away from zero.
    if (box.width < min_loop_side || box.height < min_loop_side) continue;
    // A straight diagonal stroke has a ratio of 1, a circle 100 points across about 314 / 141 =
    // 2.2.
    if (path_length(tail) < min_path_over_diagonal * std::hypot(box.width, box.height)) continue;
    double cx = box.min_x + box.width / 2, cy = box.min_y + box.height / 2;
    double winding = 0;
    unsigned quadrants = 0;  // bit per quadrant visited
    for (std::size_t i = 1; i < tail.size(); ++i) {
      double a0 = std::atan2((tail[i - 1].y - cy) / box.height, (tail[i - 1].x - cx) / box.width);
      double a1 = std::atan2((tail[i].y - cy) / box.height, (tail[i].x - cx) / box.width);
      double change = a1 - a0;
      // Wraps the step into half a turn either way: from 3.0 to -3.0 radians the raw change is
      // -6.0, the wrapped one about 0.28. Steps keep their sign, so scribbling back and forth
      // cancels out.
      winding += std::atan2(std::sin(change), std::cos(change));
      quadrants |= 1u << ((tail[i].x >= cx ? 1 : 0) + (tail[i].y >= cy ? 2 : 0));
    }
    int visited = std::popcount(quadrants);
    if (std::abs(winding) > attempt_winding && visited >= 3) result.attempted = true;
    // The gap is a fraction of the box, not points: ends 18 points apart across a box 100 wide
    // give 0.18 and still close.
    double gap = std::hypot((tail.front().x - last.x) / box.width, (tail.front().y - last.y) / box.height);
    if (std::abs(winding) >= loop_winding && gap <= max_closing_gap && visited == 4) {
      result.loop =
          Loop{{box.min_x, box.min_y, box.width, box.height}, loop_shape(tail, cx, cy, box.width, box.height)};
      return result;
    }
  }
  return result;
}

json::Value point_json(const Pointer& p) { return json::Value{{"x", p.x}, {"y", p.y}}; }

}  // namespace

LoopSearch detect_loop(std::span<const Sample> samples) {
  if (samples.size() < min_loop_samples) return {};
  if (samples.size() < thinning_from) return search(samples);
  // Long trails are thinned so that no more than 96 samples are looked at.
  std::size_t step = (samples.size() + thinned_samples - 1) / thinned_samples;
  std::vector<Sample> thinned;
  for (std::size_t i = 0; i < samples.size(); i += step) thinned.push_back(samples[i]);
  // The stride can skip the newest sample, against which closing is measured. With 97 samples and
  // step 2 it is already in and gets added twice, which adds no length and no winding.
  thinned.push_back(samples.back());
  return search(thinned);
}

json::Value to_json(const GestureFrame& frame) {
  json::Value out = json::Value::object();
  if (frame.take_id) out["take_id"] = *frame.take_id;
  out["width"] = frame.width;
  out["height"] = frame.height;
  json::Value trail = json::Value::array();
  for (const Pointer& p : frame.trail) trail.push_back(point_json(p));
  out["trail"] = std::move(trail);
  if (frame.pointer) out["pointer"] = point_json(*frame.pointer);
  if (frame.selection) {
    const geometry::Rect& r = *frame.selection;
    out["selection"] = json::Value{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
  } else {
    out["selection"] = nullptr;
  }
  out["selection_attempted"] = frame.selection_attempted;
  out["shape"] = frame.shape;
  if (frame.levels) {
    json::Value levels = json::Value::array();
    for (double level : *frame.levels) {
      if (std::isfinite(level))
        levels.push_back(level);
      else
        levels.push_back(nullptr);
    }
    out["levels"] = std::move(levels);
  }
  if (frame.elapsed) out["elapsed"] = *frame.elapsed;
  if (frame.status) out["status"] = *frame.status;
  if (frame.message) out["message"] = *frame.message;
  if (frame.mode) out["mode"] = *frame.mode;
  return out;
}

// The initial event count keeps clicks made before the take from clearing the trail. Starting as
// small rather than idle is what makes update() follow the pointer in a rectangle take.
Gesture::Gesture(double width, double height, std::uint64_t input_events, Pointer start, bool rectangle_take)
    : origin_(start), width_(width), height_(height), input_events_(input_events) {
  if (rectangle_take) {
    shape_ = rectangle;
    drag_ = DragState::small;
    selection_attempted_ = true;
  }
}

// The rectangle between the fixed corner and the (clamped) pointer; valid once both
// sides reach 6 points.
void Gesture::follow_corner(double x, double y) {
  // Only the moving corner is clamped, so a drag may leave the surface and return. std::clamp
  // needs a width and height that are not negative.
  x = std::clamp(x, 0.0, width_);
  y = std::clamp(y, 0.0, height_);
  double dx = std::abs(x - origin_.x), dy = std::abs(y - origin_.y);
  if (dx >= min_drag && dy >= min_drag) {
    drag_rect_ = {std::min(origin_.x, x), std::min(origin_.y, y), dx, dy};
    drag_ = DragState::valid;
  } else {
    // A valid rectangle can shrink back to small; frame() and settle_drag() use drag_rect_ only
    // while it is valid.
    drag_rect_ = {x, y, dx, dy};
    drag_ = DragState::small;
  }
}

void Gesture::drag_sample(std::uint64_t input_events, bool pressed, double x, double y) {
  input_events_ = input_events;
  if (drag_ != DragState::idle) follow_corner(x, y);
  // The release position has already been applied above, so it counts towards the final rectangle.
  if (pressed) return;
  settle_drag();
  dragging_ = false;
}

// The drawn rectangle becomes the selection when it grew large enough, otherwise there
// is none; the trail starts afresh.
void Gesture::settle_drag() {
  if (drag_ == DragState::valid)
    selection_ = drag_rect_;
  else
    selection_.reset();
  drag_ = DragState::idle;
  trail_.clear();
}

void Gesture::update(std::uint64_t input_events, bool pressed, double x, double y, double t) {
  // A NaN would slip through the distance comparisons further down, so bad samples stop before any
  // state changes.
  if (!finite(x, y) || !std::isfinite(t) || panel_drag_) return;
  if (dragging_) return drag_sample(input_events, pressed, x, y);
  if (!pressed) {
    press_.reset();
  } else if (press_) {
    if (std::hypot(x - press_->x, y - press_->y) >= min_drag) {
      // The corner is where the button went down, not where the 6 points were reached, and must be
      // copied before press_ is emptied.
      origin_ = *press_;
      press_.reset();
      selection_.reset();
      dragging_ = true;
      selection_attempted_ = true;
      shape_ = rectangle;
      drag_ = DragState::small;
      trail_.clear();
      return drag_sample(input_events, pressed, x, y);
    }
  } else if (inside(x, y)) {
    // If the button went down outside the surface, the first pressed sample inside it becomes the
    // press point.
    press_ = Pointer{x, y};
  }
  if (drag_ != DragState::idle) {  // a rectangle take following the pointer
    follow_corner(x, y);
    if (drag_ == DragState::valid) selection_attempted_ = true;
    return;
  }
  trail_sample(input_events, x, y, t);
}

void Gesture::trail_sample(std::uint64_t input_events, double x, double y, double t) {
  std::erase_if(trail_, [t](const Sample& s) { return t - s.t > trail_keep_seconds; });
  // The sample that brings the new count is not lost: it becomes the first of the fresh trail if
  // it passes the checks below.
  if (input_events != input_events_) {  // a click or a scroll ends what was being drawn
    trail_.clear();
    input_events_ = input_events;
  }
  if (!inside(x, y)) {
    trail_.clear();
    return;
  }
  if (!trail_.empty()) {
    const Sample& last = trail_.back();
    // A sample with an earlier time is dropped here too, so trail times strictly increase, as the
    // early break in search() requires.
    if (std::hypot(x - last.x, y - last.y) < min_step || t - last.t < min_interval) return;
  }
  // Measured before the push: the 481st sample is added, then the even indexes 0 to 480 stay,
  // which leaves 241 including both the oldest and the newest.
  bool halve = trail_.size() >= trail_halving;
  trail_.push_back({x, y, t});
  if (halve) {
    std::vector<Sample> kept;
    kept.reserve(trail_.size() / 2 + 1);
    for (std::size_t i = 0; i < trail_.size(); i += 2) kept.push_back(trail_[i]);
    trail_ = std::move(kept);
  }
  LoopSearch found = detect_loop(trail_);
  if (found.attempted) selection_attempted_ = true;
  if (found.loop) {
    selection_ = found.loop->bounds;
    shape_ = found.loop->shape;
    // Without this the next sample would find the same loop again. The selection itself stays
    // until another loop replaces it or a drag resets it.
    trail_.clear();
    drag_ = DragState::idle;
  }
}

void Gesture::begin_panel_drag(double x, double y) {
  selection_.reset();
  selection_attempted_ = true;
  panel_drag_ = true;
  shape_ = rectangle;
  drag_ = DragState::small;
  origin_ = {x, y};
}

void Gesture::rectangle_motion(double x, double y) {
  if (!finite(x, y) || !panel_drag_ || drag_ == DragState::idle) return;
  follow_corner(x, y);
}

// begin_panel_drag() emptied the selection, so the answer is true when the last rectangle was
// valid. A non-finite end point is ignored and the previous rectangle is settled instead.
bool Gesture::end_panel_drag(double x, double y) {
  if (!panel_drag_) return false;
  rectangle_motion(x, y);
  std::optional<geometry::Rect> before = selection_;
  settle_drag();
  panel_drag_ = false;
  return selection_ && selection_ != before;
}

void Gesture::start_rectangle(Pointer from) {
  trail_.clear();
  selection_.reset();
  selection_attempted_ = true;
  shape_ = rectangle;
  drag_ = DragState::small;
  origin_ = from;
}

GestureFrame Gesture::frame(double elapsed) const {
  GestureFrame out;
  out.width = width_;
  out.height = height_;
  bool valid = drag_ == DragState::valid;
  // A valid live rectangle replaces the trail and takes precedence over the completed selection.
  // In a rectangle take this is how the rectangle gets out, as selection_ is not set while it
  // follows the pointer.
  if (!valid) {
    for (const Sample& s : trail_)
      if (elapsed - s.t <= frame_trail_seconds) out.trail.push_back({s.x, s.y});
  }
  out.selection = valid ? std::optional<geometry::Rect>(drag_rect_) : selection_;
  out.selection_attempted = selection_attempted_;
  out.shape = valid ? std::string(rectangle) : shape_;
  return out;
}

}  // namespace quorbit::core::voice_gesture
