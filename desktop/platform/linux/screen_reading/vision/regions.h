// Regions found in an image with OpenCV: rectangular outlines (buttons, fields, cards,
// panels) and salient regions (what stands out from its surroundings).
//
// Pure functions of their image; safe on any thread.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "desktop/platform/linux/screen_reading/vision/recognition_rules.h"

namespace quorbit::platform::vision {

// At most this many rectangles are reported.
inline constexpr std::size_t kMaxRectangles = 48;

// Convex four-sided outlines whose corners are within 15 degrees of square, whose short
// side is at least 1% of the image's short side and whose sides have a ratio of at least
// 0.05, as bounding boxes, largest first; an outline traced twice (the two edges of one
// drawn line) is reported once. gray is 8-bit, one channel.
std::vector<core::geometry::Rect> detect_rectangles(const cv::Mat& gray);

// The regions of a static saliency map (fine-grained centre-surround contrast) above Otsu's threshold, as
// bounding boxes in image pixels, largest first; regions under 1% of the image are left
// out. An image without contrast has none. image is 8-bit grey or BGR.
std::vector<core::geometry::Rect> salient_regions(const cv::Mat& image);

}  // namespace quorbit::platform::vision
