// Image decoding for import: one image file on disk becomes the PNG bytes of its first
// frame or page, upright according to its EXIF orientation, with its size, or a sentence
// that says why not.
//
// Limits, all checked from the file's metadata and the image header before any pixel is
// decoded: file size 1 byte to 256 MiB; width and height at most 32,768 each; at most
// 100,000,000 pixels; at most 512 MiB for the decoded picture. Formats are recognised by
// content (the file name plays no part): PNG, JPEG, GIF, WebP, TIFF and BMP.
//
// Thread-safe; reads the file and writes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorbit::desktop::imports {

struct DecodedImage {
  std::string png;              // the oriented image encoded as PNG
  std::uint32_t width = 0;      // after orientation
  std::uint32_t height = 0;     // after orientation
  bool frames_dropped = false;  // GIF, WebP and TIFF: further frames or pages are not kept
};

enum class DecodeErrorKind {
  refused,     // not an ordinary file, not a supported image, or over a limit
  unreadable,  // the file could not be read
  damaged,     // the image data could not be decoded or converted
};
using DecodeError = core::Error<DecodeErrorKind>;

inline constexpr std::uint64_t max_file_bytes = 256ull * 1024 * 1024;
inline constexpr std::uint32_t max_side = 32768;
inline constexpr std::uint64_t max_pixels = 100'000'000;
inline constexpr std::uint64_t max_decoded_bytes = 512ull * 1024 * 1024;

[[nodiscard]] std::expected<DecodedImage, DecodeError> decode_image(const std::filesystem::path& path);

// Whether the file name's extension is one of these (lower-case, without the dot),
// ASCII case ignored. A name without an extension has none of them.
bool has_extension(const std::filesystem::path& path, std::initializer_list<std::string_view> extensions);

}  // namespace quorbit::desktop::imports
