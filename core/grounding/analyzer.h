// The local grounding analyzer: turns the raw observations of one editing request into a
// GroundingScene. It caches image analyses per image (at most 3, most recent first),
// ranks recognised text and rectangles by the request and by where the user pointed,
// makes candidates from the pointer trail, existing annotations and windows, chooses
// where accessibility is probed and which region goes to saliency detection, maps
// accessibility frames into image pixels, labels rectangles with the text they contain
// and removes duplicate accessibility elements.
//
// The analyzer's cache is used under its owner's mutex, one request at a time; every
// other function here is pure.
#pragma once

#include <cstdint>
#include <expected>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/annotation/trail.h"
#include "core/grounding/candidate.h"
#include "core/grounding/platform.h"

namespace quorbit::core::grounding {

class LocalGroundingAnalyzer {
 public:
  // The analysis of the image under key: from the cache, else from the platform (errors are not cached).
  std::expected<VisionObservations, std::string> cached_vision(const std::string& key, GroundingPlatform& platform,
                                                               std::span<const std::uint8_t> png);
  std::size_t cached() const { return entries_.size(); }

 private:
  std::list<std::pair<std::string, VisionObservations>> entries_;  // most recently used first, at most 3
};

struct SceneInputs {
  std::string_view request;
  const trail::TrailAnalysis& trail;
  const std::vector<annotation::Annotation>& annotations;
  const std::vector<std::pair<std::string, Rect>>& windows;  // name and image rectangle
  const VisionObservations& vision;
  const std::vector<GroundingCandidate>& salient_objects;
  const std::vector<GroundingCandidate>& accessibility;
  double width = 0;
  double height = 0;
  std::optional<std::string> selected_annotation;
  bool accessibility_available = false;
};

GroundingScene assemble_scene(const SceneInputs& inputs);
std::vector<GroundingCandidate> marker_candidates(const trail::TrailAnalysis& trail);
std::vector<GroundingCandidate> prioritized_ocr(const std::vector<GroundingCandidate>& text, std::string_view request,
                                                const trail::TrailAnalysis& trail, double width, double height);
std::vector<GroundingCandidate> prioritized_rectangles(const std::vector<GroundingCandidate>& rectangles,
                                                       const trail::TrailAnalysis& trail, double width, double height);
std::vector<GroundingCandidate> deduplicated(std::vector<GroundingCandidate> candidates);
std::optional<Rect> saliency_crop(const trail::TrailAnalysis& trail, double width, double height);
std::vector<Point> accessibility_probe_points(const trail::TrailAnalysis& trail,
                                              const std::vector<GroundingCandidate>& text, std::string_view request);
std::optional<Rect> accessibility_image_rect(const Rect& frame, const Rect& capture, double width, double height);

}  // namespace quorbit::core::grounding
