// PNG encoding of a capture's pixels. Screen captures come from the platform with their
// RGBA pixels and an empty `png`, so that the capture pipeline can show the preview from
// the pixels and encode on the blocking pool meanwhile.
#pragma once

#include <string>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"

namespace quorbit::platform {

// The opaque RGB PNG of the pixels (alpha dropped; no larger than libpng's defaults
// write on screens and photographs, several times faster; core/png/encode.h). A bad size or an encoder failure is
// a `Capture` error with the encoder's sentence.
Result<std::string> encode_capture_png(const desktop::records::RgbaImage& pixels);

}  // namespace quorbit::platform
