// The platform-free rules of local image analysis: the PNG header check made before any
// decoding, the overlapping strips a tall image is read in, merging the lines found in
// two strips, the rows of recognised text, and the grounding candidates made from lines,
// rectangles and salient regions.
//
// Geometry is in pixels of the whole image, origin top-left, y down. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/grounding/candidate.h"

namespace quorbit::platform::vision {

// The sentences of a failed image check (shown after "local image analysis failed: ").
inline constexpr std::string_view kInvalidPng = "The image is not a valid PNG.";
inline constexpr std::string_view kInvalidTextCapture = "The text capture is not a valid PNG.";
inline constexpr std::string_view kImageTooLarge = "The image is too large to analyse (more than 200,000,000 pixels).";

// Images with more pixels are refused before decoding: a hostile header could otherwise
// make the decoder allocate gigabytes.
inline constexpr std::uint64_t kMaxPixels = 200'000'000;

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size in the PNG header: at least 24 bytes, the PNG signature, "IHDR" at bytes 12 to
// 15 and a width and height (big-endian, bytes 16 to 23) that are both not zero.
// nullopt when any of that fails.
std::optional<PngSize> png_size(std::string_view png);

// One horizontal strip of the image that text is read in, in pixels.
struct Strip {
  double top = 0;
  double height = 0;
  friend bool operator==(const Strip&, const Strip&) = default;
};

// Up to 1440 pixels high the image is one strip. Taller images are read in n =
// ceil((H - 400) / 800) strips of equal height t = (H + (n - 1) * 400) / n that overlap
// by 400 pixels, so small text stays large enough for recognition.
std::vector<Strip> text_strips(double height);

// One recognised line: its text (never blank), its box and the recogniser's confidence.
struct RecognizedLine {
  std::string text;
  core::geometry::Rect box;  // pixels of the whole image, normalised
  float confidence = 0;      // 0 to 1
};

// Stable-sorts into reading order: top edge ascending, ties by left edge ascending.
void sort_reading_order(std::vector<RecognizedLine>& lines);

// Merges the lines of several strips: widest first, a line is dropped when it overlaps a
// line kept before it vertically by more than half the smaller height and horizontally by
// more than half its own width (the same text read in two strips); the kept lines come
// back in reading order.
std::vector<RecognizedLine> merged_strip_lines(std::vector<RecognizedLine> lines);

// The text of an image: the lines in reading order gathered into rows (a line joins the
// first row whose first line it overlaps vertically by more than half the smaller
// height), each row's lines left to right joined by one blank, the rows joined by "\n".
std::string joined_text(std::vector<RecognizedLine> lines);

// T1… candidates: label "{text} [confidence N%]" with N the confidence in percent,
// truncated.
std::vector<core::grounding::GroundingCandidate> text_candidates(const std::vector<RecognizedLine>& lines);
// D1… candidates labelled "locally detected rectangular boundary".
std::vector<core::grounding::GroundingCandidate> rectangle_candidates(
    const std::vector<core::geometry::Rect>& rectangles);
// O1… candidates labelled "locally detected foreground object".
std::vector<core::grounding::GroundingCandidate> salient_candidates(const std::vector<core::geometry::Rect>& regions);

}  // namespace quorbit::platform::vision
