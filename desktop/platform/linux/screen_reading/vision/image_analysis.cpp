// Local image analysis of PNG captures; see image_analysis.h.
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "desktop/platform/linux/screen_reading/vision/png_pixels.h"
#include "desktop/platform/linux/screen_reading/vision/regions.h"

namespace quorbit::platform::vision {

namespace {

// Turns PNG bytes into text, rectangles or salient regions in a fixed sequence: check the header,
// decode, run the detector, then build the result. Each stage returns a Result, and the first
// failure ends the operation with its one sentence. The helpers here bring the errors of the
// decoder, OpenCV and the recognizer into that common form. Text work shares one recognizer, which
// is warmed up before it reads.
template <class T>
Result<T> failed(std::string_view sentence) {
  return std::unexpected(PlatformError::analysis(std::string(sentence)));
}

// Decodes a PNG that passed the header check.
Result<cv::Mat> decoded(std::string_view png, std::string_view invalid, PngPixels pixels) {
  const auto size = png_size(png);
  if (!size) return failed<cv::Mat>(invalid);
  // Widened to 64 bits before multiplying: 65,536 x 65,536 would come out as 0 in 32 bits and pass
  // the limit.
  if (static_cast<std::uint64_t>(size->width) * size->height > kMaxPixels) return failed<cv::Mat>(kImageTooLarge);
  auto image = read_png_pixels(png, pixels);
  if (image) return std::move(*image);
  if (image.error() == PngReadFailure::out_of_memory)
    return failed<cv::Mat>("The image is too large to analyse in the memory available.");
  return failed<cv::Mat>(invalid);
}

// Runs an OpenCV step, turning its exceptions into the analysis error.
template <class F>
auto guarded(F step) -> Result<decltype(step())> {
  // Only OpenCV's own exceptions and failed allocations become errors; anything else still reaches
  // the caller.
  try {
    return step();
  } catch (const cv::Exception& error) {
    return failed<decltype(step())>("The image could not be analysed: " + error.err);
  } catch (const std::bad_alloc&) {
    return failed<decltype(step())>("The image is too large to analyse in the memory available.");
  }
}

Result<std::vector<RecognizedLine>> recognized(TextRecognizer& recognizer, const cv::Mat& gray) {
  auto lines = recognizer.recognize(gray);
  if (!lines) return failed<std::vector<RecognizedLine>>(lines.error());
  return std::move(*lines);
}

}  // namespace

Result<> ImageAnalysis::prepare_text_recognition() {
  // The launch's warm-up comes first; any call after it is a text capture beginning.
  const bool capture = recognizer_.warmed_up();
  // warmed_up() has to be read before this call, or the launch's own warm-up would already count
  // as a capture.
  if (auto warm = recognizer_.warm_up(); !warm) return failed<void>(warm.error());
  if (capture) recognizer_.keep_warm();
  return {};
}

Result<std::string> ImageAnalysis::recognize_text(std::string_view png) {
  auto gray = decoded(png, kInvalidTextCapture, PngPixels::grey);
  if (!gray) return std::unexpected(gray.error());
  (void)recognizer_.warm_up();  // its outcome is kept for prepare_text_recognition
  auto lines = recognized(recognizer_, *gray);
  if (!lines) return std::unexpected(lines.error());
  return joined_text(std::move(*lines));
}

Result<core::grounding::VisionObservations> ImageAnalysis::analyze_image(std::string_view png) {
  auto gray = decoded(png, kInvalidPng, PngPixels::grey);
  if (!gray) return std::unexpected(gray.error());
  (void)recognizer_.warm_up();
  // Runs before recognition, so a failure here returns without the cost of reading text.
  auto rectangles = guarded([&] { return detect_rectangles(*gray); });
  if (!rectangles) return std::unexpected(rectangles.error());
  auto lines = recognized(recognizer_, *gray);
  if (!lines) return std::unexpected(lines.error());
  return core::grounding::VisionObservations{text_candidates(*lines), rectangle_candidates(*rectangles)};
}

Result<std::vector<core::grounding::GroundingCandidate>> ImageAnalysis::salient_objects(
    std::string_view png, const core::geometry::Rect& region) {
  // Checked before decoding, so such a region gives an empty result even when the PNG is invalid.
  if ((std::isinf(region.x) && region.x > 0 && std::isinf(region.y) && region.y > 0) || region.width == 0 ||
      region.height == 0)
    return std::vector<core::grounding::GroundingCandidate>{};
  auto image = decoded(png, "Could not decode the image for saliency.", PngPixels::bgr);
  if (!image) return std::unexpected(image.error());
  // The crop, normalised and clipped to the image; nothing left of it is no failure.
  const double left = std::fmin(region.x, region.x + region.width);
  const double top = std::fmin(region.y, region.y + region.height);
  // A negative size is turned round: x 100 with width -40 becomes left 60, width 40.
  const cv::Rect2d wanted(left, top, std::fabs(region.width), std::fabs(region.height));
  // The overlap keeps the crop inside the image, which taking a sub-matrix requires. In a 100 x 80
  // image, a 20 x 20 region at 90, 70 shrinks to 10 x 10.
  const cv::Rect crop = cv::Rect(wanted) & cv::Rect(0, 0, image->cols, image->rows);
  if (crop.width <= 0 || crop.height <= 0) return std::vector<core::grounding::GroundingCandidate>{};
  auto regions = guarded([&] { return salient_regions((*image)(crop)); });
  if (!regions) return std::unexpected(regions.error());
  for (auto& r : *regions) {
    // Regions are found relative to the crop; x 5 in a crop starting at 60 becomes 65 in the whole
    // image.
    r.x += crop.x;
    r.y += crop.y;
  }
  return salient_candidates(*regions);
}

Result<ImageObservations> classify_image(std::string_view png) {
  (void)png;
  return std::unexpected(PlatformError::unsupported("Image classification"));
}

}  // namespace quorbit::platform::vision
