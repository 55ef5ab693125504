// PNG bytes to the 8-bit matrices the detectors and text recognition read, through
// core::png's BGR and grey layouts, which give the pixels OpenCV's own PNG codec gives:
// alpha is dropped (not composited), 16-bit samples keep their high byte, palettes and
// small grey depths are expanded, and grey from colour is 0.299 R + 0.587 G + 0.114 B.
// Reading PNG here rather than through OpenCV's image codecs keeps those codecs, and the
// geodata libraries Debian builds them with, out of the program: they doubled the
// start-up time of every program that links the platform.
//
// The caller checks the header and the pixel count first (recognition_rules.h).
// Thread-safe.
#pragma once

#include <expected>
#include <string_view>

#include <opencv2/core.hpp>

namespace quorbit::platform::vision {

enum class PngPixels { grey, bgr };
enum class PngReadFailure { invalid, out_of_memory };

std::expected<cv::Mat, PngReadFailure> read_png_pixels(std::string_view png, PngPixels pixels);

}  // namespace quorbit::platform::vision
