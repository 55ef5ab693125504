// PNG encoding of capture pixels. See capture_png.h.
#include "desktop/platform/capture_png.h"

#include "core/png/encode.h"

namespace quorbit::platform {

Result<std::string> encode_capture_png(const desktop::records::RgbaImage& pixels) {
  auto png = core::png::encode(pixels, core::png::Encoding::opaque_screen);
  if (!png) return std::unexpected(PlatformError::capture(png.error()));
  return std::move(*png);
}

}  // namespace quorbit::platform
