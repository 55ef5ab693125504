// Pointer trail analysis: while the user speaks an editing request the editor records the
// pointer 60 times a second; analyze() finds where it rested (pauses P1…, at most 8, the
// latest), the regions it encircled (R1…, at most 4) and, when nothing was encircled, the
// one open stroke that best stands for a drawn line or scribble (G1, with ends G1S, G1E).
//
// All distance thresholds are fractions of the image diagonal D. The loop search is done
// with prefix sums and blocks of samples that are skipped whole, so a full minute of samples costs little more than
// linear time; loop_search_direct() is the plain quadratic method, kept as the reference.
// Pure functions; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/annotation/geometry.h"

namespace quorbit::core::trail {

using geometry::Point;
using geometry::Rect;

struct TrailSample {
  double x = 0;  // image pixels
  double y = 0;
  double time = 0;  // seconds since the recording started
  friend bool operator==(const TrailSample&, const TrailSample&) = default;
};

struct TrailPause {
  unsigned number = 0;  // 1-based position in the list
  Point point;          // mean position of the resting samples
  double time = 0;      // middle of the rest
  friend bool operator==(const TrailPause&, const TrailPause&) = default;
};

struct TrailRegion {
  unsigned number = 0;  // 1-based position in the list
  Rect rect;            // the encircled region, clipped to the image
  double time = 0;      // time of the sample that closed the loop
  friend bool operator==(const TrailRegion&, const TrailRegion&) = default;
};

enum class StrokeShape : std::uint8_t { Line, Scribble };
std::string debug_string(StrokeShape shape);  // "Line" / "Scribble"

struct StrokeGesture {
  unsigned number = 1;
  StrokeShape shape = StrokeShape::Line;
  std::vector<Point> points;  // every sample of the stroke, in order
  Rect rect;                  // padded bounds, clipped to the image
  Point start;
  Point end;
  double time = 0;  // middle of the stroke
  friend bool operator==(const StrokeGesture&, const StrokeGesture&) = default;
};

struct TrailAnalysis {
  std::vector<TrailSample> samples;
  std::vector<TrailPause> pauses;      // at most 8, time order
  std::vector<TrailRegion> regions;    // at most 4, order found
  std::vector<StrokeGesture> strokes;  // empty or one; empty when regions is not

  // The labels a plan may refer to: P1…, R1…, G1, G1S, G1E.
  std::vector<std::string> labels() const;
};

TrailAnalysis analyze(const std::vector<TrailSample>& samples, double width, double height);

// The smallest rectangle holding the points (NaN coordinates ignored); (0,0,0,0) when empty.
Rect bounding_box(const std::vector<Point>& points);
// Radial-distance thinning: keeps the first point, each point at least min_distance from
// the last kept one, and the last point when it differs from the last kept one.
std::vector<Point> simplify(const std::vector<Point>& points, double min_distance);
// The open-stroke search: at most one stroke.
std::vector<StrokeGesture> detect_open_gesture(const std::vector<TrailSample>& samples, double width, double height);

// The encircled regions, by the fast search and by the plain quadratic walk.
std::vector<TrailRegion> loop_search(const std::vector<TrailSample>& samples, double width, double height);
std::vector<TrailRegion> loop_search_direct(const std::vector<TrailSample>& samples, double width, double height);

}  // namespace quorbit::core::trail
