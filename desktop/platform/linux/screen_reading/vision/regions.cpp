// Rectangle and saliency detection with OpenCV; see regions.h.
#include "desktop/platform/linux/screen_reading/vision/regions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

namespace quorbit::platform::vision {

namespace {

// Finds boxes in an image in two ways: four-cornered outlines traced from an edge map, and regions
// standing out in a saliency map. Both trace contours, reduce them to bounding boxes, filter these
// by size relative to the image, and pass them to one helper that sorts by area and caps the
// count. The size limits are shares of the image, so they scale with its resolution.
constexpr double kSquareTolerance = 15;  // degrees
constexpr double kMinSideShare = 0.01;
constexpr double kMinAspect = 0.05;
constexpr double kSameOutline = 0.85;  // intersection over union of one outline traced twice
constexpr double kMinSalientShare = 0.01;
constexpr std::size_t kMaxSalient = 16;

double corner_angle(const cv::Point& before, const cv::Point& at, const cv::Point& after) {
  // Both neighbours must differ from the corner, or a length of zero makes the quotient
  // meaningless. The clamp below absorbs rounding that would take the cosine just past 1 and make
  // acos return NaN.
  const cv::Point2d a = before - at, b = after - at;
  const double cosine = a.dot(b) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
  return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / std::numbers::pi;
}

bool square_corners(const std::vector<cv::Point>& quad) {
  for (std::size_t i = 0; i < 4; ++i) {
    // Adding 3 modulo 4 reaches the previous corner without a negative index: corner 0 looks back
    // to corner 3.
    const double angle = corner_angle(quad[(i + 3) % 4], quad[i], quad[(i + 1) % 4]);
    if (std::fabs(angle - 90) > kSquareTolerance) return false;
  }
  return true;
}

double overlap_share(const cv::Rect& a, const cv::Rect& b) {
  const double inter = (a & b).area();
  // The shared area is subtracted once because both areas contain it. Boxes of 300 by 120 and 296
  // by 116, one inside the other, give 34336 / 36000, about 0.95.
  return inter / (a.area() + b.area() - inter);
}

core::geometry::Rect image_rect(const cv::Rect& r) { return core::geometry::Rect::of(r.x, r.y, r.width, r.height); }

std::vector<core::geometry::Rect> largest_first(std::vector<cv::Rect> rects, std::size_t cap) {
  std::ranges::stable_sort(rects, [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
  std::vector<core::geometry::Rect> out;
  for (const auto& r : rects) {
    if (out.size() == cap) break;
    out.push_back(image_rect(r));
  }
  return out;
}

}  // namespace

std::vector<core::geometry::Rect> detect_rectangles(const cv::Mat& gray) {
  // For a 1920 by 1080 image this is 10.8 pixels; the floor of 2 matters for images whose short
  // side is under 200.
  const double min_side = std::max(2.0, kMinSideShare * std::min(gray.cols, gray.rows));
  cv::Mat edges;
  cv::Canny(gray, edges, 40, 120);
  // Closing joins the two edges of a drawn line and small breaks in anti-aliased corners
  // without moving the outline outwards as a dilation would.
  cv::morphologyEx(edges, edges, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

  std::vector<cv::Rect> found;
  std::vector<cv::Point> quad;
  for (const auto& contour : contours) {
    const double perimeter = cv::arcLength(contour, true);
    // A rectangle with both sides at least min_side has a perimeter of at least four times that,
    // so short contours are skipped before the costlier polygon fit.
    if (perimeter < 4 * min_side) continue;
    cv::approxPolyDP(contour, quad, 0.02 * perimeter, true);
    if (quad.size() != 4 || !cv::isContourConvex(quad) || !square_corners(quad)) continue;
    const cv::Rect box = cv::boundingRect(quad);
    const double short_side = std::min(box.width, box.height), long_side = std::max(box.width, box.height);
    if (short_side < min_side || short_side / long_side < kMinAspect) continue;
    found.push_back(box);
  }
  // Of one outline traced twice keep the larger tracing.
  std::ranges::stable_sort(found, [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
  std::vector<cv::Rect> kept;
  for (const auto& box : found) {
    // Needs the descending order made above: the larger tracing is already in kept when the
    // smaller one is compared with it.
    if (std::ranges::none_of(kept, [&](const cv::Rect& k) { return overlap_share(k, box) > kSameOutline; }))
      kept.push_back(box);
  }
  return largest_first(std::move(kept), kMaxRectangles);
}

std::vector<core::geometry::Rect> salient_regions(const cv::Mat& image) {
  if (image.empty()) return {};
  cv::Mat map;
  auto saliency = cv::saliency::StaticSaliencyFineGrained::create();
  if (!saliency->computeSaliency(image, map) || map.empty()) return {};
  double low = 0, high = 0;
  cv::minMaxLoc(map, &low, &high);
  // Guards the division by the range below; a flat map would otherwise have its noise stretched to
  // full contrast.
  if (!(high - low > 1e-6)) return {};
  cv::Mat scaled, binary;
  // Maps low to 0 and high to 255. With low 0.2 and high 0.7 the factor is 510 and the offset
  // -102.
  map.convertTo(scaled, CV_8U, 255 / (high - low), -low * 255 / (high - low));
  cv::threshold(scaled, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // The closing kernel grows with the image so that fragments of one object join: 12 pixels at 800
  // by 600, at least 3 for small images.
  const int close = std::max(3, std::min(image.cols, image.rows) / 50);
  cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, {close, close}));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  const double min_area = kMinSalientShare * image.cols * image.rows;
  std::vector<cv::Rect> regions;
  for (const auto& contour : contours) {
    const cv::Rect box = cv::boundingRect(contour);
    // The bounding box is measured, not the contour's own area, so a thin diagonal shape can pass.
    // At 800 by 600 the limit is 4800 pixels.
    if (box.area() >= min_area) regions.push_back(box);
  }
  return largest_first(std::move(regions), kMaxSalient);
}

}  // namespace quorbit::platform::vision
