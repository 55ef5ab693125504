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
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/tasks/tasks.h"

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

// Functions built for AVX2 as well, the copy taken where the processor has it. A
// thread-sanitizer build has the plain copy only: the resolver that picks a copy runs in
// the dynamic loader before that sanitizer's runtime has started, and instrumented it
// crashes the program there.
#if defined(__SANITIZE_THREAD__)
#define QUORBIT_AVX2_CLONES
#else
#define QUORBIT_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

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
QUORBIT_AVX2_CLONES int magnitude(const std::uint8_t* residuals, std::size_t n) {
  int sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(std::int8_t(residuals[i])));
  return sum;
}

// What a scanline's residuals say of its content: how many are zero (flat areas) and
// how many are small but not zero, at most 8 either way (a photograph's gradients and
// grain).
struct Residuals {
  std::size_t zero = 0;
  std::size_t small = 0;
  Residuals& operator+=(const Residuals& other) {
    zero += other.zero, small += other.small;
    return *this;
  }
};

QUORBIT_AVX2_CLONES Residuals count_residuals(const std::uint8_t* residuals, std::size_t n) {
  std::size_t zero = 0, small = 0;
  for (std::size_t i = 0; i < n; ++i) {
    zero += residuals[i] == 0;
    small += std::uint8_t(residuals[i] + 8) <= 16 && residuals[i] != 0;
  }
  return {zero, small};
}

// The row as a PNG scanline (filter byte, then the residuals) with the filter whose
// residuals, read as signed bytes, add up to the least; prev is the row above (zeros
// for the first). Each filter is its own loop over the row so that the compiler can
// vectorise it.
QUORBIT_AVX2_CLONES Residuals filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                                         std::array<std::vector<std::uint8_t>, 5>& trial, std::uint8_t* out) {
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
  return count_residuals(out + 1, n);
}

// Rows [first, end) of the image as scanlines filtered by Up, straight from the RGBA
// rows, into out.
QUORBIT_AVX2_CLONES void up_rows(const Image& image, std::uint32_t first, std::uint32_t end, std::uint8_t* out) {
  const std::size_t w = image.width, stride = w * 4;
  for (std::uint32_t y = first; y < end; ++y, out += 1 + w * 3) {
    const std::uint8_t* cur = image.pixels.data() + y * stride;
    out[0] = 2;
    if (y == 0) {
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < 3; ++k) out[1 + x * 3 + k] = cur[x * 4 + k];
      continue;
    }
    const std::uint8_t* prev = cur - stride;
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < 3; ++k) out[1 + x * 3 + k] = std::uint8_t(cur[x * 4 + k] - prev[x * 4 + k]);
  }
}

// Rows are classed in runs of 16, by two sample rows of each run filtered the usual way.
constexpr std::uint32_t kRun = 16;
// Below this share of zero residuals a run is noise: the photograph of noise that
// zlib's runs compress best (string matching finds nothing in it).
constexpr double kNoiseZeros = 0.3;
// From this share of small residuals a run is a photograph: gradients and grain, which
// compress smaller filtered by Up than by each row's own filter (about 4 % on decoded
// JPEG and WebP photographs), at libdeflate's level 5, where each row's own filter
// needs level 6 to stay below libpng's bytes. Level 5 takes two thirds of level 6's
// time. Windows and text have almost none: their rows keep their own filter.
constexpr double kPhotoSmall = 0.15;
// A stretch of photograph rows shorter than this many runs stays with the rows around
// it: a stretch of its own restarts the compressor's window, which costs more than Up
// saves on a few rows (antialiased lines and shadows between flat areas).
constexpr std::size_t kPhotoRuns = 3;
// libdeflate's levels: at 6 its matching takes the smooth parts of a screen closer than
// zlib's level 6 does, at a third of zlib's time.
constexpr int kScreenLevel = 6;
constexpr int kPhotoLevel = 5;

enum class Rows : std::uint8_t {
  screen,      // each row's own filter, libdeflate at level 6
  photograph,  // Up, libdeflate at level 5
  noise,       // each row's own filter; zlib's runs or libdeflate, as the band's first run decides
};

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

// Where a raw deflate stream's last block starts, and how many bits of the stream's
// last byte are left after that block's end code.
struct StreamEnd {
  std::size_t last_header = 0;  // bit offset of the final block's header
  int unused = 0;               // bits of the last byte after the end code (0 to 7)
};

// Bits of a deflate stream, first bit lowest. Past the end it reads zeros and counts
// them, so a damaged stream ends the walk instead of reading out of bounds.
class Bits {
 public:
  Bits(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t peek(unsigned n) {
    fill();
    return std::uint32_t(buffer_ & ((std::uint64_t{1} << n) - 1));
  }
  void drop(unsigned n) { buffer_ >>= n, held_ -= n; }
  std::uint32_t take(unsigned n) {
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
  std::size_t offset() const { return next_ * 8 - held_; }  // bits read so far
  bool past_end() const { return offset() > size_ * 8; }
  // Skips to the next byte boundary and then `bytes` whole bytes (a stored block).
  bool skip_bytes(std::size_t bytes) {
    const std::size_t at = (offset() + 7) / 8 + bytes;
    if (at > size_) return false;
    next_ = at, buffer_ = 0, held_ = 0;
    return true;
  }

 private:
  void fill() {
    if (held_ > 56) return;
    if (std::endian::native == std::endian::little && next_ + 8 <= size_) {
      // Eight bytes at once, of which the whole ones that fit are kept; the bits loaded
      // above them are the stream's next bits, loaded again at the same place later.
      std::uint64_t word;
      std::memcpy(&word, data_ + next_, 8);
      buffer_ |= word << held_;
      next_ += (63 - held_) / 8;
      held_ |= 56;
      return;
    }
    while (held_ <= 56) {
      buffer_ |= std::uint64_t(next_ < size_ ? data_[next_] : 0) << held_;
      ++next_, held_ += 8;
    }
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;  // the next byte to load (may pass size_ by the zeros loaded)
  std::uint64_t buffer_ = 0;
  unsigned held_ = 0;
};

// A canonical Huffman code as one table indexed by the next `width` bits: each entry
// is the symbol << 4 | its code's length, 0 where no code starts (an invalid stream).
struct Code {
  std::vector<std::uint16_t> table;
  unsigned width = 0;

  // False for lengths that are over-subscribed or give no code at all.
  bool build(const std::uint8_t* lengths, std::size_t count) {
    unsigned per_length[16] = {};
    for (std::size_t s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    width = 0;
    for (unsigned l = 1; l < 16; ++l)
      if (per_length[l]) width = l;
    if (width == 0) return false;
    int left = 1;
    for (unsigned l = 1; l < 16; ++l) {
      left = left * 2 - int(per_length[l]);
      if (left < 0) return false;
    }
    unsigned next[16] = {};
    for (unsigned l = 1, code = 0; l < 16; ++l) next[l] = code = (code + per_length[l - 1]) << 1;
    table.assign(std::size_t{1} << width, 0);
    for (std::size_t s = 0; s < count; ++s) {
      const unsigned l = lengths[s];
      if (!l) continue;
      unsigned code = next[l]++, reversed = 0;
      for (unsigned i = 0; i < l; ++i) reversed = reversed << 1 | ((code >> i) & 1);
      for (std::size_t i = reversed; i < table.size(); i += std::size_t{1} << l) table[i] = std::uint16_t(s << 4 | l);
    }
    return true;
  }
  // The next symbol, or -1 where no code starts.
  int decode(Bits& bits) const {
    const std::uint16_t entry = table[bits.peek(width)];
    if (!entry) return -1;
    bits.drop(entry & 15);
    return entry >> 4;
  }
};

// Walks the stream's blocks, reading their codes without writing the data they stand
// for: about a third of inflating them. Answers nothing for a damaged stream or one
// that does not end with its final block.
std::optional<StreamEnd> find_stream_end(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  static constexpr std::uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  Bits bits(data, size);
  Code literals, distances, lengths_code;
  for (;;) {
    const std::size_t header = bits.offset();
    const bool final = bits.take(1);
    const unsigned type = bits.take(2);
    if (type == 0) {
      if (!bits.skip_bytes(0)) return std::nullopt;
      const std::uint32_t length = bits.take(16), inverse = bits.take(16);
      if ((length ^ 0xffff) != inverse || !bits.skip_bytes(length)) return std::nullopt;
    } else if (type == 1 || type == 2) {
      std::uint8_t lengths[288 + 32] = {};
      std::size_t literal_count = 288, distance_count = 32;
      if (type == 1) {
        std::fill(lengths, lengths + 144, 8), std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7), std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
      } else {
        literal_count = bits.take(5) + 257, distance_count = bits.take(5) + 1;
        const unsigned code_lengths = bits.take(4) + 4;
        std::uint8_t of_lengths[19] = {};
        for (unsigned i = 0; i < code_lengths; ++i) of_lengths[kLengthOrder[i]] = std::uint8_t(bits.take(3));
        if (!lengths_code.build(of_lengths, 19)) return std::nullopt;
        for (std::size_t i = 0; i < literal_count + distance_count;) {
          const int symbol = lengths_code.decode(bits);
          if (symbol < 0 || bits.past_end()) return std::nullopt;
          if (symbol < 16) {
            lengths[i++] = std::uint8_t(symbol);
            continue;
          }
          if (symbol == 16 && i == 0) return std::nullopt;
          const std::uint8_t repeated = symbol == 16 ? lengths[i - 1] : 0;
          const std::size_t times = symbol == 16   ? 3 + bits.take(2)
                                    : symbol == 17 ? 3 + bits.take(3)
                                                   : 11 + bits.take(7);
          if (i + times > literal_count + distance_count) return std::nullopt;
          std::fill(lengths + i, lengths + i + times, repeated);
          i += times;
        }
        // The distances follow the literals' lengths directly.
        std::copy_backward(lengths + literal_count, lengths + literal_count + distance_count,
                           lengths + 288 + distance_count);
        std::fill(lengths + literal_count, lengths + 288, 0);
      }
      if (!literals.build(lengths, literal_count)) return std::nullopt;
      // A block of literals only may have no distance code (all lengths zero).
      const bool any_distance = std::any_of(lengths + 288, lengths + 288 + distance_count, [](auto l) { return l; });
      if (any_distance && !distances.build(lengths + 288, distance_count)) return std::nullopt;
      for (;;) {
        const int symbol = literals.decode(bits);
        if (symbol < 0 || bits.past_end()) return std::nullopt;
        if (symbol < 256) continue;
        if (symbol == 256) break;
        if (symbol > 285 || !any_distance) return std::nullopt;
        bits.drop(kLengthExtra[symbol - 257]);
        const int distance = distances.decode(bits);
        if (distance < 0 || distance > 29) return std::nullopt;
        bits.drop(kDistanceExtra[distance]);
      }
    } else {
      return std::nullopt;
    }
    if (bits.past_end()) return std::nullopt;
    if (final) {
      const std::size_t end = bits.offset();
      if ((end + 7) / 8 != size) return std::nullopt;
      return StreamEnd{header, int((8 - end % 8) % 8)};
    }
  }
}

// A piece compressed by libdeflate, whose stream always ends with a final block: that
// block's first bit is cleared and an empty stored block ends the piece on a byte
// boundary.
bool put_matched(libdeflate_compressor* compressor, const std::uint8_t* data, std::size_t size, bool final,
                 std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + libdeflate_deflate_compress_bound(compressor, size) + 5);
  const std::size_t written = libdeflate_deflate_compress(compressor, data, size, out.data() + at, out.size() - at);
  if (written == 0) return false;
  out.resize(at + written);
  if (final) return true;
  auto* piece = reinterpret_cast<std::uint8_t*>(out.data() + at);
  const auto end = find_stream_end(piece, written);
  if (!end) return false;
  piece[end->last_header / 8] = std::uint8_t(piece[end->last_header / 8] & ~(1u << (end->last_header % 8)));
  // The stored block's three header bits (all zero) go into the last byte's padding when
  // they fit, else into a byte of their own.
  piece[written - 1] = std::uint8_t(piece[written - 1] & ((1u << (8 - end->unused)) - 1));
  if (end->unused < 3) out.push_back('\0');
  out.append("\x00\x00\xff\xff", 4);
  return true;
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

// One band of rows [first, end): classed, filtered into its part of `filtered`, then
// compressed into `out` in pieces of one class each.
struct Band {
  std::uint32_t first = 0, end = 0;
  std::string out;
  uLong adler = 1;
  std::string error;
};

// Each run's class, from its first and middle rows filtered the usual way (written into
// `filtered`, where they stay for the runs that keep their own filters).
std::vector<Rows> classify(const Image& image, const Band& band, std::uint8_t* filtered) {
  const std::size_t n = std::size_t{image.width} * 3, row_bytes = n + 1;
  std::vector<std::uint8_t> prev(n), cur(n);
  std::array<std::vector<std::uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(n);
  std::vector<Rows> runs;
  for (std::uint32_t y = band.first; y < band.end; y += kRun) {
    const std::uint32_t stop = std::min(band.end, y + kRun);
    Residuals seen;
    std::size_t samples = 0;
    for (std::uint32_t row : {y, y + kRun / 2}) {
      if (row >= stop) break;
      if (row == 0)
        std::fill(prev.begin(), prev.end(), std::uint8_t{0});
      else
        rgb_row(image, row - 1, prev.data());
      rgb_row(image, row, cur.data());
      seen += filter_row(cur.data(), prev.data(), n, trial, filtered + std::size_t{row - band.first} * row_bytes);
      ++samples;
    }
    const double residuals = double(n * samples);
    runs.push_back(double(seen.zero) < kNoiseZeros * residuals     ? Rows::noise
                   : double(seen.small) >= kPhotoSmall * residuals ? Rows::photograph
                                                                   : Rows::screen);
  }
  for (std::size_t i = 0; i < runs.size();) {
    std::size_t j = i;
    while (j < runs.size() && runs[j] == runs[i]) ++j;
    if (runs[i] == Rows::photograph && j - i < kPhotoRuns) std::fill(runs.begin() + i, runs.begin() + j, Rows::screen);
    i = j;
  }
  return runs;
}

// The band's rows as scanlines: a photograph's by Up, the others each with its own filter
// (the sample rows that classify() filtered are left as they are).
void filter_band(const Image& image, const Band& band, const std::vector<Rows>& runs, std::uint8_t* filtered) {
  const std::size_t n = std::size_t{image.width} * 3, row_bytes = n + 1;
  std::vector<std::uint8_t> prev(n), cur(n);
  std::array<std::vector<std::uint8_t>, 5> trial;
  for (auto& t : trial) t.resize(n);
  for (std::uint32_t y = band.first; y < band.end; y += kRun) {
    const std::uint32_t stop = std::min(band.end, y + kRun);
    std::uint8_t* out = filtered + std::size_t{y - band.first} * row_bytes;
    if (runs[(y - band.first) / kRun] == Rows::photograph) {
      up_rows(image, y, stop, out);
      continue;
    }
    if (y == 0)
      std::fill(prev.begin(), prev.end(), std::uint8_t{0});
    else
      rgb_row(image, y - 1, prev.data());
    for (std::uint32_t row = y; row < stop; ++row, out += row_bytes) {
      rgb_row(image, row, cur.data());
      if (row != y && row != y + kRun / 2) filter_row(cur.data(), prev.data(), n, trial, out);
      std::swap(prev, cur);
    }
  }
}

void encode_band(const Image& image, Band& band, std::uint8_t* filtered, bool last) {
  const std::size_t row_bytes = std::size_t{image.width} * 3 + 1;
  const auto runs = classify(image, band, filtered);
  filter_band(image, band, runs, filtered);
  const std::size_t size = row_bytes * (band.end - band.first);
  band.adler = adler32_z(1, filtered, size);

  Compressor screen(nullptr, libdeflate_free_compressor), photograph(nullptr, libdeflate_free_compressor);
  auto compressor = [&](Rows rows) {
    Compressor& made = rows == Rows::photograph ? photograph : screen;
    if (!made) made.reset(libdeflate_alloc_compressor(rows == Rows::photograph ? kPhotoLevel : kScreenLevel));
    return made.get();
  };
  auto rows_at = [&](std::uint32_t y) { return runs[(y - band.first) / kRun]; };
  std::optional<bool> runs_for_noise;  // decided on the band's first run of noise
  band.out.reserve(size / 2);
  for (std::uint32_t y = band.first; y < band.end;) {
    // A stretch of runs of one class.
    const Rows rows = rows_at(y);
    std::uint32_t stop = y;
    while (stop < band.end && rows_at(stop) == rows) stop = std::min(band.end, stop + kRun);
    const std::uint8_t* data = filtered + std::size_t{y - band.first} * row_bytes;
    bool ok = compressor(rows) != nullptr;
    if (ok && rows == Rows::noise && !runs_for_noise) {
      // The first run both ways; the smaller piece stays and decides the band's others.
      const std::uint32_t first_stop = std::min(stop, y + kRun);
      const std::size_t first_size = std::size_t{first_stop - y} * row_bytes;
      const bool final = last && first_stop == band.end;
      std::string matched, zlib_runs;
      ok = put_matched(compressor(rows), data, first_size, final, matched) &&
           put_runs(data, first_size, final, zlib_runs);
      runs_for_noise = zlib_runs.size() < matched.size();
      band.out += *runs_for_noise ? zlib_runs : matched;
      data += first_size;
      y = first_stop;
    }
    if (ok && y < stop) {
      const std::size_t piece = std::size_t{stop - y} * row_bytes;
      const bool final = last && stop == band.end;
      ok = rows == Rows::noise && *runs_for_noise ? put_runs(data, piece, final, band.out)
                                                  : put_matched(compressor(rows), data, piece, final, band.out);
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

// Bands handed out to whichever thread asks next: the caller's and the shared pool's.
// Held by every task given to the pool, so that a task that starts after the encoding
// has ended finds no band left and touches nothing else.
struct Shares {
  std::atomic<std::uint32_t> next{0};  // the next band to take
  std::atomic<std::uint32_t> done{0};  // bands finished
};

// An opaque screen as RGB in one zlib stream made of bands compressed side by side.
std::expected<std::string, std::string> encode_opaque(const Image& image) {
  const std::size_t row_bytes = 1 + std::size_t{image.width} * 3;
  // Bands of at least 64 rows (fewer, longer bands lose less at their seams), two for
  // each processor: a thread that finishes early, or gets its processor later, takes the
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
    // The caller takes bands too and waits only for bands another thread has taken, so
    // the encoding finishes even when every worker of the pool is busy (or the caller
    // is one of them).
    auto shares = std::make_shared<Shares>();
    auto take_bands = [&image, &bands, rows = filtered.get(), row_bytes, count](Shares& taken) {
      for (std::uint32_t b; (b = taken.next.fetch_add(1)) < count;) {
        try {
          encode_band(image, bands[b], rows + row_bytes * bands[b].first, b + 1 == count);
        } catch (const std::bad_alloc&) {
          bands[b].error = "PNG encoding failed: out of memory";
        }
        if (taken.done.fetch_add(1) + 1 == count) taken.done.notify_all();
      }
    };
    for (unsigned t = 1; t < std::min<unsigned>(threads, count); ++t)
      core::task_pool().post([shares, take_bands] { take_bands(*shares); });
    take_bands(*shares);
    for (auto done = shares->done.load(); done < count; done = shares->done.load()) shares->done.wait(done);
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

#undef QUORBIT_AVX2_CLONES
