// The scroll stitcher: grows one tall image out of successive frames of the same
// screen area captured while the content under it scrolls.
//
// For each new frame it decides whether the content moved and by how many rows (a
// vote of small patches over a grid, so no step ever compares whole frames), whether
// the frame only repeats known rows, whether something changes in place (an animation
// inside a still page), or whether the overlap cannot be trusted. Only the rows that
// are new are copied, below a seam placed where old and new pixels agree best, and
// the limits of height, area, frame count and memory are enforced softly: a limit
// leaves the stitcher as it was, so the capture can still finish with its canvas.
//
// Cost per frame is linear in the frame height: the change test reads at most about
// 160 × 160 samples, each grid cell 120 samples per offset (offsets stop summing once
// hopeless), the seam about 256 columns per overlapping row.
//
// Pure computation: no threads, no clock, no I/O. Not thread-safe; one owner.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::core::scroll_capture {

// An RGBA image, rows from the top, 4 bytes per pixel (R, G, B, A; sRGB). Only R, G and
// B are compared; alpha is carried along.
struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4 bytes

  [[nodiscard]] bool well_formed() const { return pixels.size() == static_cast<std::size_t>(width) * height * 4; }
  [[nodiscard]] bool same_size(const Frame& other) const { return width == other.width && height == other.height; }
};

// The statistics of the most recent grid match, for the capture's diagnostics log.
struct MatchStats {
  std::optional<std::int32_t> candidate;  // the offset that won the vote, even when then rejected
  std::uint32_t cols = 0;                 // the grid
  std::uint32_t rows = 0;
  std::uint64_t textured = 0;  // cells with enough texture to search
  std::uint64_t unique = 0;    // cells that produced an unambiguous candidate
  std::uint64_t support = 0;   // votes for the candidate
  std::uint64_t runner = 0;    // most votes of any offset more than 2 rows from the candidate
  bool spread = false;         // the supporting cells lie far enough apart

  // "grid=8x10 textured=.. unique=.. candidate=Some(12) support=.. runner=.. spread=true"
  [[nodiscard]] std::string describe() const;
  friend bool operator==(const MatchStats&, const MatchStats&) = default;
};

enum class Limit : std::uint8_t { Megapixels, Height, Frames, Memory };
// The user's sentence for a limit.
[[nodiscard]] std::string explanation(Limit limit);

inline constexpr std::uint32_t max_height = 40'000;             // rows of the stitched image
inline constexpr std::uint64_t max_pixels = 120'000'000;        // width × height
inline constexpr std::uint32_t max_frames = 1'000;              // frames on the canvas
inline constexpr std::uint64_t max_canvas_bytes = 480'000'000;  // max_pixels × 4

// What one append did.
struct Change {
  enum class Kind : std::uint8_t {
    Unchanged,          // nothing new; the frame became the reference
    DynamicStationary,  // still content with a region changing in place; frame dropped
    Revisited,          // the frame lies within known rows; it became the reference
    Appended,           // `rows` new rows were added at the bottom
    Uncertain,          // no trustworthy match, or another size; frame dropped
    Limit,              // `limit` stopped the append; frame dropped, nothing changed
  };
  Kind kind = Kind::Unchanged;
  std::uint32_t rows = 0;                       // Appended only
  scroll_capture::Limit limit = Limit::Height;  // Limit only

  friend bool operator==(const Change&, const Change&) = default;
};

class Stitcher {
 public:
  // Starts a canvas from the first frame. Refused (with the user's sentence) when the
  // frame is narrower than 64, lower than 96 or higher than 40,000 pixels, or holds
  // more than 120 megapixels.
  [[nodiscard]] static std::expected<Stitcher, std::string> create(Frame first);

  // The normal step for every new frame.
  Change append(Frame frame);
  // The same, but first checks whether the view moved back up (after a recovery
  // scroll, in manual mode): then only the reference moves.
  Change append_with_recovery(Frame frame);
  // The canvas as one image of width × total_height.
  [[nodiscard]] Frame finish() &&;

  [[nodiscard]] std::uint32_t width() const { return width_; }
  [[nodiscard]] std::uint32_t total_height() const { return total_height_; }
  [[nodiscard]] std::uint32_t frames() const { return frames_; }
  [[nodiscard]] std::uint32_t reference_top() const { return reference_top_; }
  [[nodiscard]] const MatchStats& stats() const { return stats_; }
  // width × total_height × 4 bytes, rows from the top.
  [[nodiscard]] const std::vector<std::uint8_t>& canvas() const { return canvas_; }
  // True when the reference frame's bottom row is the canvas's bottom row.
  [[nodiscard]] bool at_frontier() const { return reference_top_ + reference_.height == total_height_; }

  // The grid match: how far frame b's content lies below its place in frame a
  // (content at row y of b is at row y + d of a), or none. Texture is measured in b.
  // Fills `stats`. Exposed for the capture's diagnostics and for tests.
  static std::optional<std::int32_t> match_grid(const Frame& a, const Frame& b, std::uint32_t cols, std::uint32_t rows,
                                                MatchStats& stats);

 private:
  explicit Stitcher(Frame first);
  // The two-pass match (8 × 10, then 20 × 20) of a step; none when neither trusts
  // an offset.
  std::optional<std::int32_t> two_pass_match(const Frame& a, const Frame& b);
  // Reserves room for `bytes` more canvas bytes by doubling; false when the memory
  // cannot be had (the canvas is untouched then).
  bool reserve_more(std::size_t bytes);

  Frame reference_;                   // the last accepted frame; new frames are compared with it
  std::vector<std::uint8_t> canvas_;  // the stitched image, width × total_height × 4 bytes
  MatchStats stats_;                  // of the most recent grid match
  std::uint32_t reference_top_ = 0;   // canvas row of the reference's top row
  std::uint32_t last_seam_ = 0;       // canvas row where the rows of the last append begin
  std::uint32_t width_ = 0;
  std::uint32_t total_height_ = 0;
  std::uint32_t frames_ = 0;  // frames stitched onto the canvas, the first included
};

// The first frame row to copy when `frame` is placed with its top on canvas row `top`;
// rows above it stay from the canvas. Canvas row top + D and frame row D show the same
// content for D < overlap. Exposed for tests.
std::uint32_t overlap_seam(const std::vector<std::uint8_t>& canvas, std::uint32_t width, std::uint32_t top,
                           const Frame& frame, std::uint32_t min_seam, std::uint32_t overlap);

}  // namespace quorbit::core::scroll_capture
