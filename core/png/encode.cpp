// PNG encoding: screens through zlib on several threads, icons and other pictures with
// alpha through libpng. See encode.h.
#include "core/png/encode.h"

#include <libdeflate.h>
#include <png.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace quorbit::core::png {

namespace {

struct Writer {
  std::string out;
  std::string message;
};

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Writer*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), n);
}
void flush_nothing(png_structp) {}
[[noreturn]] void fail(png_structp png, png_const_charp message) {
  static_cast<Writer*>(png_get_error_ptr(png))->message = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}
void ignore_warning(png_structp, png_const_charp) {}

void put_u32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

// One chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& out, std::string_view type, const std::uint8_t* data, std::size_t size) {
  put_u32(out, std::uint32_t(size));
  out.append(type);
  std::uint32_t crc = libdeflate_crc32(0, type.data(), type.size());
  if (size) {
    out.append(reinterpret_cast<const char*>(data), size);
    crc = libdeflate_crc32(crc, data, size);
  }
  put_u32(out, crc);
}

// One row of RGB from the image's RGBA row.
void rgb_row(const Image& image, std::uint32_t y, std::uint8_t* out) {
  const std::uint8_t* in = image.pixels.data() + std::size_t{y} * image.width * 4;
  for (std::uint32_t x = 0; x < image.width; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// The residuals' sum as signed bytes, in a loop the compiler vectorises.
// Built for AVX2 as well, taken where the processor has it: filtering is half of a
// photograph's time, and its loops run twice as wide.
[[gnu::target_clones("avx2", "default")]] int magnitude(const std::uint8_t* residuals, std::size_t n) {
  int sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(std::int8_t(residuals[i])));
  return sum;
}

// The row as a PNG scanline (filter byte, then the residuals) with the filter whose
// residuals, read as signed bytes, add up to the least; prev is the row above (zeros
// for the first). Each filter is its own loop over the row so that the compiler can
// vectorise it. Answers how many residuals are zero.
[[gnu::target_clones("avx2", "default")]] std::size_t filter_row(const std::uint8_t* cur, const std::uint8_t* prev,
                                                                 std::size_t n,
                                                                 std::array<std::vector<std::uint8_t>, 5>& trial,
                                                                 std::uint8_t* out) {
  constexpr std::size_t bpp = 3;
  auto* none = trial[0].data();
  auto* sub = trial[1].data();
  auto* up = trial[2].data();
  auto* average = trial[3].data();
  auto* paeth = trial[4].data();
  std::memcpy(none, cur, n);
  for (std::size_t i = 0; i < bpp; ++i) {
    sub[i] = cur[i];
    up[i] = std::uint8_t(cur[i] - prev[i]);
    average[i] = std::uint8_t(cur[i] - (prev[i] >> 1));
    paeth[i] = std::uint8_t(cur[i] - prev[i]);
  }
  for (std::size_t i = bpp; i < n; ++i) sub[i] = std::uint8_t(cur[i] - cur[i - bpp]);
  for (std::size_t i = bpp; i < n; ++i) up[i] = std::uint8_t(cur[i] - prev[i]);
  for (std::size_t i = bpp; i < n; ++i) average[i] = std::uint8_t(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    paeth[i] = std::uint8_t(cur[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
  }
  std::size_t best = 0;
  int best_sum = -1;
  for (std::size_t f = 0; f < trial.size(); ++f) {
    const int sum = magnitude(trial[f].data(), n);
    if (best_sum < 0 || sum < best_sum) best = f, best_sum = sum;
  }
  out[0] = std::uint8_t(best);
  std::memcpy(out + 1, trial[best].data(), n);
  return std::size_t(std::count(out + 1, out + 1 + n, std::uint8_t{0}));
}

// Rows classed together: a run of them is a photograph's or a screen's.
constexpr std::uint32_t kRun = 16;
// Below this share of zero residuals a run of rows is taken for a photograph.
constexpr double kPhotoZeros = 0.3;
// libdeflate's level: at 6 its matching takes the smooth parts of a photograph closer
// than zlib's level 6 does, at a third of zlib's time, and a screen's rows at about twice
// zlib level 1's speed.
constexpr int kLevel = 6;

// The band's stream is made of pieces, each a raw deflate stream of its own that ends on
// a byte boundary after a block that is not the last (an empty stored block, as zlib's
// sync flush writes), except the picture's very last piece, whose last block is final.
// Pieces join into one stream because none refers back into another.

// A piece of run-length matches only (zlib's Z_RLE): a photograph whose noise leaves
// nothing for string matching to find is coded as literals and runs.
bool put_runs(const std::uint8_t* data, std::size_t size, bool final, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return false;
  const std::size_t at = out.size();
  out.resize(at + deflateBound(&z, uLong(size)) + 16);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
  z.avail_out = uInt(out.size() - at);
  const int status = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = final ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
  out.resize(at + z.total_out);
  deflateEnd(&z);
  return done;
}

// A piece compressed by libdeflate, whose stream always ends with a final block: that
// block's first bit is cleared and an empty stored block ends the piece on a byte
// boundary. The block boundaries come from inflating the piece (zlib stops at each
// when asked), about a tenth of the compression's time.
bool put_matched(libdeflate_compressor* compressor, const std::uint8_t* data, std::size_t size, bool final,
                 std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + libdeflate_deflate_compress_bound(compressor, size) + 5);
  const std::size_t written = libdeflate_deflate_compress(compressor, data, size, out.data() + at, out.size() - at);
  if (written == 0) return false;
  out.resize(at + written);
  if (final) return true;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  auto* piece = reinterpret_cast<std::uint8_t*>(out.data() + at);
  std::vector<std::uint8_t> scratch(std::size_t{1} << 16);
  z.next_in = piece;
  z.avail_in = uInt(written);
  std::size_t last_header = 0;  // bit offset of the block header read last
  int unused = -1;              // bits of the last byte after the final block's end
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = scratch.data();
    z.avail_out = uInt(scratch.size());
    status = inflate(&z, Z_BLOCK);
    // zlib stops before each block header after the first, and after the final block's
    // end code (before it drops the bits left in that byte).
    if (status == Z_OK && (z.data_type & 128) && !(z.data_type & 64))
      last_header = (written - z.avail_in) * 8 - std::size_t(z.data_type & 7);
    if (status == Z_OK && (z.data_type & 128) && (z.data_type & 64)) unused = z.data_type & 7;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || z.avail_in != 0 || unused < 0) return false;
  piece[last_header / 8] = std::uint8_t(piece[last_header / 8] & ~(1u << (last_header % 8)));
  // The stored block's three header bits (all zero) go into the last byte's padding when
  // they fit, else into a byte of their own.
  piece[written - 1] = std::uint8_t(piece[written - 1] & ((1u << (8 - unused)) - 1));
  if (unused < 3) out.push_back('\0');
  out.append("\x00\x00\xff\xff", 4);
  return true;
}

// One band of rows [first, end): filtered into its part of `filtered`, then compressed
// into `out`: runs of screen rows with libdeflate; runs of photograph rows the way that
// writes fewer bytes on the band's first such run (libdeflate, or zlib's runs for a
// photograph made of noise).
struct Band {
  std::uint32_t first = 0, end = 0;
  std::string out;
  uLong adler = 1;
  std::string error;
};

void encode_band(const Image& image, Band& band, std::uint8_t* filtered, bool last) {
  const std::size_t n = std::size_t{image.width} * 3, row_bytes = n + 1;
  std::vector<std::uint8_t> prev(n, 0), cur(n);
  std::array<std::vector<std::uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(n);
  if (band.first > 0) rgb_row(image, band.first - 1, prev.data());
  std::vector<std::size_t> zeros(band.end - band.first);
  for (std::uint32_t y = band.first; y < band.end; ++y) {
    rgb_row(image, y, cur.data());
    zeros[y - band.first] =
        filter_row(cur.data(), prev.data(), n, trial, filtered + std::size_t{y - band.first} * row_bytes);
    std::swap(prev, cur);
  }
  const std::size_t size = row_bytes * (band.end - band.first);
  band.adler = adler32_z(1, filtered, size);

  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor);
  if (!compressor) {
    band.error = "PNG encoding failed: out of memory";
    return;
  }
  auto photo = [&](std::uint32_t y) {
    const std::uint32_t stop = std::min(band.end, y + kRun);
    std::size_t zero = 0;
    for (std::uint32_t r = y; r < stop; ++r) zero += zeros[r - band.first];
    return double(zero) < kPhotoZeros * double(n) * (stop - y);
  };
  std::optional<bool> runs_for_photos;  // decided on the band's first photograph run
  band.out.reserve(size / 2);
  for (std::uint32_t y = band.first; y < band.end;) {
    // A stretch of runs of one class.
    const bool is_photo = photo(y);
    std::uint32_t stop = y;
    while (stop < band.end && photo(stop) == is_photo) stop = std::min(band.end, stop + kRun);
    const std::uint8_t* data = filtered + std::size_t{y - band.first} * row_bytes;
    bool ok = true;
    if (is_photo && !runs_for_photos) {
      // The first run both ways; the smaller piece stays and decides the band's others.
      const std::uint32_t first_stop = std::min(stop, y + kRun);
      const std::size_t first_size = std::size_t{first_stop - y} * row_bytes;
      const bool final = last && first_stop == band.end;
      std::string matched, runs;
      ok = put_matched(compressor.get(), data, first_size, final, matched) && put_runs(data, first_size, final, runs);
      runs_for_photos = runs.size() < matched.size();
      band.out += *runs_for_photos ? runs : matched;
      data += first_size;
      y = first_stop;
    }
    if (ok && y < stop) {
      const std::size_t piece = std::size_t{stop - y} * row_bytes;
      const bool final = last && stop == band.end;
      ok = is_photo && *runs_for_photos ? put_runs(data, piece, final, band.out)
                                        : put_matched(compressor.get(), data, piece, final, band.out);
    }
    if (!ok) {
      band.error = "PNG encoding failed";
      return;
    }
    y = stop;
  }
}

// The processors this process may run on.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// An opaque screen as RGB in one zlib stream made of bands compressed side by side.
std::expected<std::string, std::string> encode_opaque(const Image& image) {
  const std::size_t row_bytes = 1 + std::size_t{image.width} * 3;
  // Bands of at least 64 rows (fewer, longer bands lose less at their seams), two for
  // each thread: a thread that finishes early, or gets its processor later, takes the
  // next band instead of leaving the others to wait for it.
  const unsigned threads = std::min(usable_processors(), 8u);
  const std::uint32_t count = std::clamp<std::uint32_t>(image.height / 64, 1, 2 * threads);
  // Left unset: each band's thread writes its part first, so that the pages are
  // touched on several processors and never cleared.
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[row_bytes * image.height]);
  std::vector<Band> bands(count);
  for (std::uint32_t b = 0; b < count; ++b) {
    bands[b].first = std::uint32_t(std::uint64_t{image.height} * b / count);
    bands[b].end = std::uint32_t(std::uint64_t{image.height} * (b + 1) / count);
  }
  {
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
      for (std::uint32_t b; (b = next.fetch_add(1)) < count;)
        encode_band(image, bands[b], filtered.get() + row_bytes * bands[b].first, b + 1 == count);
    };
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < std::min<unsigned>(threads, count); ++t) workers.emplace_back(work);
    work();  // and this thread too
  }
  // One IDAT chunk per band: the zlib header before the first band's bytes, the checksum
  // of all rows after the last's.
  std::size_t packed = 8 + 25 + 12;
  uLong adler = 1;
  for (const auto& band : bands) {
    if (!band.error.empty()) return std::unexpected(band.error);
    packed += band.out.size() + 12;
    adler = adler32_combine(adler, band.adler, z_off_t(row_bytes * (band.end - band.first)));
  }
  filtered.reset();

  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.reserve(packed + 6);
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = std::uint8_t(image.width >> (24 - 8 * i));
    header[4 + i] = std::uint8_t(image.height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB; compression, filter method and interlace stay 0
  put_chunk(out, "IHDR", header, sizeof header);
  constexpr std::string_view kZlibHeader("\x78\x01", 2);  // a 32 KiB window; level "fastest"
  std::string checksum;
  put_u32(checksum, std::uint32_t(adler));
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const std::string_view before = b == 0 ? kZlibHeader : std::string_view();
    const std::string_view after = b + 1 == bands.size() ? std::string_view(checksum) : std::string_view();
    const std::string& bytes = bands[b].out;
    put_u32(out, std::uint32_t(before.size() + bytes.size() + after.size()));
    const std::size_t start = out.size();
    out += "IDAT";
    out += before;
    out += bytes;
    out += after;
    put_u32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
    std::string().swap(bands[b].out);
  }
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

// RGBA through libpng's simplified writer; its message when it fails.
std::expected<std::string, std::string> encode_simplified(const Image& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pixels.width;
  image.height = pixels.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, pixels.pixels.data(), 0, nullptr))
    return std::unexpected(std::string(image.message));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.pixels.data(), 0, nullptr))
    return std::unexpected(std::string(image.message));
  out.resize(size);
  return out;
}

}  // namespace

std::expected<std::string, std::string> encode(const Image& image, Encoding encoding) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected("Invalid captured image size.");
  if (encoding == Encoding::opaque_screen) return encode_opaque(image);
  if (encoding == Encoding::rgba_srgb) return encode_simplified(image);
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, fail, ignore_warning);
  if (!png) return std::unexpected("PNG encoding failed");
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(writer.message.empty() ? "PNG encoding failed" : writer.message);
  }
  png_set_write_fn(png, &writer, write_bytes, flush_nothing);
  // libpng refuses rows wider than 1,000,000 pixels unless told otherwise.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(writer.out);
}

}  // namespace quorbit::core::png
