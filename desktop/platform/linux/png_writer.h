// PNG encoding of the X11 back end's RGBA images, through libpng.
//
// Screen captures are opaque: they are written as RGB with the Up filter and zlib
// level 2, which keeps a 2880 × 1800 screen well under 200 ms and within a quarter of
// libpng's default output size (the defaults try every filter at level 6 and take four
// times as long). Icons keep their alpha channel and use libpng's defaults.
#pragma once

#include <expected>
#include <string>

#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

enum class PngKind {
  opaque_screen,  // RGB, alpha dropped; fast filter and level
  rgba_icon,      // RGBA, libpng's default filter and level
};

// The PNG bytes, or the encoder's message.
std::expected<std::string, std::string> encode_png(const RgbaImage& image, PngKind kind);

}  // namespace quorbit::platform::x11
