// PNG encoding of RGBA images: screen captures, icons, and pictures that keep their alpha.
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
// band threads. Icons keep their alpha channel and go through libpng with its defaults;
// other pictures with alpha (card images) through libpng's simplified writer, which also
// marks them as sRGB.
//
// Thread-safe; the screen encoder starts its own threads and joins them before it returns.
#pragma once

#include <expected>
#include <string>

#include "core/png/png.h"

namespace quorbit::core::png {

enum class Encoding {
  opaque_screen,  // RGB, alpha dropped; adaptive filters, zlib in bands on several threads
  rgba,           // RGBA, libpng's default filter and level (icons, shared pictures)
  rgba_srgb,      // RGBA through libpng's simplified writer: also an sRGB chunk (card images)
};

// The PNG bytes of an 8-bit RGBA image, or the encoder's message: "Invalid captured image
// size." when the pixels do not fill width × height × 4 bytes (or a side is 0).
std::expected<std::string, std::string> encode(const Image& image, Encoding encoding);

}  // namespace quorbit::core::png
