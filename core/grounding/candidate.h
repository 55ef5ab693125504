// The places a spoken editing request can refer to: observation records, grounding
// candidates with their short identifiers (T3, E1, P2, A1 …), the scene of one request,
// the spatial relationship lines given to the planning model, fuzzy matching of
// candidate texts against the request's words, and identifier helpers.
//
// Geometry is in image pixels, origin top-left, y down. A rectangle whose origin is
// (+inf, +inf) is the null rectangle: it contains nothing and has no centre. Plain
// values; the ignored-word set is built once and only read.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::grounding {

using annotation::AnnotationColor;
using annotation::AnnotationKind;
using geometry::Point;
using geometry::Rect;

enum class CandidateSource {
  PointerPause,
  Lasso,
  GestureBounds,
  GestureEndpoint,
  AccessibilityElement,
  RecognizedText,
  DetectedRectangle,
  SalientObject,
  Window,
  ExistingAnnotation,
};

struct AnnotationFacts {
  AnnotationKind kind = AnnotationKind::box;
  AnnotationColor color = AnnotationColor::red;
  double stroke_width = 4;
  std::optional<double> font_size;
  std::optional<std::string> text;
  friend bool operator==(const AnnotationFacts&, const AnnotationFacts&) = default;
};

struct GroundingCandidate {
  std::optional<Rect> rect;
  std::optional<Point> point;
  std::optional<AnnotationFacts> annotation;  // exactly for ExistingAnnotation
  std::string id;                             // copied exactly by the model
  std::string label;                          // what the target is, shown to the model
  CandidateSource source = CandidateSource::RecognizedText;

  // The point, else the centre of a non-null rectangle.
  std::optional<Point> center() const;
  friend bool operator==(const GroundingCandidate&, const GroundingCandidate&) = default;
};

struct GroundingScene {
  std::vector<GroundingCandidate> candidates;  // in assembly order
  double width = 0;                            // image pixels
  double height = 0;
  bool accessibility_available = false;

  // The first candidate whose id equals id exactly.
  const GroundingCandidate* candidate(std::string_view id) const;
};

// Half-open containment; false for the null rectangle.
bool contains(const Rect& r, const Point& p);
double area(const Rect& r);

// The spatial relationship lines for the prompt, at most 24.
std::vector<std::string> relationship_lines(const std::vector<GroundingCandidate>& candidates,
                                            std::string_view request);

namespace text_match {
// 100 equal, 82 prefix, 72 one edit, 55 two edits on 8+ characters, else 0.
std::int64_t similarity(std::string_view a, std::string_view b);
std::int64_t score(std::string_view request, std::string_view text);
std::int64_t relevance(const GroundingCandidate& candidate, std::string_view request,
                       const std::vector<GroundingCandidate>& candidates);
}  // namespace text_match

// The identifiers the request names, in order of first mention, without repeats.
std::vector<std::string> ordered_candidate_ids(std::string_view request,
                                               const std::vector<GroundingCandidate>& candidates);
// Members in ascending byte order joined by ", ".
std::string sorted(const std::set<std::string>& ids);

}  // namespace quorbit::core::grounding
