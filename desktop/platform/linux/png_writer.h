// PNG encoding of the X11 back end's RGBA images.
//
// Screen captures are opaque: they are written as RGB with the Sub filter, compressed in
// one piece by libdeflate at its fastest level. That keeps a 2880 × 1800 screen well
// under 200 ms and below libpng's default output size for screens (within a tenth of it
// for photographs); libpng's defaults try every filter at zlib level 6 and take several
// times as long. The whole filtered image and its compressed form are held in memory
// meanwhile (about 1.5 times the RGBA size). Icons keep their alpha channel and go
// through libpng with its defaults.
#pragma once

#include <expected>
#include <string>

#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

enum class PngKind {
  opaque_screen,  // RGB, alpha dropped; Sub filter, libdeflate level 1
  rgba_icon,      // RGBA, libpng's default filter and level
};

// The PNG bytes, or the encoder's message.
std::expected<std::string, std::string> encode_png(const RgbaImage& image, PngKind kind);

}  // namespace quorbit::platform::x11
