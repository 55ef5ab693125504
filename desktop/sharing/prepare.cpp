// Preparing share content (see prepare.h). PNG work goes through libpng directly so the
// header can be read, checked and refused before any pixel buffer exists.
#include "desktop/sharing/prepare.h"

#include <png.h>

#include <csetjmp>
#include <fstream>
#include <vector>

#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/png_memory.h"
#include "desktop/sharing/limits.h"

namespace quorbit::desktop::sharing {
namespace {

namespace png_memory = quorbit::platform::png_memory;

constexpr png_alloc_size_t kHeaderBudget = 536'870'912;
constexpr std::uint64_t kPixelBudget = 320'000'000;

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

void flush_nothing(png_structp) {}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Reads only the header, with the header allocation budget and no width limit of
// libpng's own (the side limits are ours and have their own sentence).
std::optional<Header> read_header(std::string_view bytes) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_memory::quiet_error, png_memory::ignore_warning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  auto reader = png_memory::input_of(bytes);
  Header header;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, kHeaderBudget);
  png_set_read_fn(png, &reader, png_memory::read_bytes);
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return header;
}

// Decodes every pixel as 8-bit RGBA into `rgba` (sized by the caller).
bool decode_rgba(std::string_view bytes, std::uint32_t width, std::uint32_t height, std::vector<unsigned char>& rgba) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_memory::quiet_error, png_memory::ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  auto reader = png_memory::input_of(bytes);
  std::vector<png_bytep> rows(height);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kPixelBudget);
  png_set_read_fn(png, &reader, png_memory::read_bytes);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) png_error(png, "size");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "layout");
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool encode_rgba(const std::vector<unsigned char>& rgba, std::uint32_t width, std::uint32_t height, std::string& out) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_memory::quiet_error, png_memory::ignore_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_const_bytep> rows(height);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, write_bytes, flush_nothing);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * width * 4;
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Nothing but Unicode white space.
bool is_blank(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {" ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085",
                                                 "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                                 "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::size_t i = 0; i < text.size();) {
    std::size_t matched = 0;
    for (auto s : kSpaces)
      if (text.substr(i).starts_with(s)) matched = s.size();
    if (matched == 0) return false;
    i += matched;
  }
  return true;
}

}  // namespace

std::string content_digest(std::string_view mime_type, std::string_view bytes) {
  core::Sha256 hash;
  hash.update(mime_type);
  hash.update(std::string_view("\0", 1));
  hash.update(bytes);
  return hash.hex();
}

Prepared<void> validate_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return std::unexpected("This screenshot has invalid dimensions. Capture it again and try sharing.");
  if (width > kMaxImageSide || height > kMaxImageSide) return std::unexpected(image_dimension_error(kMaxImageSide));
  if (width * height > kMaxImagePixels) return std::unexpected(image_pixel_error(kMaxImagePixels));  // both ≤ 2^15
  return {};
}

Prepared<PreparedContent> prepare_text(std::string_view text) {
  if (is_blank(text)) return std::unexpected("Add some text before creating a share link.");
  if (text.size() > kMaxTextBytes) return std::unexpected(text_size_error(kMaxTextBytes));
  PreparedContent out;
  out.body = std::string(text);
  out.mime_type = "text/plain";
  out.digest = content_digest(out.mime_type, out.body);
  return out;
}

Prepared<PreparedContent> prepare_image(std::string_view bytes) {
  if (bytes.size() > kMaxImageBytes) return std::unexpected(image_size_error(kMaxImageBytes));
  auto header = read_header(bytes);
  if (!header) return std::unexpected("This screenshot is not a valid PNG.");
  if (auto ok = validate_dimensions(header->width, header->height); !ok) return std::unexpected(ok.error());
  std::uint64_t rgba_bytes = static_cast<std::uint64_t>(header->width) * header->height * 4;
  if (rgba_bytes > kPixelBudget) return std::unexpected("This screenshot could not be decoded safely.");
  std::vector<unsigned char> rgba(rgba_bytes);
  if (!decode_rgba(bytes, header->width, header->height, rgba))
    return std::unexpected("This screenshot could not be decoded safely.");
  PreparedContent out;
  if (!encode_rgba(rgba, header->width, header->height, out.body))
    return std::unexpected("This screenshot could not be prepared for sharing.");
  if (out.body.size() > kMaxImageBytes) return std::unexpected(image_size_error(kMaxImageBytes));
  out.mime_type = "image/png";
  out.width = header->width;
  out.height = header->height;
  out.digest = content_digest(out.mime_type, out.body);
  return out;
}

Prepared<std::string> read_image_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("The saved screenshot is unavailable.");
  std::string bytes(kMaxImageBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::unexpected("The saved screenshot could not be read.");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxImageBytes) return std::unexpected(image_size_error(kMaxImageBytes));
  return bytes;
}

Prepared<PreparedContent> prepare_data_url(std::string_view url) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (!url.starts_with(kPrefix)) return std::unexpected("Share links require a PNG screenshot.");
  std::string_view payload = url.substr(kPrefix.size());
  if (payload.size() > kMaxDataUrlPayload) return std::unexpected(image_size_error(kMaxImageBytes));
  auto bytes = core::base64_decode(payload);
  if (!bytes) return std::unexpected("This screenshot could not be decoded.");
  return prepare_image(*bytes);
}

std::future<Prepared<PreparedContent>> prepare_on_worker(ShareContent content) {
  return core::blocking_pool().submit([content = std::move(content)]() -> Prepared<PreparedContent> {
    if (const auto* text = std::get_if<TextContent>(&content)) return prepare_text(text->text);
    return prepare_image(std::get<ImageContent>(content).png);
  });
}

}  // namespace quorbit::desktop::sharing
