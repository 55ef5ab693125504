// PNG encoding of RGBA images: screen captures, icons, and pictures that keep their alpha.
//
// Screen captures are opaque: they are written as RGB and compressed as one zlib stream
// cut into bands that several threads compress at once (the caller's and the shared task
// pool's, two bands a processor, taken in turn). Each band is made of pieces that end on
// a byte boundary after a block that is not the last (so the pieces join into one
// stream) and goes into an IDAT chunk of its own. Runs of 16 rows are classed by two
// sample rows: rows of windows and text take each row's filter with the smallest
// residuals (libpng's choice) and libdeflate at level 6; rows of a photograph (many
// small residuals) are all filtered by Up and compressed by libdeflate at level 5, which
// writes fewer bytes on decoded JPEG and WebP photographs than any choice per row and
// takes two thirds of level 6's time; rows of noise the way that wrote fewer bytes on
// the band's first such run, libdeflate or zlib's run-length matches only (Z_RLE). On
// photographs of 1920 x 1080 and 3840 x 2160 (smooth gradients, sensor noise, a JPEG
// round trip) that writes 0.96 and 0.99 times libpng's bytes at its defaults (all
// filters, zlib level 6), on a photograph of noise 0.99 times, on a 2880 x 1800 desktop
// 0.86 times, in about a tenth of libpng's time on four processors. The filter loops
// are built for AVX2 too. The whole filtered image and its compressed form are held in
// memory meanwhile (about 1.5 times the RGBA size); the filtered rows are never cleared
// before they are written, so their pages are first touched by the band threads. Icons
// keep their alpha channel and go through libpng with its defaults; other pictures with
// alpha (card images) through libpng's simplified writer, which also marks them as sRGB.
//
// Thread-safe; the screen encoder returns once every band is written, whether or not the
// pool had a worker free for it (the caller compresses whatever no worker took).
#pragma once

#include <expected>
#include <string>

#include "core/png/png.h"

namespace quorbit::core::png {

enum class Encoding {
  opaque_screen,  // RGB, alpha dropped; filters by content, deflate in bands on several threads
  rgba,           // RGBA, libpng's default filter and level (icons, shared pictures)
  rgba_srgb,      // RGBA through libpng's simplified writer: also an sRGB chunk (card images)
};

// The PNG bytes of an 8-bit RGBA image, or the encoder's message: "Invalid captured image
// size." when the pixels do not fill width × height × 4 bytes (or a side is 0).
std::expected<std::string, std::string> encode(const Image& image, Encoding encoding);

}  // namespace quorbit::core::png
