// Labels for a capture from the platform's image analysis: at most six lower-case tags
// for the library, such as "people", "dog", "sky" or "hot air balloon".
//
// Rules, in order: "people" when people were found; each animal's name in lower case;
// then the classifier's labels of confidence 0.45 or more, highest first (equal
// confidences keep the classifier's order; NaN never counts), trimmed and lower-cased,
// with "adult" and "crowd" read as "people", "blue_sky" and "night_sky" as "sky", "_" as a
// space, and the broad classes that say nothing about a screenshot (document, text,
// indoor, machine …) left out. A tag already present is not added twice.
//
// Threading: blocks while the platform analyses the image; call it on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/image_analysis.h"

namespace quorbit::desktop::image_labels {

inline constexpr std::size_t max_tags = 6;
inline constexpr float min_confidence = 0.45F;

// The tags of one observation (pure).
std::vector<std::string> tags_of(const platform::ImageObservations& observations);

// Never fails: an unsupported analysis gives no tags silently, another failure one
// standard-error line "Capture labels unavailable: {}" and no tags.
std::vector<std::string> capture_tags(platform::ImageAnalysis& image_analysis, std::string_view png);

}  // namespace quorbit::desktop::image_labels
