// PNG encoding of capture pixels. See capture_png.h.
#include "desktop/platform/capture_png.h"

#include "desktop/platform/linux/x11_capture.h"

namespace quorbit::platform {

Result<std::string> encode_capture_png(const RgbaImage& pixels) { return x11::encode(pixels); }

}  // namespace quorbit::platform
