// Callout requests: an outline around the drawn target, a label placed where it covers
// nothing (preferably where the user pointed) and a short leader arrow between them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/annotation/callout.h"
#include "core/editor/callout_layout.h"
#include "core/editor/session.h"

namespace quorbit::core::editor {

// Works out a callout from a target rectangle: a hint for where the label should go, the areas it
// should avoid, then the label box and its leader. dispatch_callout takes the target from the
// trail or the focused selection, clips it to the image, feeds label_hint and the footprints of
// existing annotations to compose_callout_label, and records the result as one undo step. The
// other functions only compute and leave the session alone, so plan application can share them.
std::optional<Point> label_hint(const trail::TrailAnalysis& t, const Rect& target, double time, double width,
                                double height) {
  const double d = std::hypot(width, height);
  std::optional<Rect> zone;
  if (!target.is_null()) {
    // Grows the target by 3% of the image diagonal on each side. In an 800 by 600 image the
    // diagonal is 1000, so a target 100 wide gives a zone 160 wide. Pointing inside it is taken to
    // mean the target, not a place for the label.
    zone = Rect::of(target.min_x() - 0.03 * d, target.min_y() - 0.03 * d, std::fabs(target.width) + 0.06 * d,
                    std::fabs(target.height) + 0.06 * d);
  }
  const auto inside = [&](const Point& p) {
    return zone && zone->x <= p.x && p.x < zone->x + zone->width && zone->y <= p.y && p.y < zone->y + zone->height;
  };
  // Searches from the end of the list, so the last fitting pause wins. The final pointer sample is
  // consulted only when no pause fits.
  for (auto it = t.pauses.rbegin(); it != t.pauses.rend(); ++it) {
    if (it->time >= time && !inside(it->point)) return it->point;
  }
  if (t.samples.empty()) return std::nullopt;
  const auto& last = t.samples.back();
  if (last.time >= time && !inside(Point{last.x, last.y})) return Point{last.x, last.y};
  return std::nullopt;
}

// Returns the area an annotation takes up, or nothing if it has no geometry. A horizontal segment
// gives a rectangle of zero height.
std::optional<Rect> placement_footprint(const Annotation& a, const grounding::GroundingPlatform& platform) {
  const auto g = a.geometry();
  if (!g) return std::nullopt;
  if (const auto* r = std::get_if<Rect>(&*g)) return *r;
  if (const auto* s = std::get_if<annotation::Segment>(&*g)) {
    return Rect::of(std::fmin(s->start.x, s->end.x), std::fmin(s->start.y, s->end.y), std::fabs(s->end.x - s->start.x),
                    std::fabs(s->end.y - s->start.y));
  }
  if (const auto* pts = std::get_if<annotation::PointList>(&*g)) {
    std::vector<Point> kept;
    // Points at plus infinity in both coordinates are left out, as one would stretch the bounding
    // box without limit.
    for (const auto& p : *pts)
      if (!(std::isinf(p.x) && p.x > 0 && std::isinf(p.y) && p.y > 0)) kept.push_back({p.x, p.y});
    if (pts->empty()) return std::nullopt;
    return trail::bounding_box(kept);
  }
  const auto& anchor = std::get<annotation::Anchor>(*g).point;
  const double f = a.font_size.value_or(24);
  // A number takes a square centred on its anchor: at font size 24 each side is 38.4.
  if (a.kind == AnnotationKind::number) return Rect::of(anchor.x - 0.8 * f, anchor.y - 0.8 * f, 1.6 * f, 1.6 * f);
  if (a.x && a.y && a.width && a.height) return Rect::of(*a.x, *a.y, *a.width, *a.height).normalized();
  const auto size = platform.measure_text(a.text.value_or(""), f);
  // Uses the same padding as compose_callout_label, two pads across and one down. At font size 24
  // a pad is 8.4, so text measuring 60 by 28 takes 76.8 by 36.4. Keep the two in step, or labels
  // will be avoided at the wrong size.
  const double pad = std::fmax(0.35 * f, 4);
  return Rect::of(anchor.x, anchor.y, size.width + 2 * pad, size.height + pad);
}

CalloutLabel compose_callout_label(const Annotation& outline_annotation, const std::string& text,
                                   const std::optional<Point>& hint, const std::vector<Rect>& obstacles, double w,
                                   double h, const grounding::GroundingPlatform& platform) {
  using namespace annotation::callout;
  const auto metrics = CalloutMetrics::for_image(w, h);
  const Rect mark = Rect::of(outline_annotation.x.value_or(0), outline_annotation.y.value_or(0),
                             outline_annotation.width.value_or(0), outline_annotation.height.value_or(0))
                        .normalized();
  const Outline outline = Outline::around(mark, outline_annotation.stroke_width, outline_annotation.kind);

  double f = metrics.label_font_size;
  auto measured = platform.measure_text(text, f);
  double pad = std::fmax(0.35 * f, 4);
  double bw = measured.width + 2 * pad;
  // Shrinks the font one unit at a time until the box fits between the margins or the size is 10
  // or less. Very long text can still be too wide after that.
  while (f > 10 && bw > w - 2 * metrics.margin) {
    f -= 1;
    measured = platform.measure_text(text, f);
    pad = std::fmax(0.35 * f, 4);
    bw = measured.width + 2 * pad;
  }
  const double bh = measured.height + pad;
  // An image smaller than two margins has no allowed area, and the fallback below then skips its
  // clamping.
  const Rect allowed = (w - 2 * metrics.margin < 0 || h - 2 * metrics.margin < 0)
                           ? Rect::null()
                           : Rect::of(metrics.margin, metrics.margin, w - 2 * metrics.margin, h - 2 * metrics.margin);
  const auto placed = placement(outline, allowed, hint, obstacles, bw, bh, metrics.gap);
  Rect l;
  if (placed) {
    l = *placed;
  } else {
    // With no free place, the label is centred across the outline, half a gap below its top edge.
    // The lower bound is applied last, so a label too wide for the image keeps its left edge at
    // the margin and runs over on the right.
    double x = outline.center.x - bw / 2, y = outline.center.y - outline.half_height + metrics.gap / 2;
    if (!allowed.is_null()) {
      x = std::fmax(std::fmin(x, allowed.max_x() - bw), allowed.min_x());
      y = std::fmax(std::fmin(y, allowed.max_y() - bh), allowed.min_y());
    }
    l = Rect::of(x, y, bw, bh);
  }
  CalloutLabel out{label(text, outline_annotation.color, f, l.x, l.y), std::nullopt};
  if (placed) {
    const Point c = outline.center;
    const Point m{l.x + l.width / 2, l.y + l.height / 2};
    const auto edge = outline.edge_toward(m);
    // Stops the arrow short of the outline by half of each stroke plus 3. With an edge distance of
    // 100, an outline stroke of 6 and a connector of 4, it ends 108 from the centre.
    const double reach = edge.distance + outline_annotation.stroke_width / 2 + metrics.connector_stroke_width / 2 + 3;
    const Point shape_end{c.x + edge.dx * reach, c.y + edge.dy * reach};
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Finds how far the label's border lies from its centre along the leader; the nearer crossing
    // counts. For an 80 by 30 label and direction (0.6, 0.8) that is min(66.7, 18.75) = 18.75. A
    // component near zero gives infinity, which avoids the division and lets the other axis
    // decide.
    const double qx =
        std::fabs(edge.dx) <= eps ? std::numeric_limits<double>::infinity() : l.width / 2 / std::fabs(edge.dx);
    const double qy =
        std::fabs(edge.dy) <= eps ? std::numeric_limits<double>::infinity() : l.height / 2 / std::fabs(edge.dy);
    const double back = metrics.connector_stroke_width + std::fmin(qx, qy) + 0.2 * f;
    const Point label_end{m.x - edge.dx * back, m.y - edge.dy * back};
    // Leaves out a leader shorter than 0.9 of the font size, such as under 18 at size 20.
    if (label_end.distance_to(shape_end) >= 0.9 * f) {
      Annotation arrow = Annotation::with_geometry(AnnotationKind::arrow, annotation::Segment{label_end, shape_end});
      arrow.color = outline_annotation.color;
      arrow.stroke_width = metrics.connector_stroke_width;
      out.leader = std::move(arrow);
    }
  }
  return out;
}

// Returns false with nothing changed when there is no callout or no usable target.
bool EditorSession::dispatch_callout(const intent::RequestIntent& intent, const trail::TrailAnalysis& t,
                                     const grounding::GroundingPlatform& platform) {
  if (!intent.callout) return false;
  const double w = document_.shot.width, h = document_.shot.height;
  Rect target;
  double time = 0;
  // A single region wins even if strokes exist; a single scribble counts only without regions. A
  // focused selection leaves time at 0.
  if (t.regions.size() == 1) {
    target = t.regions[0].rect;
    time = t.regions[0].time;
  } else if (t.regions.empty() && t.strokes.size() == 1 && t.strokes[0].shape == trail::StrokeShape::Scribble) {
    target = t.strokes[0].rect;
    time = t.strokes[0].time;
  } else if (focus_ && std::holds_alternative<CanvasSelection>(*focus_)) {
    target = std::get<CanvasSelection>(*focus_).bounds;
  } else {
    return false;
  }
  if (target.is_null()) return false;
  const double left = std::fmax(target.min_x(), 0.0), top = std::fmax(target.min_y(), 0.0);
  const double right = std::fmin(target.max_x(), w), bottom = std::fmin(target.max_y(), h);
  // A target beyond the image is refused: from 900 to 950 in a width of 800, left is 900 and right
  // 800. One that merely touches the border has zero size and is refused too.
  if (!(right >= left) || !(bottom >= top) || right - left == 0 || bottom - top == 0) return false;
  const Rect clipped = Rect::of(left, top, right - left, bottom - top);

  Annotation outline = annotation::callout::shape(intent.callout->kind, clipped,
                                                  intent.callout->color.value_or(AnnotationColor::red), w, h);
  const auto hint = label_hint(t, clipped, time, w, h);
  std::vector<Rect> obstacles;
  for (const auto& a : document_.annotations)
    if (auto r = placement_footprint(a, platform)) obstacles.push_back(*r);
  auto composed = compose_callout_label(outline, intent.callout->label, hint, obstacles, w, h, platform);

  const std::string outline_id = outline.id;
  // The empty key gives this change its own undo step and leaves no run open for later edits to
  // join.
  history_.perform_coalescing(document_, std::nullopt, [&](EditorDocument& d) {
    d.annotations.push_back(outline);
    if (composed.leader) d.annotations.push_back(*composed.leader);
    d.annotations.push_back(composed.label);
  });
  select(outline_id);
  reply_ =
      intent.callout->kind == AnnotationKind::box ? "Boxed it and added a label." : "Circled it and added a label.";
  return true;
}

}  // namespace quorbit::core::editor
