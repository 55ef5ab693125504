// The pictures the library window shows: each item's source picture, its thumbnail
// (624 × 480) and its gallery picture (960 wide), made once per source asset and cached
// inside the library:
//
//   picture     file                                         made by
//   thumbnail   cache/thumbnails-v3/{key[0..2]}/{key}.{ext}   cover(624, 480)
//   gallery     cache/gallery-v1/{key[0..2]}/{key}.{ext}      gallery(960, 2.0)
//
// key is the content hash of the source asset, so an edited picture gets new files and
// cache files are only ever created. ext is "jpg" for an opaque picture (JPEG, quality
// 88, 8-bit RGB) and "png" otherwise (its own colour layout).
//
//   payload    source picture          key
//   image      the current picture     image asset hash
//   video      the poster              poster asset hash
//   bookmark   the page picture        bookmark asset hash
//   text, color  "This item has no thumbnail."
//
// Threading: thumbnail_source runs with the slot held; making pictures runs on blocking
// threads with no lock held, at most a few at a time (each decode reads its source once,
// top to bottom), so a cold grid cannot decode hundreds of pictures at once. Two makers
// of one missing picture each write their own temporary file; the last rename wins.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "desktop/library_service/state.h"
#include "desktop/vips/vips.h"

namespace quorbit::desktop::library_service {

struct PictureBytes {
  std::string bytes;
  std::string media_type;  // "image/jpeg" or "image/png" for made pictures
};

struct ThumbnailSource {
  fs::path picture;          // the source picture
  std::string key;           // its asset hash: the cache name
  fs::path thumbnail_cache;  // cache name without extension
};

// The item's source picture and thumbnail cache name; library sentences pass through.
std::expected<ThumbnailSource, std::string> thumbnail_source(LibrarySlot& slot, const std::string& id);

// The cached thumbnail or gallery picture of a source picture, made when missing. A
// cache that cannot be written still gives the made picture (one line on stderr).
std::expected<PictureBytes, std::string> thumbnail_bytes(const fs::path& source, const fs::path& cache);
std::expected<PictureBytes, std::string> gallery_bytes(const fs::path& source, const fs::path& cache);

// Crops to the w:h aspect (centred; a portrait picture keeps its top) and scales down
// with Lanczos3 to fit w × h; never enlarges.
std::expected<vips::Image, std::string> cover(VipsImage* image, int width, int height);
// The top band at most ratio × width high, scaled down with Lanczos3 to the width.
std::expected<vips::Image, std::string> gallery(VipsImage* image, int width, double ratio);

// Reads a whole file as it is (the original picture): "The original is unavailable: {}".
std::expected<std::string, std::string> read_original(const fs::path& path);

}  // namespace quorbit::desktop::library_service
