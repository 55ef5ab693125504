// The local grounding analyzer; see analyzer.h.
#include "core/grounding/analyzer.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::grounding {

namespace {

// Number of analysed images kept; the least recently used one is dropped first.
constexpr std::size_t kCacheSize = 3;

// Reduces the pointer trail to points of interest: pauses as they are, regions and strokes by
// their centres. An empty result makes the functions below fall back to the request text or to the
// given order.
std::vector<Point> trail_anchors(const trail::TrailAnalysis& t) {
  std::vector<Point> out;
  for (const auto& p : t.pauses) out.push_back(p.point);
  for (const auto& r : t.regions) out.push_back(r.rect.center());
  for (const auto& s : t.strokes) out.push_back(s.rect.center());
  return out;
}

// Returns nothing for a candidate without a centre. With no anchors the distance would be
// infinity, so callers test for that case first.
std::optional<double> nearest_anchor(const GroundingCandidate& c, const std::vector<Point>& anchors) {
  const auto center = c.center();
  if (!center) return std::nullopt;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& a : anchors) best = std::fmin(best, center->distance_to(a));
  return best;
}

// Cuts the recogniser's suffix: "Save [confidence 0.9]" gives "Save". The result is a view into
// the label and must not outlive it.
std::string_view text_of_label(std::string_view label) {
  const auto at = label.find(" [confidence ");
  return core::text::trim(at == std::string_view::npos ? label : label.substr(0, at));
}

// Gives a box without words of its own a readable label by appending up to three texts found
// inside it.
void label_with_contained_text(GroundingCandidate& c, const std::vector<GroundingCandidate>& text) {
  if (!c.rect || c.rect->is_null()) return;
  std::vector<std::pair<std::string, double>> found;
  std::vector<std::string> seen;
  for (const auto& t : text) {
    if (!t.rect) continue;
    const auto center = t.center();
    // The centre decides, so text that sticks out over the edge of the box still counts as inside.
    if (!center || !contains(*c.rect, *center)) continue;
    const std::string_view words = text_of_label(t.label);
    if (words.empty()) continue;
    const std::string lowered = core::text::to_lower(words);
    // Repeats are dropped regardless of case, so "Save" and "SAVE" use one place. The first
    // spelling and its area are kept.
    if (std::find(seen.begin(), seen.end(), lowered) != seen.end()) continue;
    seen.push_back(lowered);
    found.emplace_back(std::string(words), area(*t.rect));
  }
  // Larger text comes first, and equal areas keep their order in the input.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (found.size() > 3) found.resize(3);
  if (found.empty()) return;
  std::string list;
  // The separator carries the inner quotes: Save and Cancel give Save", "Cancel, and the outer
  // quotes are added below.
  for (const auto& [words, a] : found) list += (list.empty() ? "" : "\", \"") + words;
  c.label += "; contains OCR \"" + list + "\"";
}

std::vector<GroundingCandidate> annotation_candidates(const std::vector<annotation::Annotation>& annotations,
                                                      const std::optional<std::string>& selected) {
  std::vector<GroundingCandidate> out;
  for (const auto& a : annotations) {
    // The label becomes the candidate's id, so an annotation without one could not be referred to.
    if (!a.label) continue;
    GroundingCandidate c;
    c.id = *a.label;
    c.label = fmt::format("{} {}{}", annotation::wire_name(a.kind), annotation::wire_name(a.color),
                          selected && *selected == *a.label ? " SELECTED" : "");
    // A stored box wins over the geometry. Normalising handles one with negative width or height.
    if (a.x && a.y && a.width && a.height) {
      c.rect = Rect::of(*a.x, *a.y, *a.width, *a.height).normalized();
    } else if (const auto g = a.geometry()) {
      if (const auto* s = std::get_if<annotation::Segment>(&*g)) {
        // A segment is represented by its midpoint: (10, 20) to (30, 60) gives (20, 40).
        c.point = Point{(s->start.x + s->end.x) / 2, (s->start.y + s->end.y) / 2};
      } else if (const auto* pts = std::get_if<annotation::PointList>(&*g)) {
        // A freehand list is represented by its first point; an empty list leaves the candidate
        // without a position.
        if (!pts->empty()) c.point = Point{pts->front().x, pts->front().y};
      } else if (const auto* anchor = std::get_if<annotation::Anchor>(&*g)) {
        c.point = anchor->point;
      }
    }
    c.annotation = AnnotationFacts{a.kind, a.color, a.stroke_width, a.font_size, a.text};
    c.source = CandidateSource::ExistingAnnotation;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// Looks the image up by key before paying for an analysis. The bytes are not compared, so the key
// must change whenever the image does. Failures are not stored, so the next call tries again.
std::expected<VisionObservations, std::string> LocalGroundingAnalyzer::cached_vision(
    const std::string& key, GroundingPlatform& platform, std::span<const std::uint8_t> png) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // splice relinks the entry to the front without copying it, which marks it as most recently
      // used.
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().second;
    }
  }
  auto analysed = platform.analyze_image(png);
  if (!analysed) return std::unexpected(analysed.error());
  entries_.emplace_front(key, *analysed);
  while (entries_.size() > kCacheSize) entries_.pop_back();
  return *analysed;
}

// Turns the user's pointer marks into candidates. A stroke yields three: stroke 2 becomes G2 for
// its bounds, G2S for its start and G2E for its end, so that either end of a drawn line can be
// meant separately.
std::vector<GroundingCandidate> marker_candidates(const trail::TrailAnalysis& t) {
  std::vector<GroundingCandidate> out;
  for (const auto& p : t.pauses) {
    GroundingCandidate c;
    c.id = fmt::format("P{}", p.number);
    c.label = "pointer pause";
    c.point = p.point;
    c.source = CandidateSource::PointerPause;
    out.push_back(std::move(c));
  }
  for (const auto& r : t.regions) {
    GroundingCandidate c;
    c.id = fmt::format("R{}", r.number);
    c.label = "lasso region";
    c.rect = r.rect;
    c.source = CandidateSource::Lasso;
    out.push_back(std::move(c));
  }
  for (const auto& s : t.strokes) {
    const std::string n = fmt::format("G{}", s.number);
    GroundingCandidate bounds;
    bounds.id = n;
    bounds.label =
        fmt::format("drawn {} gesture bounds", s.shape == trail::StrokeShape::Scribble ? "scribble" : "line");
    bounds.rect = s.rect;
    bounds.source = CandidateSource::GestureBounds;
    out.push_back(std::move(bounds));
    GroundingCandidate start;
    start.id = n + "S";
    start.label = "drawn gesture start";
    start.point = s.start;
    start.source = CandidateSource::GestureEndpoint;
    out.push_back(std::move(start));
    GroundingCandidate end;
    end.id = n + "E";
    end.label = "drawn gesture end";
    end.point = s.end;
    end.source = CandidateSource::GestureEndpoint;
    out.push_back(std::move(end));
  }
  return out;
}

// Picks at most 40 texts. With a trail, nearness filters and the request ranks; without one, no
// text is filtered out and the request alone ranks.
std::vector<GroundingCandidate> prioritized_ocr(const std::vector<GroundingCandidate>& text, std::string_view request,
                                                const trail::TrailAnalysis& t, double width, double height) {
  static const regex::Regex separator = regex::static_pattern(R"([^\p{Alphabetic}\p{N}]+)");
  std::vector<std::string> keys;
  // Keep the lowered text alive: the pieces point into it.
  const std::string lowered_request = core::text::to_lower(request);
  for (auto piece : separator.split(lowered_request))
    if (core::text::length(piece) >= 3) keys.emplace_back(piece);
  const auto key_of = [&](const GroundingCandidate& c) {
    const std::string lowered = core::text::to_lower(c.label);
    std::int64_t hits = 0;
    // This is a substring test: for "open Save dialog", the label "Save dialog" scores two hits,
    // so 200.
    for (const auto& k : keys) hits += lowered.find(k) != std::string::npos;
    // The better of word hits and the matcher's score wins, so a label without a whole request
    // word can still rank.
    return std::max(hits * 100, text_match::score(request, c.label));
  };
  const auto anchors = trail_anchors(t);
  struct Ranked {
    std::int64_t key;
    double distance;
    // Points into text, which outlives this call's ranking; the chosen candidates are copied at
    // the end.
    const GroundingCandidate* c;
  };
  std::vector<Ranked> ranked;
  if (!anchors.empty()) {
    // The reach scales with the image: 800 by 600 has a diagonal of 1000, so text counts up to 220
    // away.
    const double radius = std::hypot(width, height) * 0.22;
    for (const auto& c : text) {
      const auto d = nearest_anchor(c, anchors);
      // Text out of reach is dropped even when it matches the request exactly.
      if (d && *d <= radius) ranked.push_back({key_of(c), *d, &c});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.key != b.key) return a.key > b.key;
      // strong_order is a total order on doubles, which the sort needs from its comparison.
      return std::is_lt(std::strong_order(a.distance, b.distance));
    });
  } else {
    for (const auto& c : text) ranked.push_back({key_of(c), 0, &c});
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      if (a.key != b.key) return a.key > b.key;
      // The id breaks ties, so the order does not depend on how the recogniser listed the text.
      return a.c->id < b.c->id;
    });
  }
  std::vector<GroundingCandidate> out;
  for (std::size_t i = 0; i < ranked.size() && i < 40; ++i) out.push_back(*ranked[i].c);
  return out;
}

// Picks at most 30 boxes by distance to the trail alone, since they have no words to match yet.
// Without a trail the first 30 are taken in the given order.
std::vector<GroundingCandidate> prioritized_rectangles(const std::vector<GroundingCandidate>& rectangles,
                                                       const trail::TrailAnalysis& t, double width, double height) {
  const auto anchors = trail_anchors(t);
  std::vector<GroundingCandidate> out;
  if (anchors.empty()) {
    for (std::size_t i = 0; i < rectangles.size() && i < 30; ++i) out.push_back(rectangles[i]);
    return out;
  }
  // Wider than for text: a diagonal of 1000 gives 300.
  const double radius = std::hypot(width, height) * 0.3;
  std::vector<std::pair<double, const GroundingCandidate*>> near;
  for (const auto& c : rectangles) {
    const auto d = nearest_anchor(c, anchors);
    if (d && *d <= radius) near.emplace_back(*d, &c);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < near.size() && i < 30; ++i) out.push_back(*near[i].second);
  return out;
}

// Drops repeated accessibility elements and numbers the remaining ones E1, E2 and so on. Other
// candidates pass through with their ids unchanged.
std::vector<GroundingCandidate> deduplicated(std::vector<GroundingCandidate> candidates) {
  std::vector<GroundingCandidate> out;
  std::vector<const GroundingCandidate*> passed;
  std::size_t k = 0;
  for (auto& c : candidates) {
    if (c.source != CandidateSource::AccessibilityElement) {
      out.push_back(std::move(c));
      continue;
    }
    // Compares with what is already in out, since kept candidates have been moved from the input.
    // Label and exact box must agree; an element with a box never equals one without.
    const bool duplicate = std::any_of(out.begin(), out.end(), [&](const GroundingCandidate& o) {
      return o.source == CandidateSource::AccessibilityElement && o.label == c.label &&
             ((!o.rect && !c.rect) || (o.rect && c.rect && o.rect->x == c.rect->x && o.rect->y == c.rect->y &&
                                       o.rect->width == c.rect->width && o.rect->height == c.rect->height));
    });
    if (duplicate) continue;
    // Numbered after the duplicate test so that no gaps appear: if the second of three is dropped,
    // the third becomes E2.
    c.id = fmt::format("E{}", ++k);
    out.push_back(std::move(c));
  }
  return out;
}

// Collects candidates in a fixed order: markers, annotations, windows, text, detected boxes,
// accessibility elements. Duplicates go last, because contained text is part of the label they are
// compared by.
GroundingScene assemble_scene(const SceneInputs& in) {
  std::vector<GroundingCandidate> all = marker_candidates(in.trail);
  for (auto& c : annotation_candidates(in.annotations, in.selected_annotation)) all.push_back(std::move(c));
  for (std::size_t i = 0; i < in.windows.size(); ++i) {
    GroundingCandidate w;
    w.id = fmt::format("W{}", i + 1);
    w.label = in.windows[i].first;
    w.rect = in.windows[i].second;
    w.source = CandidateSource::Window;
    all.push_back(std::move(w));
  }
  // Chosen before the boxes are labelled, so a box can only quote text that is itself in the
  // scene.
  const auto text = prioritized_ocr(in.vision.text, in.request, in.trail, in.width, in.height);
  auto rectangles = prioritized_rectangles(in.vision.rectangles, in.trail, in.width, in.height);
  // Salient objects count only when the user circled or scribbled over something; a plain line or
  // a pause does not add them. saliency_crop selects its area by the same marks.
  const bool drew =
      !in.trail.regions.empty() || std::any_of(in.trail.strokes.begin(), in.trail.strokes.end(),
                                               [](const auto& s) { return s.shape == trail::StrokeShape::Scribble; });
  if (drew) {
    // Ranked separately from the detected boxes, so both groups have their own limit of 30 and
    // neither crowds out the other.
    for (auto& c : prioritized_rectangles(in.salient_objects, in.trail, in.width, in.height)) {
      rectangles.push_back(std::move(c));
    }
  }
  for (const auto& c : text) all.push_back(c);
  for (auto c : rectangles) {
    label_with_contained_text(c, text);
    all.push_back(std::move(c));
  }
  for (auto c : in.accessibility) {
    label_with_contained_text(c, text);
    all.push_back(std::move(c));
  }
  GroundingScene scene;
  scene.candidates = deduplicated(std::move(all));
  scene.width = in.width;
  scene.height = in.height;
  scene.accessibility_available = in.accessibility_available;
  return scene;
}

// Finds the part of the image around the user's lassos and scribbles, with some context. Returns
// nothing when there are no such marks or when the area lies outside the image.
std::optional<Rect> saliency_crop(const trail::TrailAnalysis& t, double width, double height) {
  Rect region = Rect::null();
  for (const auto& r : t.regions) region = region.union_with(r.rect);
  for (const auto& s : t.strokes)
    if (s.shape == trail::StrokeShape::Scribble) region = region.union_with(s.rect);
  if (region.is_null()) return std::nullopt;
  // The margin is 45% of the longer side but at least 24: a 100 by 40 region gets 45, a 40 by 20
  // one gets 24 instead of 18.
  const double m = std::fmax(0.45 * std::fmax(std::fabs(region.width), std::fabs(region.height)), 24);
  // Rounding outward to whole pixels keeps the region and its margin fully inside the crop.
  // Clipping comes after, so a left edge at -35 becomes 0.
  const double x0 = std::floor(region.min_x() - m), y0 = std::floor(region.min_y() - m);
  const double x1 = std::ceil(region.max_x() + m), y1 = std::ceil(region.max_y() + m);
  const Rect clipped = Rect::of(x0, y0, x1 - x0, y1 - y0).intersection(Rect::of(0, 0, width, height));
  // Written as a negated comparison so that a NaN size is refused as well.
  if (clipped.is_null() || !(clipped.width > 0) || !(clipped.height > 0)) return std::nullopt;
  return clipped;
}

// Chooses where to ask for accessibility elements: at the trail's anchors if there are any,
// otherwise at the centres of text that matches the request.
std::vector<Point> accessibility_probe_points(const trail::TrailAnalysis& t,
                                              const std::vector<GroundingCandidate>& text, std::string_view request) {
  auto anchors = trail_anchors(t);
  if (!anchors.empty()) return anchors;
  std::vector<Point> out;
  std::size_t counted = 0;
  for (const auto& c : text) {
    // The limit counts matching texts, including one without a centre, so at most eight points
    // result. They are taken in the order of text, so better candidates should come first. Anchors
    // have no such limit.
    if (counted >= 8) break;
    if (text_match::score(request, c.label) <= 0) continue;
    ++counted;
    if (auto center = c.center()) out.push_back(*center);
  }
  return out;
}

// Maps an element's frame from the capture's coordinates to image pixels. With a capture 1000 wide
// starting at x 100 and an image 2000 wide, a frame at x 150 that is 50 wide lands at 100 and is
// 100 wide.
std::optional<Rect> accessibility_image_rect(const Rect& frame, const Rect& capture, double width, double height) {
  if (std::fabs(frame.width) < 4 || std::fabs(frame.height) < 4) return std::nullopt;
  // The scale divides by these sizes.
  if (capture.width == 0 || capture.height == 0) return std::nullopt;
  const double sx = width / std::fabs(capture.width), sy = height / std::fabs(capture.height);
  const Rect mapped = Rect::of((frame.min_x() - capture.min_x()) * sx, (frame.min_y() - capture.min_y()) * sy,
                               std::fabs(frame.width) * sx, std::fabs(frame.height) * sy);
  const Rect clipped = mapped.intersection(Rect::of(0, 0, width, height));
  // The minimum of 4 is tested again in image pixels, since scaling or clipping can leave a mere
  // sliver of a large frame.
  if (clipped.is_null() || clipped.width < 4 || clipped.height < 4) return std::nullopt;
  return clipped;
}

}  // namespace quorbit::core::grounding
