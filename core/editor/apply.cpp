// Plan normalisation and application: a planner's plan is normalised against what the
// user said and drew, applied with undrawable annotations repaired or refused, given a
// callout label when the request asked for one, and recorded as one undo step.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/annotation/arrow.h"
#include "core/editor/callout_layout.h"
#include "core/editor/session.h"
#include "core/intent/vocabulary.h"

namespace quorbit::core::editor {

namespace {

using annotation::AnnotationPlan;

// Turns a planner's outcome into a new annotation list in three stages. normalized_plan rewrites a
// copy of the plan from the request's words and pointer trail; apply resolves deletions and
// replacements through a label-to-id map and tries to rebuild geometry that can't be drawn;
// apply_planning_outcome_measured runs both, lays out a callout label if one was requested and
// commits the list. The session's document is written only in that last step, so a cancelled call
// leaves it as it was. Labels serve only to tie the plan to existing annotations, and the finished
// list carries none.
bool is_rect_kind(AnnotationKind k) {
  return k == AnnotationKind::box || k == AnnotationKind::ellipse || k == AnnotationKind::triangle ||
         k == AnnotationKind::highlight || k == AnnotationKind::redact || k == AnnotationKind::pixelate;
}

// Scores each stroke by the sum of its endpoint distances to a and b, taking the better of the two
// directions, so an arrow drawn head first still matches. On a tie the earlier stroke stays,
// because a later one must be strictly closer.
const trail::StrokeGesture* matching_arrow_gesture(const trail::TrailAnalysis& t, Point a, Point b) {
  const trail::StrokeGesture* best = nullptr;
  double best_d = 0;
  for (const auto& s : t.strokes) {
    const double d =
        std::fmin(a.distance_to(s.start) + b.distance_to(s.end), a.distance_to(s.end) + b.distance_to(s.start));
    if (!best || std::is_lt(std::strong_order(d, best_d))) {
      best = &s;
      best_d = d;
    }
  }
  // The limit covers both ends together and grows with the arrow: at length 200 it is 2 * 36 = 72,
  // while at length 50 the floor of 16 applies and it is 32. Beyond it the arrow counts as
  // unrelated to the strokes.
  if (best && best_d <= 2 * std::fmax(0.18 * a.distance_to(b), 16)) return best;
  return nullptr;
}

AnnotationPlan normalizing_drawing_intent(AnnotationPlan p, std::string_view instruction,
                                          const trail::TrailAnalysis& t) {
  const auto words = intent::vocabulary::words(instruction);
  std::size_t colours = 0;
  for (auto name : annotation::kColorNames) colours += words.contains(name);
  const bool one_colour = colours == 1;
  const bool underline = intent::vocabulary::has_underline_intent(instruction);
  const bool oriented = intent::vocabulary::mentions_any(
      words, {"diagonal", "diagonally", "slanted", "tilted", "angled", "angle", "vertical"});
  bool converted = false;
  for (auto& a : p.annotations) {
    // A redaction keeps its planned colour only when the instruction names exactly one colour.
    // With none, or with two such as "red" and "blue", it becomes black.
    if (a.kind == AnnotationKind::redact && !one_colour) a.color = AnnotationColor::black;
    if (a.kind == AnnotationKind::arrow && !a.replaces && a.x1 && a.y1 && a.x2 && a.y2) {
      if (const auto* g = matching_arrow_gesture(t, {*a.x1, *a.y1}, {*a.x2, *a.y2})) {
        auto path = g->points;
        // Puts the path in the planned direction. For a plan from (0,0) to (100,0) and a stroke
        // drawn from (98,2) to (3,1), the tail is nearer the stroke's end, so the points are
        // reversed. This has to come before the endpoints and curvature are read from the path.
        if (path.size() >= 2 && Point{*a.x1, *a.y1}.distance_to(g->end) < Point{*a.x1, *a.y1}.distance_to(g->start)) {
          std::reverse(path.begin(), path.end());
        }
        if (!path.empty()) {
          a.x1 = path.front().x, a.y1 = path.front().y, a.x2 = path.back().x, a.y2 = path.back().y;
          a.arrow_curvature = annotation::arrow::fitted_curvature(path, path.front(), path.back());
          annotation::PointList points;
          for (const auto& q : path) points.push_back({q.x, q.y});
          a.points = std::move(points);
        }
      }
    }
    // At most one new box or line per plan becomes the underline; the converted flag leaves later
    // ones alone, and edits of existing annotations are skipped.
    if (underline && !converted && !a.replaces && (a.kind == AnnotationKind::box || a.kind == AnnotationKind::line)) {
      std::optional<Rect> r;
      if (a.x && a.y && a.width && a.height) r = Rect::of(*a.x, *a.y, *a.width, *a.height).normalized();
      const auto below = [&] {
        // Because r is normalized, y plus height is its lower edge. The line sits half a stroke
        // width below it, but at least 2: a box at y 100 with height 20 and stroke width 10 gives
        // y = 125.
        const double y = r->y + r->height + std::fmax(a.stroke_width * 0.5, 2.0);
        a.x1 = r->x, a.x2 = r->x + r->width, a.y1 = y, a.y2 = y;
      };
      bool change = false;
      if (!t.strokes.empty()) {
        change = true;
        const auto& s = t.strokes[0];
        // A drawn stroke decides before the planned geometry does. A straight one supplies the
        // endpoints itself; for another shape the line goes under the planned rectangle, if there
        // is one.
        if (s.shape == trail::StrokeShape::Line) {
          a.x1 = s.start.x, a.y1 = s.start.y, a.x2 = s.end.x, a.y2 = s.end.y;
        } else if (r) {
          below();
        }
      } else if (r || (a.x1 && a.y1 && a.x2 && a.y2)) {
        change = true;
        if (r) below();
      }
      if (change) {
        converted = true;
        a.kind = AnnotationKind::line;
        if (!oriented && a.x1 && a.y1 && a.x2 && a.y2) {
          const double dx = *a.x2 - *a.x1, dy = *a.y2 - *a.y1;
          // Levels a line that is within 15 degrees of horizontal, unless the user asked for a
          // slant. With dx 100, a dy of 20 is about 11 degrees, so y values 50 and 70 both become
          // 60; a dy of 30 is about 17 degrees and stays.
          if (std::isfinite(dx) && dx != 0 && std::isfinite(dy) &&
              std::atan2(std::fabs(dy), std::fabs(dx)) <= std::numbers::pi / 12) {
            const double mid = *a.y1 + dy * 0.5;
            a.y1 = mid, a.y2 = mid;
          }
        }
        // Drops the box fields and any point list, so the annotation is described by its endpoints
        // alone.
        a.x.reset(), a.y.reset(), a.width.reset(), a.height.reset(), a.points.reset();
      }
    }
  }
  // Only a plan with annotations gets the stock reply; one that merely deletes or clears keeps its
  // empty reply.
  if (p.reply.empty() && !p.annotations.empty()) p.reply = "Done.";
  return p;
}

}  // namespace

// The order of the steps matters. Number markers are settled before text insertion, so a text
// annotation turned into a number is no longer matched by the text rules, and marker names are
// stripped last, from the final texts.
AnnotationPlan normalized_plan(const PlanningRequest& request, const PlanningOutcome& outcome) {
  intent::marker_sanitizer::MarkerSet markers(outcome.markers.begin(), outcome.markers.end());
  for (const auto& p : request.trail.pauses) markers.insert(fmt::format("P{}", p.number));
  for (const auto& r : request.trail.regions) markers.insert(fmt::format("R{}", r.number));
  for (const auto& g : request.trail.strokes) {
    // A stroke has three names: number 3 yields G3, G3S and G3E.
    markers.insert(fmt::format("G{}", g.number));
    markers.insert(fmt::format("G{}S", g.number));
    markers.insert(fmt::format("G{}E", g.number));
  }
  for (const auto& a : request.annotations)
    if (a.label) markers.insert(*a.label);
  // A marker name that occurs in the user's own text is taken out of the set, so wanted content
  // with that name is not stripped below.
  std::erase_if(markers, [&](const std::string& m) {
    return intent::marker_sanitizer::marker_pattern(m).is_match(request.intent.text);
  });

  AnnotationPlan p = outcome.plan;
  if (!request.intent.freehand) {
    std::erase_if(p.annotations, [&](const Annotation& a) {
      if (a.kind != AnnotationKind::freehand) return false;
      // An edit of an existing freehand drawing survives even when the request isn't a freehand
      // one. Testing a.replaces first matters, since two empty optionals compare equal and would
      // match an unlabelled drawing.
      return !(a.replaces &&
               std::any_of(request.annotations.begin(), request.annotations.end(), [&](const Annotation& e) {
                 return e.label == a.replaces && e.kind == AnnotationKind::freehand;
               }));
    });
  }
  p = normalizing_drawing_intent(std::move(p), request.instruction, request.trail);
  if (request.intent.number_marker) {
    for (auto& a : p.annotations) {
      if (!a.replaces && (a.kind == AnnotationKind::number || a.kind == AnnotationKind::text)) {
        a.kind = AnnotationKind::number;
        a.text = request.intent.number_marker->text;
        // Only the first new number or text annotation takes the requested marker text.
        break;
      }
    }
  }
  if (request.intent.text_insertion) {
    if (const auto& content = request.intent.text_insertion->content) {
      for (auto& a : p.annotations)
        if (!a.replaces && a.kind == AnnotationKind::text) a.text = *content;
    } else {
      // Remembers whether there was anything to remove, so the prompt below replaces the reply
      // only when this step emptied the plan and no deletion or clear is left to carry out.
      const bool had = !p.annotations.empty();
      std::erase_if(p.annotations, [](const Annotation& a) { return !a.replaces && a.kind == AnnotationKind::text; });
      if (had && p.annotations.empty() && p.deletions.empty() && !p.clear) {
        p.reply = "Say what text to add and point where it should go.";
      }
    }
  }
  if (!markers.empty()) {
    for (auto& a : p.annotations) {
      if (!a.replaces && (a.kind == AnnotationKind::number || a.kind == AnnotationKind::text) && a.text) {
        a.text = intent::marker_sanitizer::removing(markers, *a.text);
      }
    }
    // A reply that mentions a marker is replaced whole rather than having words cut out of it.
    if (intent::marker_sanitizer::contains(markers, p.reply)) p.reply = "Done.";
  }
  return p;
}

// If two annotations share a label, the later one wins; unlabelled ones are left out.
std::map<std::string, std::string> label_map(const std::vector<Annotation>& annotations) {
  std::map<std::string, std::string> out;
  for (const auto& a : annotations)
    if (a.label) out[*a.label] = a.id;
  return out;
}

// Works on copies and reports through the result, leaving current untouched. After a clear the
// list starts empty, so an annotation meant to replace an old one finds no target and is added as
// a new one.
ApplyResult apply(const AnnotationPlan& plan, const std::vector<Annotation>& current,
                  const std::map<std::string, std::string>& labels, const PlanningOutcome& outcome, double scale) {
  ApplyResult res;
  auto& list = res.annotations;
  if (!plan.clear) list = current;
  for (const auto& label : plan.deletions) {
    const auto it = labels.find(label);
    // A label missing from the map is ignored. Matching goes by id, so the list's own labels need
    // not agree with the map.
    if (it != labels.end()) std::erase_if(list, [&](const Annotation& a) { return a.id == it->second; });
  }
  for (const auto& planned : plan.annotations) {
    Annotation a = planned.scaled(scale);
    if (a.replaces) {
      const auto it = labels.find(*a.replaces);
      auto existing = it == labels.end() ? list.end()
                                         : std::find_if(list.begin(), list.end(),
                                                        [&](const Annotation& e) { return e.id == it->second; });
      if (existing != list.end()) {
        // The merge is tried on a copy and stored only if it can be drawn. It is stored in the
        // same slot, which keeps the annotation's place in the drawing order.
        Annotation merged = a.merged_over(*existing);
        if (merged.is_renderable()) {
          *existing = std::move(merged);
        } else {
          res.rejected.push_back(fmt::format("edit to {} left it undrawable ({}) — kept the original", *a.replaces,
                                             merged.short_description()));
        }
        continue;
      }
    }
    a.label.reset();
    a.replaces.reset();
    if (a.is_renderable()) {
      list.push_back(std::move(a));
      continue;
    }
    // The first repair fills only empty fields, from the plan's other way of stating geometry. A
    // box given as (10,20) to (110,60) gets x 10, y 20, width 100 and height 40; an arrow with x
    // 10 and width 100 gets x2 = 110.
    Annotation fixed = a;
    if (is_rect_kind(a.kind)) {
      if (!fixed.x) fixed.x = a.x1;
      if (!fixed.y) fixed.y = a.y1;
      if (!fixed.width && fixed.x && a.x2) fixed.width = *a.x2 - *fixed.x;
      if (!fixed.height && fixed.y && a.y2) fixed.height = *a.y2 - *fixed.y;
    } else if (a.kind == AnnotationKind::arrow || a.kind == AnnotationKind::line) {
      if (!fixed.x1) fixed.x1 = a.x;
      if (!fixed.y1) fixed.y1 = a.y;
      if (!fixed.x2 && fixed.x1 && a.width) fixed.x2 = *fixed.x1 + *a.width;
      if (!fixed.y2 && fixed.y1 && a.height) fixed.y2 = *fixed.y1 + *a.height;
    } else if (a.kind == AnnotationKind::text || a.kind == AnnotationKind::number) {
      if (!fixed.x) fixed.x = a.x1;
      if (!fixed.y) fixed.y = a.y1;
    }
    bool ok = a.kind != AnnotationKind::freehand && fixed.is_renderable();
    if (!ok && a.kind != AnnotationKind::freehand) {
      // The second repair starts again from the planned annotation, so half-filled fields from the
      // first don't linger. It borrows the outcome's path or target, to which scale is not applied
      // here. Freehand drawings get neither repair.
      fixed = a;
      const auto& target = outcome.target;
      if (is_rect_kind(a.kind) && target) {
        fixed.set_geometry(*target);
      } else if (a.kind == AnnotationKind::arrow || a.kind == AnnotationKind::line) {
        if (outcome.path.size() >= 2) {
          fixed.set_geometry(annotation::Segment{outcome.path.front(), outcome.path.back()});
        } else if (target) {
          // With no usable path, an arrow or line runs along the target's bottom edge from left to
          // right.
          fixed.set_geometry(
              annotation::Segment{{target->min_x(), target->max_y()}, {target->max_x(), target->max_y()}});
        }
      } else if (a.kind == AnnotationKind::text || a.kind == AnnotationKind::number) {
        if (!outcome.path.empty()) {
          fixed.set_geometry(annotation::Anchor{outcome.path.front()});
        } else if (target) {
          // Text and numbers fall back to the target's centre: x 100 with width 50 anchors at 125.
          fixed.set_geometry(annotation::Anchor{{target->x + target->width * 0.5, target->y + target->height * 0.5}});
        }
      }
      ok = fixed.is_renderable();
    }
    if (ok) {
      res.repaired.push_back(
          fmt::format("{} arrived with its geometry missing or in the wrong fields — recovered as {}",
                      annotation::wire_name(a.kind), fixed.short_description()));
      list.push_back(std::move(fixed));
    } else {
      res.rejected.push_back(
          fmt::format("dropped an undrawable {} ({})", annotation::wire_name(a.kind), a.short_description()));
    }
  }
  // Annotations kept from current may still carry labels, so the whole list is cleared, not just
  // the additions.
  for (auto& a : list) a.label.reset();
  return res;
}

// Returns nullopt on cancellation, checked before the plan is applied and again just before the
// commit. Up to that point document_, history_ and reply_ are unchanged.
std::optional<ApplyResult> EditorSession::apply_planning_outcome_measured(
    const PlanningRequest& request, const PlanningOutcome& outcome, const CancelFlag& cancel,
    const grounding::GroundingPlatform& platform) {
  const AnnotationPlan p = normalized_plan(request, outcome);
  if (cancel.is_cancelled()) return std::nullopt;
  ApplyResult res = apply(p, document_.annotations, label_map(request.annotations), outcome, outcome.scale);
  if (request.intent.callout && !res.annotations.empty()) {
    const auto is_new = [&](const Annotation& a) {
      return std::none_of(document_.annotations.begin(), document_.annotations.end(),
                          [&](const Annotation& e) { return e.id == a.id; });
    };
    auto mark = std::find_if(res.annotations.begin(), res.annotations.end(), [&](const Annotation& a) {
      return is_new(a) && (a.kind == AnnotationKind::box || a.kind == AnnotationKind::ellipse);
    });
    if (mark != res.annotations.end()) {
      // A copy is needed because the erase below shifts elements and invalidates mark; the outline
      // is found again by id afterwards.
      const Annotation outline = *mark;
      // New arrows, lines, texts and numbers make way for the composed label and leader.
      // Annotations already in the document stay.
      std::erase_if(res.annotations, [&](const Annotation& a) {
        return a.id != outline.id && is_new(a) &&
               (a.kind == AnnotationKind::arrow || a.kind == AnnotationKind::line || a.kind == AnnotationKind::text ||
                a.kind == AnnotationKind::number);
      });
      const Rect r = (outline.x && outline.y && outline.width && outline.height)
                         ? Rect::of(*outline.x, *outline.y, *outline.width, *outline.height).normalized()
                         : Rect::of(0, 0, 0, 0);
      // Time 0 lets pauses from any point of the trail, counted from 0, serve as the hint.
      const auto hint = label_hint(request.trail, r, 0, document_.shot.width, document_.shot.height);
      std::vector<Rect> obstacles;
      for (const auto& a : res.annotations)
        if (a.id != outline.id)
          if (auto f = placement_footprint(a, platform)) obstacles.push_back(*f);
      auto composed = compose_callout_label(outline, request.intent.callout->label, hint, obstacles,
                                            document_.shot.width, document_.shot.height, platform);
      auto at = std::find_if(res.annotations.begin(), res.annotations.end(),
                             [&](const Annotation& a) { return a.id == outline.id; });
      std::vector<Annotation> extra;
      if (composed.leader) extra.push_back(std::move(*composed.leader));
      extra.push_back(std::move(composed.label));
      // Leader and label go directly after the outline, the label last so it is drawn over the
      // leader.
      res.annotations.insert(at + 1, extra.begin(), extra.end());
    }
  }
  if (cancel.is_cancelled()) return std::nullopt;
  const auto produced = res.annotations;
  // The whole plan becomes one undo step, and none is recorded if the list ends up equal to the
  // old one.
  history_.perform(document_, [&](EditorDocument& d) { d.annotations = produced; });
  reply_ = res.rejected.empty() ? p.reply : fmt::format("{} ({} change rejected)", p.reply, res.rejected.size());
  return res;
}

}  // namespace quorbit::core::editor
