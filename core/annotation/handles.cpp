// Drawn bounds, distances and hit testing; see handles.h.
#include "core/annotation/handles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/annotation/arrow.h"

namespace quorbit::core::annotation {

namespace {

// Locates annotations by the alternative that geometry() returns. annotations_at asks distance_to
// about each annotation and sorts the hits; distance_to measures rectangles, segments and point
// lists itself and falls back on visual_bounds for the rest, where text and number sizes depend on
// zoom. translate and scale change a copy and leave their argument alone.
constexpr double kDefaultTextFont = 22.0;
constexpr double kDefaultNumberSide = 41.6;

std::optional<Rect> text_bounds(const Annotation& a, const TextMeasurer& measurer, double zoom) {
  if (!a.text || a.text->empty()) return std::nullopt;
  // The floor keeps the divisions below finite when zoom is 0.
  const double z = std::fmax(zoom, 0.05);
  // Text is taken as at least 9 units high on screen: at zoom 0.25 that is 36 image pixels, more
  // than the default 22.
  const double font = std::fmax(a.font_size.value_or(kDefaultTextFont), 9.0 / z);
  const Size measured = measurer.measure(*a.text, font);
  // The padding is full on the left and right but half above and below: font 20 at zoom 1 with a
  // measured 60x24 gives pad 7 and bounds of 74x31.
  const double pad = std::fmax(0.35 * font, 4.0 / z);
  const double w = measured.width + 2 * pad;
  const double h = measured.height + pad;
  // A stored rectangle gives only the centre; the size still comes from the measured text.
  if (a.x && a.y && a.width && a.height) {
    const Rect r = Rect::of(*a.x, *a.y, *a.width, *a.height).normalized();
    return Rect::of(r.x + r.width / 2 - w / 2, r.y + r.height / 2 - h / 2, w, h);
  }
  // Without a stored size, x and y are the top-left corner. They must be set here, as they are
  // read unchecked.
  return Rect::of(*a.x, *a.y, w, h);
}

Rect number_bounds(const Annotation& a, double zoom) {
  const double z = std::fmax(zoom, 0.05);
  // Unlike text, the marker is centred on x and y. With no font size its side is 41.6 at zoom 1
  // but 72 at zoom 0.25, where the on-screen minimum of 18 takes over.
  const double side = std::fmax(18.0 / z, a.font_size ? 1.6 * *a.font_size : kDefaultNumberSide);
  return Rect::of(*a.x - side / 2, *a.y - side / 2, side, side);
}

}  // namespace

Size ApproximateTextMeasurer::measure(std::string_view text, double font_size) const {
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the top bits 10 and are skipped, so "héllo" counts 5 for its 6
  // bytes.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;  // code points, not bytes
  return {0.6 * font_size * static_cast<double>(chars), 1.2 * font_size};
}

std::optional<double> distance_to(const Annotation& a, const TextMeasurer& measurer, const Point& p, double zoom) {
  // Arrows are taken out first, because they can be curved and the segment case below measures to
  // a straight line.
  if (a.kind == AnnotationKind::arrow) return arrow::distance(a, p);
  const auto g = a.geometry();
  if (!g) return std::nullopt;
  // The distance is to the area, so a point inside a box is at distance 0 even if just the outline
  // is drawn.
  if (const auto* r = std::get_if<Rect>(&*g)) return geometry::distance_to_rect(*r, p);
  if (const auto* s = std::get_if<Segment>(&*g)) return geometry::distance_to_segment(p, s->start, s->end);
  if (const auto* pts = std::get_if<PointList>(&*g)) {
    if (pts->empty()) return std::nullopt;
    // A single point forms no segment, and the loop below would leave the distance infinite.
    if (pts->size() == 1) return p.distance_to(Point{pts->front().x, pts->front().y});
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < pts->size(); ++i) {
      best = std::fmin(
          best, geometry::distance_to_segment(p, {(*pts)[i - 1].x, (*pts)[i - 1].y}, {(*pts)[i].x, (*pts)[i].y}));
    }
    return best;
  }
  const auto bounds = handles::visual_bounds(a, measurer, zoom);
  if (!bounds) return std::nullopt;
  return geometry::distance_to_rect(*bounds, p);
}

}  // namespace quorbit::core::annotation

namespace quorbit::core::annotation::handles {

std::optional<Rect> visual_bounds(const Annotation& a, const TextMeasurer& measurer, double zoom) {
  const auto g = a.geometry();
  if (!g) return std::nullopt;
  if (const auto* r = std::get_if<Rect>(&*g)) return *r;
  if (std::holds_alternative<Segment>(*g)) return segment_bounds(a);
  if (const auto* pts = std::get_if<PointList>(&*g)) return bounds_of(*pts, a.stroke_width);
  if (a.kind == AnnotationKind::text) return text_bounds(a, measurer, zoom);
  return number_bounds(a, zoom);
}

std::optional<Rect> segment_bounds(const Annotation& a) {
  if (!(a.x1 && a.y1 && a.x2 && a.y2)) return std::nullopt;
  const Point s{*a.x1, *a.y1}, e{*a.x2, *a.y2};
  if (a.kind == AnnotationKind::arrow) {
    // When there is no drawn path, the start, control and end points stand in for it.
    if (auto path = arrow::drawn_path(a)) return bounds_of(*path, a.stroke_width);
    return bounds_of(std::vector<Point>{s, arrow::control_point(s, e, arrow::curvature_of(a)), e}, a.stroke_width);
  }
  return bounds_of(std::vector<Point>{s, e}, a.stroke_width);
}

std::optional<Rect> bounds_of(const std::vector<Point>& points, double stroke_width) {
  if (points.empty()) return std::nullopt;
  Rect r = Rect::of(points.front().x, points.front().y, 0, 0);
  for (std::size_t i = 1; i < points.size(); ++i) r = r.union_with(Rect::of(points[i].x, points[i].y, 0, 0));
  // The stroke width is a minimum side, not an added border: a line from (0, 10) to (100, 10) with
  // stroke 4 gets y 8 to 12 and keeps its width of 100.
  const double m = std::isnan(stroke_width) ? 1.0 : std::fmax(stroke_width, 1.0);
  const Point c = r.center();
  const double w = std::fmax(std::fabs(r.width), m);
  const double h = std::fmax(std::fabs(r.height), m);
  return Rect::of(c.x - w / 2, c.y - h / 2, w, h);
}

std::optional<Rect> bounds_of(const PointList& points, double stroke_width) {
  std::vector<Point> pts;
  pts.reserve(points.size());
  for (const auto& p : points) pts.push_back({p.x, p.y});
  return bounds_of(pts, stroke_width);
}

std::vector<const Annotation*> annotations_at(const std::vector<Annotation>& annotations, const TextMeasurer& measurer,
                                              double x, double y, double tolerance, double zoom) {
  // The pointers refer into the caller's vector, so the result is valid only while that vector is
  // neither changed nor destroyed.
  std::vector<std::pair<double, const Annotation*>> hits;
  for (const auto& a : annotations) {
    const auto d = distance_to(a, measurer, Point{x, y}, zoom);
    // A NaN distance fails this test, which also keeps NaN out of the sort, where it would break
    // the ordering.
    if (d && *d <= tolerance) hits.emplace_back(*d, &a);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<const Annotation*> out;
  out.reserve(hits.size());
  for (const auto& [d, a] : hits) out.push_back(a);
  return out;
}

Annotation translate(const Annotation& a, double dx, double dy) {
  Annotation out = a;
  // Whichever coordinates are set are moved, whatever the kind; sizes and curvature do not depend
  // on position.
  for (auto* f : {&out.x, &out.x1, &out.x2})
    if (*f) **f += dx;
  for (auto* f : {&out.y, &out.y1, &out.y2})
    if (*f) **f += dy;
  if (out.points) {
    for (auto& p : *out.points) {
      p.x += dx;
      p.y += dy;
    }
  }
  return out;
}

Annotation scale(const Annotation& a, double f) {
  Annotation out = a;
  if (a.x && a.y && a.width && a.height) {
    const Rect r = Rect::of(*a.x, *a.y, *a.width, *a.height).normalized();
    // Sizes and centre are read from a normalised copy of the original, so writing out does not
    // disturb later lines. With x 10, width 20 and f 2, the width becomes 40 and x becomes 0; the
    // centre stays at 20.
    out.width = f * r.width;
    out.height = f * r.height;
    out.x = r.x + r.width / 2 - f * r.width / 2;
    out.y = r.y + r.height / 2 - f * r.height / 2;
  }
  if (a.x1 && a.y1 && a.x2 && a.y2) {
    const double mx = (*a.x1 + *a.x2) / 2, my = (*a.y1 + *a.y2) / 2;
    out.x1 = mx + f * (*a.x1 - mx);
    out.y1 = my + f * (*a.y1 - my);
    out.x2 = mx + f * (*a.x2 - mx);
    out.y2 = my + f * (*a.y2 - my);
    // The curvature grows with the distance between the ends, so the arrow keeps its shape.
    if (out.arrow_curvature) *out.arrow_curvature *= f;
  }
  if (out.points && !out.points->empty()) {
    // The fixed point is the mean of the points, not the centre of their bounds, so a dense
    // cluster of points draws it nearer.
    double gx = 0, gy = 0;
    for (const auto& p : *out.points) {
      gx += p.x;
      gy += p.y;
    }
    gx /= static_cast<double>(out.points->size());
    gy /= static_cast<double>(out.points->size());
    for (auto& p : *out.points) p = {gx + f * (p.x - gx), gy + f * (p.y - gy)};
  }
  if (a.kind == AnnotationKind::text || a.kind == AnnotationKind::number)
    out.font_size = f * a.font_size.value_or(24.0);
  return out;
}

}  // namespace quorbit::core::annotation::handles
