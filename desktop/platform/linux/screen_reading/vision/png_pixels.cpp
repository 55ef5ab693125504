// See png_pixels.h.
#include "desktop/platform/linux/screen_reading/vision/png_pixels.h"

#include <new>

#include "core/png/png.h"

namespace quorbit::platform::vision {

// Turns PNG bytes into a one- or three-channel 8-bit matrix by having core::png::decode_into write
// into storage that the callback allocates once the size is known. An allocation failure becomes a
// null pointer there, and the decoder's error kind then selects which of the two failures the
// caller gets.
std::expected<cv::Mat, PngReadFailure> read_png_pixels(std::string_view png, PngPixels pixels) {
  const bool bgr = pixels == PngPixels::bgr;
  cv::Mat image;
  auto read = core::png::decode_into(png, bgr ? core::png::Layout::bgr8 : core::png::Layout::grey8, {},
                                     [&](core::png::Size size, std::size_t) -> std::uint8_t* {
                                       try {
                                         // cv::Mat takes rows before columns, so a picture 640
                                         // wide and 480 high is created as (480, 640).
                                         image.create(int(size.height), int(size.width), bgr ? CV_8UC3 : CV_8UC1);
                                       } catch (const cv::Exception&) {
                                         return nullptr;
                                       } catch (const std::bad_alloc&) {
                                         return nullptr;
                                       }
                                       return image.ptr<std::uint8_t>(0);
                                     });
  if (read) return image;
  if (read.error().kind == core::png::Failure::Kind::out_of_memory)
    return std::unexpected(PngReadFailure::out_of_memory);
  return std::unexpected(PngReadFailure::invalid);
}

}  // namespace quorbit::platform::vision
