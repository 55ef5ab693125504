// Image decoding for import; see decode_image.h.
//
// libvips reads the header lazily: vips_image_new_from_buffer gives the dimensions and
// metadata without decoding pixels, so every limit is checked before the decode, and an
// oversized picture costs no more than its header.
#include "desktop/imports/decode_image.h"

#include "desktop/vips/vips.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace quorbit::desktop::imports {
namespace {

enum class Format { png, jpeg, gif, webp, tiff, bmp, other_known, unknown };

// What the file's first bytes say it is. "other_known" covers the formats a decoder
// could name but that imports do not take (ICO, TGA, PNM, QOI, HDR, OpenEXR, DDS,
// farbfeld, AVIF/HEIF).
Format recognise(std::string_view b) {
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return Format::png;
  if (starts("\xFF\xD8\xFF")) return Format::jpeg;
  if (starts("GIF87a") || starts("GIF89a")) return Format::gif;
  if (starts("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return Format::webp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return Format::tiff;
  if (starts("BM")) return Format::bmp;
  if (starts(std::string_view("\0\0\1\0", 4)) || starts(std::string_view("\0\0\2\0", 4))) return Format::other_known;
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Format::other_known;
  if (starts("qoif") || starts("#?RADIANCE") || starts("#?RGBE") || starts("\x76\x2f\x31\x01") || starts("DDS ") ||
      starts("farbfeld"))
    return Format::other_known;
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    auto brand = b.substr(8, 4);
    if (brand == "avif" || brand == "avis" || brand == "heic" || brand == "heix" || brand == "mif1")
      return Format::other_known;
  }
  // TGA has no leading signature; version 2 files end with this footer.
  if (b.size() >= 18 && b.substr(b.size() - 18) == std::string_view("TRUEVISION-XFILE.\0", 18))
    return Format::other_known;
  return Format::unknown;
}

using vips::Image;

std::unexpected<DecodeError> refuse(DecodeErrorKind kind, std::string message) {
  return std::unexpected(DecodeError{kind, std::move(message)});
}

// Reads the whole file through an 8 KiB buffer, at most the limit plus one byte.
std::expected<std::string, int> read_bounded(const std::filesystem::path& path) {
  // Opened without following a link and without waiting on a pipe, then checked once
  // open: a file swapped for a link or a pipe after it was examined is never read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return std::unexpected(error);
  }
  std::string bytes;
  std::array<char, 8192> buffer;
  for (;;) {
    std::size_t want = std::min<std::uint64_t>(buffer.size(), max_file_bytes + 1 - bytes.size());
    if (want == 0) break;
    ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::expected<DecodedImage, DecodeError> decode_image(const std::filesystem::path& path) {
  using enum DecodeErrorKind;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return refuse(unreadable, fmt::format("Could not read this file: {}", std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return refuse(refused, "Choose an ordinary image file, not a symbolic link.");
  if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > max_file_bytes)
    return refuse(refused, "Images must be between 1 byte and 256 MiB.");
  auto bytes = read_bounded(path);
  if (!bytes) return refuse(unreadable, std::strerror(bytes.error()));
  if (bytes->size() > max_file_bytes) return refuse(refused, "This image exceeds 256 MiB.");

  Format format = recognise(*bytes);
  if (format == Format::unknown) return refuse(refused, "This file is not a supported image.");
  if (format == Format::other_known) return refuse(refused, "Supported images: PNG, JPEG, WebP, TIFF, GIF and BMP.");
  if (!vips::ready()) return refuse(damaged, "Could not decode this image: the image library could not start");

  // Header only: no pixel is decoded until the image is written below. The first frame
  // or page is the default for GIF, WebP and TIFF.
  Image image(vips_image_new_from_buffer(bytes->data(), bytes->size(), "", "access", VIPS_ACCESS_RANDOM, "fail_on",
                                         VIPS_FAIL_ON_ERROR, nullptr));
  if (!image) return refuse(damaged, fmt::format("Could not decode this image: {}", vips::message()));
  auto width = static_cast<std::uint64_t>(image->Xsize);
  auto height = static_cast<std::uint64_t>(image->Ysize);
  if (width > max_side || height > max_side)
    return refuse(refused,
                  fmt::format("Could not decode this image: the image is {} × {} pixels, more than {} on a side", width,
                              height, max_side));
  if (width == 0 || height == 0 || width * height > max_pixels)
    return refuse(refused, "This image exceeds 100 million pixels.");
  if (width * height * static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_PEL(image.get())) > max_decoded_bytes)
    return refuse(refused, "This image requires more than 512 MiB to decode.");

  // vips_autorot reads the EXIF orientation (1 to 8) and applies the rotation and
  // mirroring the EXIF standard defines for it.
  VipsImage* oriented_raw = nullptr;
  if (vips_autorot(image.get(), &oriented_raw, nullptr) != 0)
    return refuse(damaged, fmt::format("Could not read image orientation: {}", vips::message()));
  Image oriented(oriented_raw);
  // Decode now, so damage is told apart from a failure to encode.
  VipsImage* decoded_raw = vips_image_copy_memory(oriented.get());
  if (!decoded_raw) return refuse(damaged, fmt::format("This image is damaged or unsupported: {}", vips::message()));
  Image decoded(decoded_raw);
  // Every row keeps the filter that suits it best (adaptive filtering) under zlib's
  // fastest level: a 12-megapixel photograph encodes some seven times sooner than at the
  // default level, for a file a few per cent larger, with the same pixels.
  void* png = nullptr;
  std::size_t png_size = 0;
  if (vips_pngsave_buffer(decoded.get(), &png, &png_size, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, "compression", 1,
                          nullptr) != 0)
    return refuse(damaged, fmt::format("Could not convert this image: {}", vips::message()));
  DecodedImage out;
  out.png.assign(static_cast<const char*>(png), png_size);
  g_free(png);
  out.width = static_cast<std::uint32_t>(decoded->Xsize);
  out.height = static_cast<std::uint32_t>(decoded->Ysize);
  out.frames_dropped = format == Format::gif || format == Format::webp || format == Format::tiff;
  return out;
}

bool has_extension(const std::filesystem::path& path, std::initializer_list<std::string_view> extensions) {
  std::string extension = path.extension().native();
  if (extension.size() < 2) return false;
  extension.erase(0, 1);
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (auto known : extensions)
    if (extension == known) return true;
  return false;
}

}  // namespace quorbit::desktop::imports
