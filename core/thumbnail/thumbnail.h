// The image-reduction rules that turn a screenshot into a card image, a library
// thumbnail and a library gallery picture. This module owns the geometry of all three
// and the card image's fast box reduction over 8-bit RGBA pixels; the library's Lanczos
// resizing of thumbnails and gallery pictures (desktop/library_service/thumbnails.h)
// takes its rectangles from here.
//
//   rule            crop                                       scale
//   preview_cover   aspect_crop (portrait keeps its top)       box, down only, to fit
//   cover           aspect_crop                                Lanczos-3, down only, to fit
//   gallery         the top band of ratio × width              Lanczos-3 to the width
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbit::core::thumbnail {

struct Box {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

struct Size {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The largest box of the target's aspect inside an image of width × height: centred
// across; from the top for a portrait image (width < height), else centred.
[[nodiscard]] Box aspect_crop(std::uint32_t width, std::uint32_t height, std::uint32_t target_width,
                              std::uint32_t target_height);

// The size a crop is reduced to so that it fits the target, never enlarged: the crop's
// own size when it fits, else scaled by min(w / cw, h / ch), each side 1..target.
[[nodiscard]] Size fit_within(Size crop, std::uint32_t target_width, std::uint32_t target_height);

// The gallery's top band: the full width and min(max(round(ratio × width), 1), height).
[[nodiscard]] Box gallery_band(std::uint32_t width, std::uint32_t height, double ratio);
// The gallery picture's size: the band scaled exactly to target_width when narrower
// than the band, else the band's own size.
[[nodiscard]] Size gallery_size(Box band, std::uint32_t target_width);

// Borrowed 8-bit RGBA pixels, rows stride bytes apart.
struct RgbaView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4 bytes, rows packed
};

// The card image: crop to the target's aspect, then reduce with an area-averaging box
// filter to fit the target (never enlarged). Reads the crop in place.
[[nodiscard]] RgbaImage preview_cover(const RgbaView& image, std::uint32_t target_width, std::uint32_t target_height);

}  // namespace quorbit::core::thumbnail
