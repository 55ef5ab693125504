// Library thumbnails and gallery pictures. See thumbnails.h.
#include "desktop/library_service/thumbnails.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <semaphore>

#include "core/files/files.h"
#include "core/thumbnail/thumbnail.h"

namespace quorbit::desktop::library_service {

namespace {

using vips::Image;

// Pictures made at once, over the whole process.
std::counting_semaphore<4> makers(4);

// Takes one of the four places for as long as it lives, waiting when none is free. The destructor
// gives the place back on every return path. Copying is ruled out because two destructors would
// then release one acquire and let a fifth picture in.
struct MakerSlot {
  MakerSlot() { makers.acquire(); }
  ~MakerSlot() { makers.release(); }
  MakerSlot(const MakerSlot&) = delete;
  MakerSlot& operator=(const MakerSlot&) = delete;
};

// The text is taken before the buffer is cleared. libvips appends to its error buffer, so without
// the clearing the next failure would repeat this one's text.
std::unexpected<std::string> vips_failure(std::string_view prefix = {}) {
  auto text = vips::message();
  vips_error_clear();
  return std::unexpected(prefix.empty() ? text : fmt::format("{}{}", prefix, text));
}

// Resizes to exactly width × height with Lanczos3.
std::expected<Image, std::string> resize_to(VipsImage* in, int width, int height) {
  VipsImage* out = nullptr;
  // Each axis has its own scale, because whole-pixel crops do not keep the aspect exactly: 1000 ×
  // 769 to 624 × 480 needs 0.624 across and about 0.6242 down.
  double h = double(width) / in->Xsize, v = double(height) / in->Ysize;
  if (vips_resize(in, &out, h, "vscale", v, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) return vips_failure();
  Image resized(out);
  if (resized->Xsize == width && resized->Ysize == height) return resized;
  // Rounding inside the resizer can leave a pixel too many: cut it off.
  VipsImage* cut = nullptr;
  // The minimum keeps the area inside the picture, as libvips refuses one that reaches outside. A
  // result that came out a pixel short is therefore returned short.
  if (vips_extract_area(resized.get(), &cut, 0, 0, std::min(width, resized->Xsize), std::min(height, resized->Ysize),
                        nullptr) != 0)
    return vips_failure();
  return Image(cut);
}

std::expected<Image, std::string> extract(VipsImage* in, int left, int top, int width, int height) {
  VipsImage* out = nullptr;
  if (vips_extract_area(in, &out, left, top, width, height, nullptr) != 0) return vips_failure();
  return Image(out);
}

// The picture as 8-bit sRGB (alpha kept).
std::expected<Image, std::string> eight_bit_srgb(VipsImage* image) {
  VipsImage* srgb = nullptr;
  if (vips_colourspace(image, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return vips_failure();
  // Owns the intermediate picture until return. The cast result keeps its own reference to its
  // input, so it stays usable afterwards.
  Image rgb(srgb);
  VipsImage* bytes = nullptr;
  if (vips_cast_uchar(rgb.get(), &bytes, nullptr) != 0) return vips_failure();
  return Image(bytes);
}

// Opaque: no alpha, or every alpha value full after conversion to 8-bit.
std::expected<bool, std::string> opaque(VipsImage* image) {
  if (!vips_image_hasalpha(image)) return true;
  auto eight = eight_bit_srgb(image);
  if (!eight) return std::unexpected(eight.error());
  VipsImage* alpha = nullptr;
  // Alpha is the last band: index 3 of RGBA, index 1 of grey with alpha.
  if (vips_extract_band(eight->get(), &alpha, (*eight)->Bands - 1, nullptr) != 0) return vips_failure();
  Image band(alpha);
  double min = 0;
  if (vips_min(band.get(), &min, nullptr) != 0) return vips_failure();
  // The smallest value decides, so a single pixel at 254 makes the whole picture count as not
  // opaque.
  return min >= 255.0;
}

// Opacity is settled first, since it decides both the format and the media type. The caller
// derives the file extension from that type, so the two must stay in step.
std::expected<PictureBytes, std::string> encode(VipsImage* image) {
  auto is_opaque = opaque(image);
  if (!is_opaque) return std::unexpected(is_opaque.error());
  void* buffer = nullptr;
  std::size_t size = 0;
  if (*is_opaque) {
    auto eight = eight_bit_srgb(image);
    if (!eight) return std::unexpected(eight.error());
    VipsImage* three = nullptr;
    // Drops a fourth band if there is one. Nothing has to be blended, because this branch is
    // reached only when alpha is absent or full everywhere.
    if (vips_extract_band(eight->get(), &three, 0, "n", 3, nullptr) != 0) return vips_failure();
    Image bands(three);
    if (vips_jpegsave_buffer(bands.get(), &buffer, &size, "Q", 88, nullptr) != 0) return vips_failure();
  } else if (vips_pngsave_buffer(image, &buffer, &size, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, nullptr) != 0) {
    return vips_failure();
  }
  PictureBytes out{std::string(static_cast<const char*>(buffer), size), *is_opaque ? "image/jpeg" : "image/png"};
  // libvips allocated the buffer and leaves it to the caller. The string above has already copied
  // the bytes.
  g_free(buffer);
  return out;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Appends the extension to the whole name instead of replacing one, so nothing after a dot in the
// name is lost.
fs::path with_extension(const fs::path& cache, std::string_view extension) {
  return fs::path(cache.string() + "." + std::string(extension));
}

std::expected<void, std::string> write_cache(const fs::path& path, std::string_view bytes) {
  if (!path.has_parent_path() || path.parent_path().empty())
    return std::unexpected(std::string("The thumbnail cache is unavailable."));
  // The folders must exist before the file can be put in place, and on a first write they may not.
  if (auto made = core::files::create_private_folders(path.parent_path()); !made)
    return std::unexpected(made.error().message);
  if (auto written = core::files::atomic_replace(path, bytes); !written)
    return std::unexpected(written.error().message);
  return {};
}

using Maker = std::expected<Image, std::string> (*)(VipsImage*);

// Looks in the cache first, under both extensions, since the format is known only once a picture
// has been made. On a miss it opens the source, lets make shrink it, encodes the result and stores
// it under the matching extension. Failures to read, shrink or copy the picture carry the same
// opening words.
std::expected<PictureBytes, std::string> cached_or_made(const fs::path& source, const fs::path& cache, Maker make) {
  if (auto jpeg = read_whole(with_extension(cache, "jpg"))) return PictureBytes{std::move(*jpeg), "image/jpeg"};
  if (auto png = read_whole(with_extension(cache, "png"))) return PictureBytes{std::move(*png), "image/png"};
  if (!vips::ready()) return std::unexpected(std::string("Could not read this image: the image library did not start"));
  // Taken only after both cache lookups, so a cached picture never waits for a place behind
  // pictures being made.
  MakerSlot turn;
  // Sequential access reads the rows once, from top to bottom, so make must not need an earlier
  // row again.
  Image image(vips_image_new_from_file(source.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image) return vips_failure("Could not read this image: ");
  auto made = make(image.get());
  if (!made) return std::unexpected(fmt::format("Could not read this image: {}", made.error()));
  // The small result is kept in memory: the source is read once, and the opacity test
  // and the encoder each read the result again.
  VipsImage* memory = vips_image_copy_memory(made->get());
  // libvips computes pixels on demand, so a source that opened well can still fail here, when its
  // rows are actually read.
  if (!memory) return vips_failure("Could not read this image: ");
  Image picture(memory);
  auto encoded = encode(picture.get());
  if (!encoded) return encoded;
  auto name = with_extension(cache, encoded->media_type == "image/jpeg" ? "jpg" : "png");
  // A failed write is only logged. The bytes are already in memory, and the next request will make
  // the picture again.
  if (auto kept = write_cache(name, encoded->bytes); !kept)
    std::fprintf(stderr, "Could not keep a library picture in its cache: %s\n", kept.error().c_str());
  return encoded;
}

}  // namespace

// Takes the largest box of the wanted aspect, then shrinks it if needed. From 2880 × 1800 for 624
// × 480 the box is 2340 × 1800 and the result 624 × 480; from 400 × 300 the box is 390 × 300,
// which already fits and is returned unscaled.
std::expected<Image, std::string> cover(VipsImage* image, int width, int height) {
  namespace thumbnail = core::thumbnail;
  auto box = thumbnail::aspect_crop(image->Xsize, image->Ysize, width, height);
  auto crop = extract(image, int(box.left), int(box.top), int(box.width), int(box.height));
  auto size = thumbnail::fit_within({box.width, box.height}, width, height);
  // A failed crop leaves through this return too, with its error, so the dereference below is
  // reached only with a picture.
  if (!crop || (size.width == box.width && size.height == box.height)) return crop;
  return resize_to(crop->get(), int(size.width), int(size.height));
}

// With a ratio of 2, a 1000 × 5000 picture gives a band of 1000 × 2000, scaled to 960 × 1920. A
// 400 × 300 picture is lower than its limit of 800 and narrower than 960, so it comes back whole.
std::expected<Image, std::string> gallery(VipsImage* image, int width, double ratio) {
  namespace thumbnail = core::thumbnail;
  auto band = thumbnail::gallery_band(image->Xsize, image->Ysize, ratio);
  auto top = extract(image, 0, 0, int(band.width), int(band.height));
  auto size = thumbnail::gallery_size(band, width);
  if (!top || size.width == band.width) return top;
  return resize_to(top->get(), int(size.width), int(size.height));
}

std::expected<ThumbnailSource, std::string> thumbnail_source(LibrarySlot& slot, const std::string& id) {
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  auto item = (*library)->get(id);
  if (!item) return std::unexpected(item.error().message);
  // Points into item, so it is valid only while item lives. The result gets its own copy of the
  // hash.
  const library::Asset* asset = nullptr;
  // Starts as an error; each branch that goes on replaces it with the library's answer.
  library::Result<fs::path> picture = std::unexpected(library::not_found());
  if (const auto* video = std::get_if<library::VideoPayload>(&item->payload.value)) {
    asset = &video->poster;
    picture = (*library)->poster_path(id);
  } else if (std::holds_alternative<library::ImagePayload>(item->payload.value) ||
             std::holds_alternative<library::BookmarkPayload>(item->payload.value)) {
    asset = item->payload.main_asset();
    picture = (*library)->asset_path(id);
  } else {
    return std::unexpected(std::string("This item has no thumbnail."));
  }
  if (!picture) return std::unexpected(picture.error().message);
  auto cache = (*library)->thumbnail_cache_path(asset->hash);
  if (!cache) return std::unexpected(cache.error().message);
  return ThumbnailSource{std::move(*picture), asset->hash, std::move(*cache)};
}

std::expected<PictureBytes, std::string> thumbnail_bytes(const fs::path& source, const fs::path& cache) {
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // Maker.
  return cached_or_made(source, cache, [](VipsImage* image) { return cover(image, 624, 480); });
}

std::expected<PictureBytes, std::string> gallery_bytes(const fs::path& source, const fs::path& cache) {
  return cached_or_made(source, cache, [](VipsImage* image) { return gallery(image, 960, 2.0); });
}

std::expected<std::string, std::string> read_original(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  // A file that cannot be opened sets the fail state without end of file, and that is reported
  // with the system's reason. An empty file is a success with no bytes.
  if (!in && !in.eof()) return std::unexpected(fmt::format("The original is unavailable: {}", std::strerror(errno)));
  return bytes;
}

}  // namespace quorbit::desktop::library_service
