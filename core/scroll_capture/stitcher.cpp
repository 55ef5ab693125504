// The scroll stitcher; what it decides and why is described in stitcher.h.
#include "core/scroll_capture/stitcher.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include <fmt/format.h>

namespace quorbit::core::scroll_capture {

namespace {

constexpr int changed_distance = 24;  // a colour distance above this is a change

// |R1 − R2| + |G1 − G2| + |B1 − B2| of two pixels.
inline int distance(const std::uint8_t* p, const std::uint8_t* q) {
  return std::abs(int{p[0]} - int{q[0]}) + std::abs(int{p[1]} - int{q[1]}) + std::abs(int{p[2]} - int{q[2]});
}

// Rows are packed without padding at four bytes a pixel; distance() reads the first three.
inline const std::uint8_t* pixel(const Frame& f, std::uint32_t x, std::uint32_t y) {
  return f.pixels.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
}

// Keeps the samples along a side to a few hundred at most: 1,000 pixels give step 6 and 167
// samples, while sides under 320 are read pixel by pixel.
std::uint32_t sample_step(std::uint32_t size) {
  const std::uint32_t step = size / 160;
  return step < 2 ? 1 : step;
}

// The change test's samples: how many there are, how many changed, and the bounding
// box of the changed ones (each sample standing for its rx × ry block).
struct ChangeScan {
  std::uint64_t samples = 0;
  std::uint64_t changed = 0;
  // left and top start at the maximum so the first changed sample sets them. With changed == 0 the
  // box holds no meaningful values, so test changed before using it.
  std::uint32_t left = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;
};

ChangeScan scan_changes(const Frame& reference, const Frame& frame) {
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  const std::uint32_t ry = sample_step(h);
  const std::uint32_t rx = sample_step(w);
  ChangeScan scan;
  for (std::uint32_t y = 0; y < h; y += ry) {
    for (std::uint32_t x = 0; x < w; x += rx) {
      ++scan.samples;
      if (distance(pixel(reference, x, y), pixel(frame, x, y)) <= changed_distance) continue;
      ++scan.changed;
      scan.left = std::min(scan.left, x);
      scan.top = std::min(scan.top, y);
      scan.right = std::max(scan.right, std::min(x + rx, w));
      scan.bottom = std::max(scan.bottom, std::min(y + ry, h));
    }
  }
  return scan;
}

// An offset vote: the patch whose top left is (x, y) in frame b was found d rows lower in frame a.
struct Candidate {
  std::int32_t d;
  std::uint32_t x;
  std::uint32_t y;
};

// The 120 sample points of a patch at (x, y): 12 columns by 10 rows.
struct Patch {
  std::array<std::uint32_t, 12> xs{};
  std::array<std::uint32_t, 10> ys{};
  Patch(std::uint32_t x, std::uint32_t y, std::uint32_t pw, std::uint32_t ph) {
    // Spreading over pw - 2 leaves room for texture(), which also reads the pixel two to the
    // right. At pw 12 the last column is 9, and 9 + 2 is still inside the patch.
    for (std::uint32_t j = 0; j < 12; ++j) xs[j] = x + j * (pw - 2) / 12;
    for (std::uint32_t i = 0; i < 10; ++i) ys[i] = y + i * ph / 10;
  }
};

// Adds up the contrast between each sample and the pixel two to its right. Flat areas score near
// 0, and so do purely horizontal lines, because only change along a row counts.
std::uint64_t texture(const Frame& b, const Patch& patch) {
  std::uint64_t sum = 0;
  for (auto y : patch.ys) {
    for (auto x : patch.xs) sum += static_cast<std::uint64_t>(distance(pixel(b, x, y), pixel(b, x + 2, y)));
  }
  return sum;
}

// Sum of distances between b at the patch and a at the patch moved down by d rows;
// stops as soon as the running sum exceeds limit.
std::uint64_t patch_difference(const Frame& a, const Frame& b, const Patch& patch, std::int64_t d,
                               std::uint64_t limit) {
  std::uint64_t sum = 0;
  for (auto y : patch.ys) {
    // d may be negative, so the sum is done in signed 64 bits. The caller must choose d so that
    // every patch row stays inside a.
    const auto ay = static_cast<std::uint32_t>(static_cast<std::int64_t>(y) + d);
    const std::uint8_t* brow = b.pixels.data() + static_cast<std::size_t>(y) * b.width * 4;
    const std::uint8_t* arow = a.pixels.data() + static_cast<std::size_t>(ay) * a.width * 4;
    for (auto x : patch.xs) {
      sum += static_cast<std::uint64_t>(distance(brow + x * 4, arow + x * 4));
    }
    // Checked once per row. A result above limit is therefore only a lower bound of the full sum.
    if (sum > limit) return sum;
  }
  return sum;
}

// The search of one cell's patch; a candidate offset or none.
std::optional<std::int32_t> search_cell(const Frame& a, const Frame& b, const Patch& patch, std::uint32_t y,
                                        std::uint32_t ph, std::uint32_t search_limit) {
  const std::uint32_t h = b.height;
  // Keeps the moved patch inside the frame, with downward offsets served first and upward ones
  // given what is left of the limit. For h 1,000, ph 80, y 400 and limit 700, that is 520 down and
  // 180 up.
  const std::uint32_t max_down = std::min(h - ph - y, search_limit);
  const std::uint32_t max_up = std::min(y, search_limit - max_down);
  const std::uint64_t s0 = patch_difference(a, b, patch, 0, std::numeric_limits<std::uint64_t>::max());
  // 2,880 is the acceptance score of 24 times 120 samples, and the 1,200 added below is the
  // runner-up margin of 10 times 120. Offset 0 is always scored in full, so an accepted best is at
  // most cap / 120. A sum cut off above cap + 1,200 can thus neither win nor spoil the margin, and
  // stopping early does not change the outcome.
  const std::uint64_t cap = std::min<std::uint64_t>(s0, 2'880);

  const auto count = static_cast<std::size_t>(max_up) + max_down + 1;
  // Kept per thread to avoid an allocation for each cell. Old contents do no harm, since the loop
  // below writes all count entries before they are read.
  thread_local std::vector<double> scores;
  scores.resize(count);
  double best = std::numeric_limits<double>::infinity();
  std::size_t best_index = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t d = static_cast<std::int64_t>(i) - max_up;
    const std::uint64_t sum = d == 0 ? s0 : patch_difference(a, b, patch, d, cap + 1'200);
    const double score = static_cast<double>(sum) / 120.0;
    scores[i] = score;
    if (score < best) {
      best = score;
      best_index = i;
    }
  }
  const std::int64_t d_best = static_cast<std::int64_t>(best_index) - max_up;
  // Upward offsets are scored so that they can beat a weaker downward match, but as winners they
  // give no candidate. append_with_recovery finds upward motion by swapping the frames.
  if (best > 24.0 || d_best < 0) return std::nullopt;
  double runner = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t d = static_cast<std::int64_t>(i) - max_up;
    // Offsets within two rows of the best score almost alike and say nothing about ambiguity. A
    // good score further away means repeating content: best 3 with runner 12 is rejected, as 12 <
    // 13.
    if (std::llabs(d - d_best) >= 3) runner = std::min(runner, scores[i]);
  }
  if (runner < best + 10.0) return std::nullopt;
  return static_cast<std::int32_t>(d_best);
}

// Tries the coarse grid, then the fine one; the rule of a step's motion search.
template <class Match>
std::optional<std::int32_t> coarse_then_fine(Match&& match) {
  const auto coarse = match(8U, 10U);
  if (coarse && *coarse != 0) return coarse;
  // A coarse result of 0 is not final, because the 400 fine cells may still find motion that the
  // 80 coarse ones missed; it stands only if the fine pass finds nothing. When the fine pass runs,
  // the statistics left behind are its own.
  const auto fine = match(20U, 20U);
  if (fine) return fine;
  if (coarse && *coarse == 0) return 0;
  return std::nullopt;
}

}  // namespace

std::string MatchStats::describe() const {
  const std::string shown = candidate ? fmt::format("Some({})", *candidate) : std::string("None");
  return fmt::format("grid={}x{} textured={} unique={} candidate={} support={} runner={} spread={}", cols, rows,
                     textured, unique, shown, support, runner, spread);
}

std::string explanation(Limit limit) {
  switch (limit) {
    case Limit::Megapixels:
      return fmt::format("The image reached the {}-megapixel limit.", max_pixels / 1'000'000);
    case Limit::Height:
      return fmt::format("The image reached the {}-pixel height limit.", max_height);
    case Limit::Frames:
      return "The capture reached the 1,000-frame limit.";
    case Limit::Memory:
      return "There was not enough memory to extend the image.";
  }
  return {};
}

std::expected<Stitcher, std::string> Stitcher::create(Frame first) {
  const std::uint64_t area = static_cast<std::uint64_t>(first.width) * first.height;
  // The motion search depends on these minimums: at 64 × 96 its patch is 12 × 20 and fits. The
  // area is computed in 64 bits so that large sides cannot wrap.
  if (first.width < 64 || first.height < 96 || first.height > max_height || area > max_pixels || !first.well_formed()) {
    return std::unexpected(std::string("Select an area at least 64 \u00d7 96 pixels, smaller than 120 megapixels."));
  }
  return Stitcher(std::move(first));
}

// canvas_ copies the pixels in the initialiser list, before the body moves the frame into
// reference_.
Stitcher::Stitcher(Frame first) : canvas_(first.pixels), width_(first.width), total_height_(first.height), frames_(1) {
  reference_ = std::move(first);
}

// Returns d when row y of b shows row y + d of a. Each textured cell of b proposes one offset, the
// offsets are put to a vote, and the winner must have enough support, spread and lead over its
// rival. stats is filled even when the result is nullopt, and append() relies on that.
std::optional<std::int32_t> Stitcher::match_grid(const Frame& a, const Frame& b, std::uint32_t cols, std::uint32_t rows,
                                                 MatchStats& stats) {
  assert(a.same_size(b) && a.well_formed() && b.well_formed());
  stats = MatchStats{std::nullopt, cols, rows, 0, 0, 0, 0, false};
  const std::uint32_t w = b.width;
  const std::uint32_t h = b.height;
  const std::uint32_t pw = std::clamp<std::uint32_t>(w / 8, 12, 144);
  const std::uint32_t ph = std::clamp<std::uint32_t>(h / 5, 20, 80);
  const std::uint32_t search_limit = 7 * h / 10;

  std::vector<Candidate> candidates;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < cols; ++c) {
      const std::uint32_t x0 = (w - pw) * c / cols;
      const std::uint32_t y0 = (h - ph) * r / rows;
      // Each cell tries its corner and positions half a cell right, down or both, clamped to the
      // frame, and keeps the most textured. With w 800 and 8 columns, pw is 100 and column 3 tries
      // x 262 and 305.
      const std::uint32_t x1 = x0 + std::min((w - pw) / (2 * cols), w - pw - x0);
      const std::uint32_t y1 = y0 + std::min((h - ph) / (2 * rows), h - ph - y0);
      const std::array<std::pair<std::uint32_t, std::uint32_t>, 4> positions{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
      std::uint64_t best_texture = 0;
      std::size_t best = 0;
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto t = texture(b, Patch(positions[i].first, positions[i].second, pw, ph));
        if (i == 0 || t > best_texture) {
          best_texture = t;
          best = i;
        }
      }
      // Under about 11.7 per sample (1,400 / 120) the patch is too flat to place, as it would
      // match almost anywhere.
      if (best_texture < 1'400) continue;
      ++stats.textured;
      const auto [x, y] = positions[best];
      if (auto d = search_cell(a, b, Patch(x, y, pw, ph), y, ph, search_limit)) candidates.push_back({*d, x, y});
    }
  }
  stats.unique = candidates.size();
  if (candidates.empty()) return std::nullopt;

  // Vote: every candidate counts the candidates with its offset; highest first, equal
  // votes in cell order.
  std::vector<std::pair<std::int32_t, std::uint64_t>> votes;
  votes.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    const auto same = std::count_if(candidates.begin(), candidates.end(),
                                    [&](const Candidate& other) { return other.d == candidate.d; });
    votes.emplace_back(candidate.d, static_cast<std::uint64_t>(same));
  }
  std::stable_sort(votes.begin(), votes.end(), [](const auto& l, const auto& r) { return l.second > r.second; });

  // A non-zero offset with more than three votes beats offset 0: a fixed header or a
  // still sidebar must not hide the motion of the page.
  auto chosen_entry =
      std::find_if(votes.begin(), votes.end(), [](const auto& e) { return e.first != 0 && e.second > 3; });
  if (chosen_entry == votes.end()) chosen_entry = votes.begin();
  const std::int32_t chosen = chosen_entry->first;
  stats.candidate = chosen;
  stats.support = chosen_entry->second;
  for (const auto& [d, n] : votes) {
    // Votes for 0 are left out because still parts are expected beside a moving page, and offsets
    // within two rows of the winner count as the same motion.
    if (d != 0 && std::abs(d - chosen) > 2) stats.runner = std::max(stats.runner, n);
  }

  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t min_y = min_x;
  std::uint32_t max_x = 0;
  std::uint32_t max_y = 0;
  for (const auto& candidate : candidates) {
    if (candidate.d != chosen) continue;
    min_x = std::min(min_x, candidate.x);
    max_x = std::max(max_x, candidate.x);
    min_y = std::min(min_y, candidate.y);
    max_y = std::max(max_y, candidate.y);
  }
  const std::uint32_t x_spread = max_x - min_x;
  const std::uint32_t y_spread = max_y - min_y;
  // The height both frames share. search_cell yields offsets from 0 to 70 % of h, so the cast is
  // sound and the result is positive.
  const auto remaining = static_cast<std::uint32_t>(h - static_cast<std::uint32_t>(chosen));
  const std::uint32_t min_spread = chosen == 0 ? h / 10 : std::min<std::uint32_t>(remaining / 10, 40);
  // With few votes, or supporters bunched in one band, width no longer counts as spread and only
  // height does. For h 1,000 and offset 200, 800 rows remain: supporters less than 40 rows apart
  // are bunched, and the vertical spread needed is 160.
  if (stats.support < 6 || y_spread < min_spread) {
    stats.spread = y_spread >= remaining / 5;
    if (stats.support < 4) return std::nullopt;
  } else {
    stats.spread = x_spread >= w / 3 || y_spread >= remaining / 5;
  }
  // Most textured cells saw something other than a still page.
  if (chosen == 0 && stats.textured > 2 * stats.support) return std::nullopt;
  if (stats.spread && stats.support > 2 * stats.runner) return chosen;
  return std::nullopt;
}

std::optional<std::int32_t> Stitcher::two_pass_match(const Frame& a, const Frame& b) {
  return coarse_then_fine([&](std::uint32_t cols, std::uint32_t rows) { return match_grid(a, b, cols, rows, stats_); });
}

// reference_ is the last accepted frame and reference_top_ its top row in the canvas. Uncertain,
// DynamicStationary and Limit leave both and the canvas as they were, so the next frame is
// measured against the same reference.
Change Stitcher::append(Frame frame) {
  if (!frame.same_size(reference_) || !frame.well_formed()) return Change{Change::Kind::Uncertain};
  stats_ = MatchStats{};
  const std::uint32_t h = frame.height;
  const std::uint32_t w = frame.width;

  const ChangeScan scan = scan_changes(reference_, frame);
  // Up to 0.2 % changed samples count as no change, for example 60 of 30,000.
  if (scan.changed * 1000 <= scan.samples * 2) {
    reference_ = std::move(frame);
    return Change{Change::Kind::Unchanged};
  }

  const auto offset = two_pass_match(reference_, frame);
  if (!offset) {
    const std::uint64_t extra = stats_.unique > stats_.support ? stats_.unique - stats_.support : 0;
    // An empty candidate also compares unequal to 0, so finding no offset at all is Uncertain. The
    // test on changed must come before the box is used below.
    if (stats_.candidate != 0 || stats_.support < 6 || extra > 3 || scan.changed == 0) {
      return Change{Change::Kind::Uncertain};
    }
    const std::uint64_t region = static_cast<std::uint64_t>(scan.right - scan.left) * (scan.bottom - scan.top);
    const std::uint64_t area = static_cast<std::uint64_t>(w) * h;
    // A still page with moving content is accepted when the changed box covers at most half the
    // frame, or at most 8 % if the still cells are not well spread. In a 1,000 × 1,000 frame that
    // is 500,000 or 80,000 pixels.
    if (region == 0 || area < 2 * region || (!stats_.spread && 100 * region > 8 * area)) {
      return Change{Change::Kind::Uncertain};
    }
    return Change{Change::Kind::DynamicStationary};
  }
  if (*offset == 0) {
    reference_ = std::move(frame);
    return Change{Change::Kind::Unchanged};
  }

  const std::uint32_t new_top = reference_top_ + static_cast<std::uint32_t>(*offset);
  const std::uint64_t new_bottom = static_cast<std::uint64_t>(new_top) + h;
  // The frame lies wholly within rows already captured, so only the reference moves and the canvas
  // keeps its pixels.
  if (new_bottom <= total_height_) {
    reference_top_ = new_top;
    reference_ = std::move(frame);
    return Change{Change::Kind::Revisited};
  }
  // Every limit is tested before any state changes, so the image built so far stays complete and
  // usable.
  if (new_bottom > max_height) return Change{Change::Kind::Limit, 0, Limit::Height};
  if (static_cast<std::uint64_t>(w) * new_bottom > max_pixels) return Change{Change::Kind::Limit, 0, Limit::Megapixels};
  if (frames_ >= max_frames) return Change{Change::Kind::Limit, 0, Limit::Frames};

  // Stops the new seam from rising above the previous one. With the last seam at canvas row 900
  // and new_top 700, the seam is at least row 200 of this frame.
  const std::uint32_t min_seam = last_seam_ > new_top ? last_seam_ - new_top : 0;
  const std::uint32_t seam = overlap_seam(canvas_, width_, new_top, frame, min_seam, total_height_ - new_top);
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  // Must come before the resize: if memory runs out the canvas is still whole, and once it
  // succeeds the resize and insert below fit the reserved capacity.
  if (!reserve_more((new_bottom - total_height_) * row_bytes)) return Change{Change::Kind::Limit, 0, Limit::Memory};

  // Cuts the canvas at the seam and continues with the frame's rows from there. With 1,000 rows,
  // new_top 300, a frame of 1,000 and seam 400, the canvas shrinks to 700 rows and gains 600,
  // ending at 1,300 with 300 added.
  canvas_.resize((static_cast<std::size_t>(new_top) + seam) * row_bytes);
  canvas_.insert(canvas_.end(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(seam * row_bytes),
                 frame.pixels.end());
  const std::uint32_t added = static_cast<std::uint32_t>(new_bottom) - total_height_;
  last_seam_ = new_top + seam;
  total_height_ = static_cast<std::uint32_t>(new_bottom);
  frames_ += 1;
  reference_ = std::move(frame);
  reference_top_ = new_top;
  assert(canvas_.size() == static_cast<std::size_t>(total_height_) * row_bytes);
  return Change{Change::Kind::Appended, added};
}

bool Stitcher::reserve_more(std::size_t bytes) {
  const std::size_t needed = canvas_.size() + bytes;
  if (canvas_.capacity() >= needed) return true;
  // Doubling keeps repeated appends from copying the canvas each time. The byte cap limits only
  // this extra room, because the reserve below never asks for less than needed.
  const std::size_t target = std::min<std::size_t>(std::max(2 * canvas_.capacity(), needed), max_canvas_bytes);
  try {
    canvas_.reserve(std::max(target, needed));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

Change Stitcher::append_with_recovery(Frame frame) {
  if (frame.same_size(reference_) && frame.well_formed()) {
    // The frames are swapped compared with append(), so a positive offset means the page moved
    // back up by that many rows.
    const auto d = coarse_then_fine(
        [&](std::uint32_t cols, std::uint32_t rows) { return match_grid(frame, reference_, cols, rows, stats_); });
    // The new top must not fall above canvas row 0. Otherwise the frame, not yet moved from, goes
    // through the ordinary append().
    if (d && *d >= 1 && static_cast<std::uint32_t>(*d) <= reference_top_) {
      reference_top_ -= static_cast<std::uint32_t>(*d);
      reference_ = std::move(frame);
      return Change{Change::Kind::Revisited};
    }
  }
  return append(std::move(frame));
}

// Hands over the canvas without copying it, so the stitcher is spent afterwards; the && makes
// callers say so with std::move.
Frame Stitcher::finish() && {
  assert(canvas_.size() == static_cast<std::size_t>(width_) * total_height_ * 4);
  return Frame{width_, total_height_, std::move(canvas_)};
}

std::uint32_t overlap_seam(const std::vector<std::uint8_t>& canvas, std::uint32_t width, std::uint32_t top,
                           const Frame& frame, std::uint32_t min_seam, std::uint32_t overlap) {
  // Returns the frame row from which the new frame replaces the canvas. The search skips the
  // frame's top tenth and looks for the eight consecutive rows where both images agree best.
  const std::uint32_t first = std::max(min_seam, frame.height / 10);
  const std::uint32_t last = overlap < 8 ? 0 : overlap - 8;
  // Too little room for a window: returning overlap keeps all existing rows and appends only the
  // new ones.
  if (last < first) return overlap;
  const std::uint32_t t = width / 256 < 2 ? 1 : width / 256;
  std::uint64_t columns = 0;
  for (std::uint32_t x = 0; x < width; x += t) ++columns;

  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint64_t> diff(overlap - first);
  for (std::uint32_t d = first; d < overlap; ++d) {
    const std::uint8_t* crow = canvas.data() + (static_cast<std::size_t>(top) + d) * row_bytes;
    const std::uint8_t* frow = frame.pixels.data() + static_cast<std::size_t>(d) * row_bytes;
    std::uint64_t sum = 0;
    for (std::uint32_t x = 0; x < width; x += t)
      sum += static_cast<std::uint64_t>(distance(crow + x * 4, frow + x * 4));
    diff[d - first] = sum;
  }
  // Equal windows are settled by closeness to the centre, so a perfectly matching overlap is cut
  // in its middle.
  const std::uint32_t centre = first + (last - first) / 2;
  std::uint64_t window = 0;
  for (std::uint32_t i = 0; i < 8; ++i) window += diff[i];
  std::uint64_t best_sum = window;
  std::uint32_t best = first;
  for (std::uint32_t s = first + 1; s <= last; ++s) {
    // Slides the window by one row: row s - 1 leaves and row s + 7 enters. At s == last the
    // entering row is overlap - 1, the final entry of diff.
    window = window - diff[s - 1 - first] + diff[s + 7 - first];
    const auto distance_of = [&](std::uint32_t start) { return start > centre ? start - centre : centre - start; };
    if (window < best_sum || (window == best_sum && distance_of(s) < distance_of(best))) {
      best_sum = window;
      best = s;
    }
  }
  // 48 is eight rows times an average distance of 6 per sampled pixel. If even the best window is
  // worse, the overlap has changed and the existing rows are kept.
  if (best_sum > 48 * columns) return overlap;
  // Cuts in the middle of the window, leaving four agreeing rows on either side: best 396 gives
  // seam 400.
  return best + 4;
}

}  // namespace quorbit::core::scroll_capture
