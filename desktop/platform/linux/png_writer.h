// PNG encoding of the X11 back end's RGBA images.
//
// Screen captures are opaque: they are written as RGB, each row with the filter whose
// residuals are smallest (libpng's own choice), and compressed as one zlib stream cut
// into bands that several threads compress at once, two bands a thread, taken in turn
// (each band ends on a byte boundary with an empty stored block, so the pieces join into
// one stream, and goes into an IDAT chunk of its own). Each run of 16 rows is
// compressed the way that suits it: rows of a photograph, whose residuals are rarely
// zero, with run-length matches only (zlib's Z_RLE), which takes their noise as literals
// instead of spending bits on three-byte matches; rows of windows and text, mostly zero
// residuals, with zlib's fastest string matching, which finds the repeated glyphs. On a
// photo-like 3840 × 2160 screen that writes fewer bytes than libpng at its defaults (all
// filters, zlib level 6) in a tenth of its time on four processors, and on a 2880 × 1800
// desktop about nine tenths of its bytes. The whole filtered image and its compressed
// form are held in memory meanwhile (about 1.5 times the RGBA size); the filtered rows
// are never cleared before they are written, so their pages are first touched by the
// band threads. Icons keep their
// alpha channel and go through libpng with its defaults.
#pragma once

#include <expected>
#include <string>

#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

enum class PngKind {
  opaque_screen,  // RGB, alpha dropped; adaptive filters, zlib in bands on several threads
  rgba_icon,      // RGBA, libpng's default filter and level
};

// The PNG bytes, or the encoder's message.
std::expected<std::string, std::string> encode_png(const RgbaImage& image, PngKind kind);

}  // namespace quorbit::platform::x11
