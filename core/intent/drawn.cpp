// Drawn actions and freehand requests; see drawn.h.
#include "core/intent/drawn.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {

namespace {

using geometry::Point;
using geometry::Rect;

// Corners ordered, clamped to the image; nullopt when empty or outside.
std::optional<Rect> clamped(const Rect& r, double w, double h) {
  // fmax keeps the upper limit from falling below zero, since std::clamp requires ordered limits.
  // An edge at -5 moves to 0.
  const double x0 = std::clamp(r.min_x(), 0.0, std::fmax(w, 0.0));
  const double x1 = std::clamp(r.max_x(), 0.0, std::fmax(w, 0.0));
  const double y0 = std::clamp(r.min_y(), 0.0, std::fmax(h, 0.0));
  const double y1 = std::clamp(r.max_y(), 0.0, std::fmax(h, 0.0));
  // Written as a negated comparison so that NaN is refused too.
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return std::nullopt;
  return Rect::of(x0, y0, x1 - x0, y1 - y0);
}

// Normalised first, so a rectangle with negative width or height also grows outward; the size
// gains m on both sides.
Rect grown(const Rect& r, double m) {
  const Rect n = r.normalized();
  return Rect::of(n.x - m, n.y - m, n.width + 2 * m, n.height + 2 * m);
}

// Allows pauses up to 4 pixels outside the rectangle, and is true when there are no pauses.
bool pauses_inside(const trail::TrailAnalysis& t, const Rect& r) {
  const Rect g = grown(r, 4);
  return std::all_of(t.pauses.begin(), t.pauses.end(), [&](const auto& p) { return g.contains(p.point); });
}

bool is_shape(DrawnAction a) { return a == DrawnAction::Circle || a == DrawnAction::Box; }

}  // namespace

// Answers only when the trail holds one clear gesture. A lasso is looked at first and must stand
// alone; otherwise exactly one stroke is needed, a line for an underline and a scribble for the
// other actions. A gesture that does not fit gives nullopt rather than a guess.
std::optional<AnnotationGeometry> drawn_geometry(DrawnAction action, const trail::TrailAnalysis& t, double w,
                                                 double h) {
  if (!t.regions.empty()) {
    // A second lasso or an extra stroke makes the meaning ambiguous, and a closed region cannot
    // serve as an underline.
    if (t.regions.size() != 1 || !t.strokes.empty() || action == DrawnAction::Underline) return std::nullopt;
    const auto& lasso = t.regions[0];
    if (is_shape(action)) {
      if (!pauses_inside(t, lasso.rect)) return std::nullopt;
      if (auto r = clamped(lasso.rect, w, h)) return *r;
      return std::nullopt;
    }
    Rect rect = lasso.rect;
    if (!t.samples.empty()) {
      const Rect near = grown(lasso.rect, 1);
      // The newest sample drawn by the lasso's time inside it, and the run of samples before it.
      std::optional<std::size_t> last;
      // Walks backwards with an unsigned index: the test compares before the decrement, so the
      // loop ends cleanly after index 0.
      for (std::size_t i = t.samples.size(); i-- > 0;) {
        const auto& s = t.samples[i];
        if (s.time <= lasso.time && near.contains(Point{s.x, s.y})) {
          last = i;
          break;
        }
      }
      if (last) {
        std::size_t first = *last;
        while (first > 0 && near.contains(Point{t.samples[first - 1].x, t.samples[first - 1].y})) --first;
        // Fewer than three samples say too little about the path, so the lasso's own rectangle is
        // kept.
        if (*last - first + 1 >= 3) {
          std::vector<Point> pts;
          for (std::size_t i = first; i <= *last; ++i) pts.push_back({t.samples[i].x, t.samples[i].y});
          rect = trail::bounding_box(pts);
        }
      }
    }
    // Two pixels of margin on each side, then cut to the image.
    if (auto r = clamped(grown(rect, 2), w, h)) return *r;
    return std::nullopt;
  }
  if (t.strokes.size() != 1) return std::nullopt;
  const auto& stroke = t.strokes[0];
  if (is_shape(action)) {
    if (stroke.shape != trail::StrokeShape::Scribble || !pauses_inside(t, stroke.rect)) return std::nullopt;
    if (auto r = clamped(stroke.rect, w, h)) return *r;
    return std::nullopt;
  }
  if (action != DrawnAction::Underline) {
    if (stroke.shape != trail::StrokeShape::Scribble) return std::nullopt;
    const Rect box = stroke.points.empty() ? Rect::of(0, 0, 0, 0) : trail::bounding_box(stroke.points);
    if (auto r = clamped(grown(box, 2), w, h)) return *r;
    return std::nullopt;
  }
  // From here on the action is an underline.
  if (stroke.shape != trail::StrokeShape::Line || !pauses_inside(t, stroke.rect)) return std::nullopt;
  // The right and lower borders are exclusive: in an image 100 wide, x = 100 is outside. Endpoints
  // outside are refused, not clamped.
  const auto inside = [&](const Point& p) { return p.x >= 0 && p.x < w && p.y >= 0 && p.y < h; };
  Point start = stroke.start, end = stroke.end;
  if (!inside(start) || !inside(end) || start == end) return std::nullopt;
  const double dx = end.x - start.x, dy = end.y - start.y;
  // Lines within 15 degrees of horizontal are levelled at their mean height: (100, 200) to (200,
  // 220) slopes by about 11 degrees, so both ends move to y = 210. Steeper lines keep their slant.
  if (dx != 0 && std::atan2(std::fabs(dy), std::fabs(dx)) <= std::numbers::pi / 12 && std::isfinite(dy)) {
    const double middle = start.y + dy * 0.5;
    start.y = end.y = middle;
  }
  return annotation::Segment{start, end};
}

std::optional<FreehandIntent> FreehandIntent::parse(std::string_view request) {
  return parse_words(vocabulary::ordered_words(request), vocabulary::kinds_treating_circle_as_freehand(request, false));
}

// Accepts a narrow form: an optional "please", at most one polite opening, another optional
// "please", then a drawing verb. Words that negate or chain requests rule it out wherever they
// stand.
std::optional<FreehandIntent> FreehandIntent::parse_words(const std::vector<std::string>& words,
                                                          const std::vector<annotation::AnnotationKind>& kinds) {
  static constexpr std::string_view refusals[] = {"no", "not", "and", "dont", "then", "never", "nothing", "without"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (vocabulary::is_one_of(words[i], refusals)) return std::nullopt;
    // Catches "don't" when it arrives split at the apostrophe.
    if (words[i] == "don" && i + 1 < words.size() && words[i + 1] == "t") return std::nullopt;
  }
  std::size_t at = 0;
  if (at < words.size() && words[at] == "please") ++at;
  auto starts_with = [&](std::initializer_list<std::string_view> phrase) {
    // Checks the length first, so the comparison below cannot run past the last word.
    if (at + phrase.size() > words.size()) return false;
    std::size_t k = at;
    for (auto w : phrase)
      if (words[k++] != w) return false;
    return true;
  };
  if (words.size() - at >= 2) {
    if (starts_with({"can", "you"}) || starts_with({"could", "you"}) || starts_with({"will", "you"}) ||
        starts_with({"would", "you"})) {
      at += 2;
    } else if (starts_with({"i", "want", "you", "to"}) || starts_with({"i", "would", "like", "to"})) {
      at += 4;
    } else if (starts_with({"i", "want", "to"})) {
      at += 3;
    }
  }
  if (at < words.size() && words[at] == "please") ++at;
  static constexpr std::string_view verbs[] = {"draw", "trace", "sketch", "scribble", "freehand"};
  // The verb must come right after the opening: "could you please sketch this" passes, "show me
  // how to draw" does not.
  if (at >= words.size() || !vocabulary::is_one_of(words[at], verbs)) return std::nullopt;
  if (std::find(words.begin(), words.end(), "attention") != words.end()) return std::nullopt;
  bool names_freehand = std::find(words.begin(), words.end(), "freehand") != words.end();
  // Also takes "free hand" written as two words.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) names_freehand |= words[i] == "free" && words[i + 1] == "hand";
  // Unless freehand is named, any other annotation kind in the request refuses it; an empty list
  // of kinds passes.
  if (!names_freehand) {
    for (auto kind : kinds)
      if (kind != annotation::AnnotationKind::freehand) return std::nullopt;
  }
  // The position is cast to AnnotationColor below, so this order must match the enumerators.
  static constexpr std::string_view colors[] = {"red", "orange", "yellow", "green", "blue", "purple", "white", "black"};
  std::vector<AnnotationColor> named;
  for (std::size_t i = 0; i < std::size(colors); ++i)
    if (std::find(words.begin(), words.end(), colors[i]) != words.end())
      named.push_back(static_cast<AnnotationColor>(i));
  // Two different colours are ambiguous. A repeated one counts once, because the loop runs over
  // the colours and not over the words.
  if (named.size() >= 2) return std::nullopt;
  return FreehandIntent{named.empty() ? AnnotationColor::red : named[0]};
}

std::expected<Annotation, std::string> FreehandIntent::annotation(const std::vector<trail::TrailSample>& samples,
                                                                  double w, double h) const {
  if (!std::isfinite(w) || !(w > 0) || !std::isfinite(h) || !(h > 0)) {
    return std::unexpected("The screenshot dimensions are invalid.");
  }
  if (samples.empty()) return std::unexpected("Move the pointer while asking me to draw or sketch the path.");
  annotation::PointList points;
  // Starting at 0 refuses a negative first time; equal times in a row are allowed, times running
  // backwards are not.
  double previous = 0;
  for (const auto& s : samples) {
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.time) || s.time < previous) {
      return std::unexpected("The recorded drawing path is invalid.");
    }
    previous = s.time;
    // Points outside are pulled to the border, and here x = w itself is permitted.
    points.push_back({std::clamp(s.x, 0.0, w), std::clamp(s.y, 0.0, h)});
  }
  bool moved = false;
  // Compares the clamped points, so movement that stays beyond the border can count as none: (-5,
  // 10) and (-9, 10) both become (0, 10).
  for (std::size_t i = 1; i < points.size(); ++i) moved |= !(points[i] == points[i - 1]);
  if (!moved) return std::unexpected("Move the pointer while asking me to draw or sketch the path.");
  Annotation a = Annotation::make(annotation::AnnotationKind::freehand);
  a.color = color;
  a.set_geometry(std::move(points));
  return a;
}

}  // namespace quorbit::core::intent
