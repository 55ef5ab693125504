// PNG reading through libpng. See png.h.
#include "core/png/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace quorbit::core::png {

namespace {

// Turns PNG bytes held in memory into pixels, or only checks or measures them, with failures
// returned as values. One layout goes through libpng's simplified reader; the others, and the
// checks, use a Reader in a fixed order: header, then conversion setup, then rows. Each of those
// steps arms its own jump point and leaves its error text in the Reader's input, from which the
// public functions build the failure. Pixel memory comes from the caller's allocate callback,
// which is called after the size limits have passed.
constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

// The caller must have checked that four bytes exist from `at`. The cast through unsigned char
// stops sign extension: a byte 0x80 must become 0x80, not 0xFFFFFF80, before the shifts. The bytes
// 00 00 01 02 give 258.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::size_t bytes_per_pixel(Layout layout) {
  switch (layout) {
    case Layout::rgba8:
    case Layout::rgba8_samples:
      return 4;
    case Layout::bgr8:
      return 3;
    case Layout::grey8:
      return 1;
  }
  return 4;
}

Failure failure(Failure::Kind kind, std::string message = {}) { return {kind, std::move(message)}; }

// Over one of the caller's limits, judged from the header.
bool over_limits(Size size, Layout layout, const Limits& limits) {
  // Widened before multiplying, since 32 bits would wrap: 70,000 x 70,000 is 4,900,000,000 pixels.
  // A limit of 0 switches that check off.
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (limits.max_pixels != 0 && pixels > limits.max_pixels) return true;
  return limits.max_decoded_bytes != 0 && pixels * bytes_per_pixel(layout) > limits.max_decoded_bytes;
}

// ---- the simplified reader (RGBA) ---------------------------------------------------------

std::expected<Size, Failure> decode_rgba(std::string_view bytes, const Limits& limits, const Allocate& allocate) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Every early exit goes through here so that libpng's state is released. The message is a string
  // of its own by then, so freeing the image cannot affect it.
  auto failed = [&](Failure::Kind kind, std::string message) {
    png_image_free(&image);
    return std::unexpected(failure(kind, std::move(message)));
  };
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return failed(Failure::Kind::unreadable, image.message);
  const Size size{image.width, image.height};
  // Tested before allocate, so an oversized header costs no pixel memory.
  if (over_limits(size, Layout::rgba8, limits)) return failed(Failure::Kind::too_large, {});
  image.format = PNG_FORMAT_RGBA;
  const std::size_t stride = std::size_t{size.width} * 4;
  std::uint8_t* out = allocate(size, stride);
  if (out == nullptr) return failed(Failure::Kind::out_of_memory, "out of memory");
  // The stride argument counts components, which equals bytes for an 8-bit format; being positive,
  // it puts the top row first.
  if (!png_image_finish_read(&image, nullptr, out, png_int_32(stride), nullptr))
    return failed(Failure::Kind::damaged, image.message);
  return size;
}

// ---- the low-level reader ------------------------------------------------------------------
//
// libpng reports an error by jumping back to the setjmp point, which must not cross C++
// objects with destructors: each step below keeps only plain values between its setjmp and
// the calls that may jump, and the callers own the rest.

struct Input {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  char message[256] = {};
};

void read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<Input*>(png_get_io_ptr(png));
  // offset never exceeds size, so the subtraction cannot wrap, whereas offset + length might.
  // png_error does not return, so the copy below runs only when all of its bytes exist.
  if (length > input->size - input->offset) png_error(png, "unexpected end of file");
  std::memcpy(out, input->data + input->offset, length);
  input->offset += length;
}

void on_error(png_structp png, png_const_charp message) {
  auto* input = static_cast<Input*>(png_get_error_ptr(png));
  // Copied into the fixed buffer because libpng's text may not outlive the jump; anything beyond
  // 255 characters is cut. No std::string is built here, as the jump would skip its destructor.
  std::snprintf(input->message, sizeof input->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

Failure no_struct() { return failure(Failure::Kind::out_of_memory, "out of memory"); }

// One low-level read of the bytes: libpng's structs, which report to the input.
class Reader {
 public:
  explicit Reader(std::string_view bytes) {
    input_.data = reinterpret_cast<const unsigned char*>(bytes.data());
    input_.size = bytes.size();
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input_, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~Reader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  // libpng keeps the address of input_ for errors and reading, so a copied Reader would report
  // into the wrong object and destroy the same structs twice.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  // The failure of `kind` with libpng's message.
  Failure failed(Failure::Kind kind) const { return failure(kind, input_.message); }

  // Reads the header with the caller's libpng limits.
  std::expected<Size, Failure> header(const Limits& limits) {
    // The constructor leaves a null pointer when libpng cannot allocate, and this is where that is
    // reported. It must come first: png_jmpbuf below needs a valid struct, and so do the later
    // steps.
    if (png_ == nullptr || info_ == nullptr) return std::unexpected(no_struct());
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!read_info(limits, &width, &height)) return std::unexpected(failed(Failure::Kind::unreadable));
    return Size{width, height};
  }

 private:
  bool read_info(const Limits& limits, png_uint_32* width, png_uint_32* height) {
    // A jump may only land in a function that has not returned, so each later step sets its own
    // point again before calling libpng.
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_set_read_fn(png_, &input_, read_memory);
    // These limits must be in place before png_read_info, which applies them while parsing. A zero
    // max_side or chunk_budget keeps libpng's default, whereas the zero given to
    // png_set_chunk_cache_max means unlimited.
    if (limits.max_side != 0) png_set_user_limits(png_, limits.max_side, limits.max_side);
    if (limits.any_chunk_count) png_set_chunk_cache_max(png_, 0);
    if (limits.chunk_budget != 0) png_set_chunk_malloc_max(png_, limits.chunk_budget);
    png_read_info(png_, info_);
    *width = png_get_image_width(png_, info_);
    *height = png_get_image_height(png_, info_);
    return true;
  }

  Input input_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Sets up the conversion to the layout's 8-bit samples (none: rows as stored); the number
// of interlace passes, or 0 when the rows would not have the layout's width.
int convert(const Reader& reader, std::optional<Layout> layout, png_uint_32 width) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  if (setjmp(png_jmpbuf(png)) != 0) return 0;
  const int channels = layout ? int(bytes_per_pixel(*layout)) : 0;
  if (layout == Layout::rgba8_samples) {
    // Expansion turns palettes into RGB, low-depth grey into 8 bits and a transparency chunk into
    // alpha. The opaque 0xFF is then added only to images that still have no alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  } else if (layout) {
    const int depth = png_get_bit_depth(png, info);
    const int color = png_get_color_type(png, info);
    if (depth == 16) png_set_strip_16(png);
    // Alpha is dropped, not blended, so transparent pixels keep their stored colour.
    png_set_strip_alpha(png);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((color & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // `color` is still the stored type, and a palette's type has the colour bit set, so palette
    // images take the BGR branch after their expansion to RGB.
    if ((color & PNG_COLOR_MASK_COLOR) != 0 && channels == 3)
      png_set_bgr(png);
    else if (channels == 3)
      png_set_gray_to_rgb(png);
    else
      png_set_rgb_to_gray(png, 1, 0.299, 0.587);
  }
  // Must precede png_read_update_info, which fixes the row format. Gives 1 for a plain image and 7
  // for an interlaced one.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Guards the caller's buffer, whose rows are spaced by exactly this width: 10 pixels of bgr8
  // must make 30 bytes, or libpng would write past a row.
  if (layout && png_get_rowbytes(png, info) != png_size_t(width) * png_size_t(channels)) return 0;
  return passes;
}

// Reads every row into `rows` and the chunks after them; false on a decoding error.
bool read_rows(const Reader& reader, png_bytepp rows) {
  png_structp png = reader.png();
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut off after its last row still counts as damaged.
  png_read_end(png, nullptr);
  return true;
}

// Reads every row of every pass into one row buffer, then the chunks after them.
bool skim_rows(const Reader& reader, int passes, png_uint_32 height, unsigned char** row) {
  png_structp png = reader.png();
  // The buffer is kept in the caller's variable, not a local, so its address survives a jump and
  // the caller can free it either way.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const png_size_t row_bytes = png_get_rowbytes(png, reader.info());
  *row = static_cast<unsigned char*>(std::malloc(row_bytes ? row_bytes : 1));
  if (*row == nullptr) png_error(png, "out of memory");
  for (int pass = 0; pass < passes; ++pass) {
    // With interlace handling on, libpng expects a call for every row of the image in each pass,
    // even rows that the pass does not fill.
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, *row, nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> ihdr_size(std::string_view bytes) {
  // 24 bytes cover the signature (8), the chunk's length and type (4 + 4), and width and height (4
  // + 4). Neither the checksum nor the values are examined.
  if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair(big_endian(bytes, 16), big_endian(bytes, 20));
}

std::expected<Size, Failure> read_header(std::string_view bytes, const Limits& limits) {
  return Reader(bytes).header(limits);
}

std::expected<void, Failure> check_rows(std::string_view bytes, const Limits& limits) {
  Reader reader(bytes);
  auto size = reader.header(limits);
  if (!size) return std::unexpected(std::move(size.error()));
  // No layout means no conversion, so rows are decoded as stored and just one is held at a time.
  const int passes = convert(reader, std::nullopt, size->width);
  unsigned char* row = nullptr;
  const bool read = passes != 0 && skim_rows(reader, passes, size->height, &row);
  // Runs on success and failure alike; row is still null if skim_rows never ran or could not
  // allocate.
  std::free(row);
  if (!read) return std::unexpected(reader.failed(Failure::Kind::damaged));
  return {};
}

std::expected<Size, Failure> decode_into(std::string_view bytes, Layout layout, const Limits& limits,
                                         const Allocate& allocate) {
  if (layout == Layout::rgba8) return decode_rgba(bytes, limits, allocate);
  Reader reader(bytes);
  auto size = reader.header(limits);
  if (!size) return size;
  if (over_limits(*size, layout, limits)) return std::unexpected(failure(Failure::Kind::too_large));
  // After a width mismatch, as opposed to a libpng error, the message is empty.
  if (convert(reader, layout, size->width) == 0) return std::unexpected(reader.failed(Failure::Kind::unreadable));
  const std::size_t stride = std::size_t{size->width} * bytes_per_pixel(layout);
  std::uint8_t* out = allocate(*size, stride);
  if (out == nullptr) return std::unexpected(no_struct());
  // Owned by this frame, while jumps land inside read_rows, so the vector is still destroyed
  // normally after a decoding error.
  std::vector<png_bytep> rows;
  try {
    rows.resize(size->height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(no_struct());
  }
  // For a 100-pixel-wide bgr8 image the stride is 300, so row 2 starts at byte 600.
  for (png_uint_32 y = 0; y < size->height; ++y) rows[y] = out + std::size_t{y} * stride;
  if (!read_rows(reader, rows.data())) return std::unexpected(reader.failed(Failure::Kind::damaged));
  return size;
}

std::expected<Image, Failure> decode(std::string_view bytes, Layout layout, const Limits& limits) {
  Image image;
  // The callback sizes the image's own vector once the dimensions are known; its null return
  // becomes the out_of_memory failure. Width and height are filled in only after decoding
  // succeeds.
  auto decoded = decode_into(bytes, layout, limits, [&](Size size, std::size_t stride) -> std::uint8_t* {
    try {
      image.pixels.resize(stride * size.height);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return image.pixels.data();
  });
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  image.width = decoded->width;
  image.height = decoded->height;
  return image;
}

}  // namespace quorbit::core::png
