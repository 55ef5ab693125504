// Grounded operations and their resolution into annotations; see grounded_plan.h.
#include "core/grounding/grounded_plan.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/annotation/callout.h"
#include "core/intent/vocabulary.h"
#include "core/regex/text.h"

namespace quorbit::core::grounding {

namespace {

using annotation::Annotation;

// Whole numbers get one decimal, so 12 prints as "12.0" and 2.5 as "2.5". From 1e16 up the
// shortest form is used, which avoids a long run of digits.
std::string padding_text(double p) {
  if (std::trunc(p) == p && std::fabs(p) < 1e16) return fmt::format("{:.1f}", p);
  return fmt::format("{}", p);
}

// std::unexpected converts to any expected with this error type, so annotation_for and resolve can
// both return it directly.
std::unexpected<GroundedPlanError> error(GroundedPlanError::Kind kind, std::string value) {
  return std::unexpected(GroundedPlanError{kind, std::move(value)});
}

// Kinds that need a rectangle. annotation_for handles them first; arrow, line, text and number
// have their own branches below.
bool is_rect_kind(AnnotationKind k) {
  return k == AnnotationKind::box || k == AnnotationKind::ellipse || k == AnnotationKind::triangle ||
         k == AnnotationKind::highlight || k == AnnotationKind::redact || k == AnnotationKind::pixelate;
}

// The largest font size (8 … the rectangle's height, at most 512) at which the text fits the rectangle.
double fitted_label_size(const std::optional<std::string>& text, const Rect& r, const GroundingPlatform& platform) {
  const double w = r.width, h = r.height;
  // With no text or no usable area there is nothing to fit, so this gives the same 24 that
  // annotation_for uses for text at a point.
  if (!text || text->empty() || w == 0 || h == 0 || std::isnan(w) || std::isnan(h)) return 24;
  // The margin on each side is 8% of the shorter side, but at least 4: a 200 by 50 rectangle has a
  // margin of 4 and leaves 192 by 42.
  const double m = std::fmax(0.08 * std::fmin(std::fabs(w), std::fabs(h)), 4);
  const double avail_w = std::fabs(w) - 2 * m, avail_h = std::fabs(h) - 2 * m;
  if (!(avail_w > 0) || !(avail_h > 0)) return 8;
  double lo = 8, hi = std::fmin(std::fmax(std::fabs(h), 8.0), 512.0);
  // Bisection: lo moves up to sizes that fit and hi down to those that don't. Eighteen halvings
  // shrink the widest range, 8 to 512, to under 0.002. This relies on measured text growing with
  // its size. If no tried size fits, lo stays at 8.
  for (int round = 0; round < 18; ++round) {
    const double s = (lo + hi) / 2;
    const auto size = platform.measure_text(*text, s);
    // Padding grows with the font: at size 20 it is 7, so the text needs 14 more in width and 7
    // more in height.
    const double pad = std::fmax(0.35 * s, 4);
    if (size.width + 2 * pad <= avail_w && size.height + pad <= avail_h) {
      lo = s;
    } else {
      hi = s;
    }
  }
  return std::floor(lo);
}

}  // namespace

std::string GroundedOperation::short_description() const {
  std::string out(annotation::wire_name(kind));
  if (replaces) out += " replaces=" + *replaces;
  if (target) out += " target=" + *target;
  if (from) out += " from=" + *from;
  if (to) out += " to=" + *to;
  out += fmt::format(" color={}", annotation::wire_name(color));
  if (text) {
    std::string cut;
    std::size_t i = 0, count = 0;
    // Copies whole code points, at most 60, so the cut can't split a multi-byte character and
    // leave invalid UTF-8.
    while (i < text->size() && count < 60) {
      const std::size_t start = i;
      core::text::next_code_point(*text, i);
      cut.append(*text, start, i - start);
      ++count;
    }
    out += " text=\"" + cut + "\"";
  }
  if (padding != 0) out += " padding=" + padding_text(padding);
  return out;
}

// value holds an id for UnknownTarget and the name of the annotation kind for the other cases.
std::string GroundedPlanError::message() const {
  switch (kind) {
    case Kind::UnknownTarget:
      return fmt::format("The model selected unknown local target {}. Nothing was uploaded or changed.", value);
    case Kind::NoRectangularBounds:
      return fmt::format(
          "The local tools could not find rectangular bounds for the requested {}. Point more precisely, draw a "
          "lasso, or turn off Local Grounding.",
          value);
    case Kind::MissingEndpoints:
      return fmt::format("The local tools need two identifiable endpoints for a {}.", value);
    case Kind::NoPosition:
      return fmt::format("The local tools could not find a position for the requested {}.", value);
  }
  return {};
}

namespace grounded_plan {

// False for an unknown id as well as for a candidate of another source; resolve uses it to check
// what may be deleted or replaced.
bool is_annotation(const GroundingScene& scene, std::string_view id) {
  const auto* c = scene.candidate(id);
  return c && c->source == CandidateSource::ExistingAnnotation;
}

double clamped_padding(double p) { return p < -100 ? -100 : (p > 100 ? 100 : p); }

// Moves each side out by p, or in when p is negative, then clips to the image. With p = 5, a 40 by
// 20 rectangle at (10, 10) becomes 50 by 30 at (5, 5).
Rect padded_within_image(const Rect& rect, const GroundingScene& scene, double p) {
  if (rect.is_null()) return rect;
  const double w = std::fabs(rect.width) + 2 * p, h = std::fabs(rect.height) + 2 * p;
  // A negative padding larger than half a side leaves nothing: a height of 20 with p = -12 gives
  // -4, so the null rectangle is returned.
  if (w < 0 || h < 0) return Rect::null();
  const Rect grown = Rect::of(rect.min_x() - p, rect.min_y() - p, w, h);
  return grown.intersection(Rect::of(0, 0, scene.width, scene.height));
}

// Turns one operation into an annotation by looking up its ids in the scene. The style is set
// first, then the branch for the kind sets the geometry. The order of the branches matters, since
// a line with a target must be caught before the one for two endpoints.
std::expected<Annotation, GroundedPlanError> annotation_for(const GroundedOperation& op, const GroundingScene& scene,
                                                            const GroundingPlatform& platform) {
  using E = GroundedPlanError::Kind;
  const std::string kind_name(annotation::wire_name(op.kind));
  Annotation a = Annotation::make(op.kind);
  a.replaces = op.replaces;
  a.color = op.color;
  a.text = op.text;
  const double max_stroke = (op.kind == AnnotationKind::arrow || op.kind == AnnotationKind::line) ? 100 : 32;
  // fmax comes first because it turns a NaN into 1, which clamp alone would let through. A width
  // of 50 stays 50 on an arrow but becomes 32 on a box.
  a.stroke_width = std::clamp(std::fmax(op.stroke_width, 1.0), 1.0, max_stroke);
  if (op.font_size) a.font_size = std::clamp(*op.font_size, 8.0, 160.0);

  if (is_rect_kind(op.kind)) {
    if (!op.target) {
      // A replacement may change only the style: it is returned with no geometry set here, whereas
      // a new annotation can't do without a place.
      if (op.replaces) return a;
      return error(E::NoRectangularBounds, kind_name);
    }
    const auto* target = scene.candidate(*op.target);
    if (!target) return error(E::UnknownTarget, *op.target);
    std::optional<Rect> rect;
    if (target->rect) {
      rect = *target->rect;
    } else if (target->point && op.replaces) {
      // A bare point has no size, so the size of the replaced annotation is kept and centred on
      // it: 80 by 40 moved to (100, 100) starts at (60, 80).
      const auto* replaced = scene.candidate(*op.replaces);
      if (replaced && replaced->rect) {
        const double w = std::fabs(replaced->rect->width), h = std::fabs(replaced->rect->height);
        rect = Rect::of(target->point->x - w / 2, target->point->y - h / 2, w, h);
      }
    }
    if (!rect) return error(E::NoRectangularBounds, kind_name);
    const Rect padded = padded_within_image(*rect, scene, clamped_padding(op.padding));
    a.set_geometry(padded);  // a null rectangle stays null and is not drawn
    annotation::make_redaction_opaque(a);
    return a;
  }
  // A line with a target is an underline of that target, even if from and to are also given.
  if (op.kind == AnnotationKind::line && op.target) {
    const auto* target = scene.candidate(*op.target);
    if (!target || !target->rect) return error(E::NoRectangularBounds, kind_name);
    const Rect r = padded_within_image(*target->rect, scene, clamped_padding(op.padding));
    if (target->source == CandidateSource::GestureBounds) {
      const auto words = intent::vocabulary::words(target->label);
      // A stroke the user drew as a line keeps its slant: for target G1 the endpoints are looked
      // up as G1S and G1E. If either is absent, the code falls through to the horizontal
      // underline.
      const auto* s = scene.candidate(*op.target + "S");
      const auto* e = scene.candidate(*op.target + "E");
      if (words.contains("line") && s && e && s->center() && e->center()) {
        a.set_geometry(annotation::Segment{*s->center(), *e->center()});
        return a;
      }
    }
    // Half the stroke width, at least 2, keeps the line clear of the target: a bottom edge at 200
    // gives y = 202 for width 4 and 205 for width 10. The image height is the limit.
    const double y = std::fmin(r.max_y() + std::fmax(op.stroke_width / 2, 2.0), scene.height);
    a.set_geometry(annotation::Segment{{r.min_x(), y}, {r.max_x(), y}});
    return a;
  }
  if (op.kind == AnnotationKind::arrow || op.kind == AnnotationKind::line) {
    if (!op.from || !op.to) {
      if (op.replaces) return a;
      return error(E::MissingEndpoints, kind_name);
    }
    const auto* from = scene.candidate(*op.from);
    if (!from) return error(E::UnknownTarget, *op.from);
    const auto* to = scene.candidate(*op.to);
    if (!to) return error(E::UnknownTarget, *op.to);
    // A candidate can exist and still have no centre, for example with a null rectangle and no
    // point, so this must be tested before the values are read.
    if (!from->center() || !to->center()) return error(E::MissingEndpoints, kind_name);
    a.set_geometry(annotation::Segment{*from->center(), *to->center()});
    return a;
  }
  if (op.kind == AnnotationKind::text || op.kind == AnnotationKind::number) {
    if (!op.target) {
      if (op.replaces) return a;
      return error(E::NoPosition, kind_name);
    }
    const auto* target = scene.candidate(*op.target);
    if (!target) return error(E::UnknownTarget, *op.target);
    if (op.kind == AnnotationKind::text) {
      if (target->rect) {
        a.set_geometry(*target->rect);
        // An explicit size, already clamped to 8 to 160 above, wins; only a missing one is fitted
        // to the rectangle.
        if (!a.font_size) a.font_size = fitted_label_size(op.text, *target->rect, platform);
        return a;
      }
      if (target->point) {
        a.set_geometry(annotation::Anchor{*target->point});
        if (!a.font_size) a.font_size = 24;
        return a;
      }
      return error(E::NoPosition, kind_name);
    }
    // A number is anchored at one point even when its target has a rectangle; the rectangle then
    // serves only to choose the font size.
    const auto center = target->center();
    if (!center) return error(E::NoPosition, kind_name);
    a.set_geometry(annotation::Anchor{*center});
    if (!a.font_size) {
      a.font_size = target->rect ? annotation::text_layout::fitted_number_font_size(*target->rect) : 24.0;
    }
    return a;
  }
  return error(E::NoPosition, kind_name);
}

// All or nothing: the first error is returned and the annotations built so far are discarded. On
// success they are in the order of the operations.
std::expected<annotation::AnnotationPlan, GroundedPlanError> resolve(const GroundedPlan& plan,
                                                                     const GroundingScene& scene,
                                                                     const GroundingPlatform& platform) {
  // Deletions and replacements are checked before anything is built, so a plan that names
  // something other than an existing annotation fails early. annotation_for doesn't repeat this
  // check for replaces.
  for (const auto& id : plan.deletions)
    if (!is_annotation(scene, id)) return error(GroundedPlanError::Kind::UnknownTarget, id);
  for (const auto& op : plan.operations)
    if (op.replaces && !is_annotation(scene, *op.replaces)) {
      return error(GroundedPlanError::Kind::UnknownTarget, *op.replaces);
    }
  annotation::AnnotationPlan out;
  out.reply = plan.reply;
  out.deletions = plan.deletions;
  out.clear = plan.clear;
  for (const auto& op : plan.operations) {
    auto a = annotation_for(op, scene, platform);
    if (!a) return std::unexpected(a.error());
    out.annotations.push_back(std::move(*a));
  }
  return out;
}

}  // namespace grounded_plan

}  // namespace quorbit::core::grounding
