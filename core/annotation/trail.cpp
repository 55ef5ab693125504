// Pointer trail analysis; see trail.h.
#include "core/annotation/trail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace quorbit::core::trail {

namespace {

// A loop is searched for only from starts with at least this many samples left, the start
// included. Trails shorter than this have no regions.
constexpr std::size_t kLoopMinSamples = 9;
constexpr std::size_t kMaxRegions = 4;
constexpr std::size_t kMaxPauses = 8;

// Nearly all thresholds are fractions of this diagonal, so the analysis adapts to the image size.
// For 1000 × 800 it is about 1280.6.
double diagonal(double w, double h) { return std::sqrt(w * w + h * h); }
double dist(const TrailSample& a, const TrailSample& b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Twice the signed area of the triangle formed with the origin. Summed along a path it gives the
// shoelace area, in which movement out and back cancels.
double cross(const TrailSample& a, const TrailSample& b) { return a.x * b.y - b.x * a.y; }

// Both ends are included, and b must not be smaller than a, since the unsigned size would wrap
// around.
Rect bounds_of_samples(const std::vector<TrailSample>& s, std::size_t a, std::size_t b) {
  std::vector<Point> pts;
  pts.reserve(b - a + 1);
  for (std::size_t i = a; i <= b; ++i) pts.push_back({s[i].x, s[i].y});
  return bounding_box(pts);
}

Rect grown(const Rect& r, double m) { return Rect::of(r.x - m, r.y - m, r.width + 2 * m, r.height + 2 * m); }

// The number stays 0 until loop_walk assigns it. The time is that of the closing sample, and the
// margin, about 7.7 pixels for 1000 × 800, is cut at the image border.
TrailRegion make_region(const std::vector<TrailSample>& s, std::size_t start, std::size_t end, double w, double h,
                        double d) {
  const Rect r = grown(bounds_of_samples(s, start, end), 0.006 * d).intersection(Rect::of(0, 0, w, h));
  return TrailRegion{0, r, s[end].time};
}

// The closing-sample test for one start, walking the running sums exactly as the plain
// method does so both give identical areas. Candidates are tested only at the indices in
// `only` when given (sorted), else at every sample.
std::optional<std::size_t> best_closing(const std::vector<TrailSample>& s, std::size_t start, double d,
                                        const std::vector<std::size_t>* only) {
  // For 1000 × 800 a loop needs a path over about 256 pixels, ends less than about 64 apart, and
  // an area over 2624 square pixels.
  const double min_length = 0.2 * d, max_close = 0.05 * d, min_area = (0.04 * d) * (0.04 * d);
  double length = 0, shoelace = 0, best_area = 0;
  std::optional<std::size_t> best;
  std::size_t next_candidate = 0;
  // A candidate list must not be empty here; LoopIndex::find returns before the call when it has
  // none.
  const std::size_t last = only ? only->back() : s.size() - 1;
  for (std::size_t i = start + 1; i <= last; ++i) {
    length += dist(s[i], s[i - 1]);
    shoelace += cross(s[i - 1], s[i]);
    if (only) {
      // The sums above have already been advanced, so skipping a sample leaves length and area
      // correct for later ones. The list must be ascending and lie after the start, or the cursor
      // would wait for an index that never comes.
      if ((*only)[next_candidate] != i) continue;
      ++next_candidate;
    }
    // The comparisons are negated so that NaN fails them and the sample is passed over. At least
    // two samples must follow the start, because fewer enclose no area.
    if (!(length > min_length) || !(dist(s[i], s[start]) < max_close) || i < start + 2) continue;
    // The extra term is the edge from this sample back to the start, which closes the polygon.
    // Dividing by two turns the doubled shoelace sum into an area.
    const double area = std::fabs(shoelace + s[i].x * s[start].y - s[i].y * s[start].x) / 2;
    if (!(area > min_area)) continue;
    // The largest area wins, not the first closure, so a loop that briefly nears its start is
    // still followed to its fuller extent. On equal areas the earlier sample stays.
    if (!best || area > best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

// Both searches share this walk and differ only in how they find a closing sample, so their
// results can be compared directly. The callback must return an index after the start it was
// given.
template <class FindClosing>
std::vector<TrailRegion> loop_walk(const std::vector<TrailSample>& s, double w, double h, FindClosing find) {
  std::vector<TrailRegion> regions;
  const std::size_t n = s.size();
  if (n < kLoopMinSamples) return regions;
  const double d = diagonal(w, h);
  std::size_t start = 0;
  // Written as an addition because subtracting from the unsigned n could wrap. With nine samples
  // only start 0 is tried.
  while (start + kLoopMinSamples - 1 < n) {
    if (auto end = find(start)) {
      regions.push_back(make_region(s, start, *end, w, h, d));
      if (regions.size() >= kMaxRegions) break;
      // The search resumes after the closing sample, so regions never share samples.
      start = *end + 1;
    } else {
      start += 1;
    }
  }
  for (std::size_t i = 0; i < regions.size(); ++i) regions[i].number = static_cast<unsigned>(i + 1);
  return regions;
}

// Prefix sums and blocks of consecutive samples, so each start skips whole blocks that
// cannot close a loop with it: blocks lying wholly beyond the closure distance, and blocks
// whose enclosed area is bounded below the minimum. For a block starting at sample l and
// any sample i in it, twice the signed loop area from start s is
//   f(i) = f(l) + K(i) − cross(p[s] − p[l], p[i] − p[l]),  K(i) = A[i] − A[l] − cross(p[l], p[i]),
// where A is the prefix shoelace sum; K's range and the block's radius around p[l] do not
// depend on s, so |f(i)| ≤ |f(l)| + max|K| + |p[s] − p[l]|·radius. The bounds carry a
// generous rounding allowance, and the chosen sample is settled by the exact walk.
class LoopIndex {
 public:
  // The samples are held by reference and must outlive the index unchanged, as every table built
  // here describes them by position.
  LoopIndex(const std::vector<TrailSample>& s, double d) : s_(s), d_(d) {
    const std::size_t n = s.size();
    len_.assign(n, 0);
    area_.assign(n, 0);
    double magnitude = 0;
    for (std::size_t i = 1; i < n; ++i) {
      len_[i] = len_[i - 1] + dist(s[i], s[i - 1]);
      const double c = cross(s[i - 1], s[i]);
      area_[i] = area_[i - 1] + c;
      magnitude += std::fabs(c);
    }
    // Squared distances from the origin are taken in as well, because cross products of two far
    // points can be large even when the running sum is small.
    for (const auto& p : s) magnitude = std::fmax(magnitude, p.x * p.x + p.y * p.y);
    // The allowance grows with the coordinates, as rounding errors do, and the added 1 keeps it
    // above zero for tiny trails.
    slack_ = 1e-9 * (4 * magnitude + 1);
    for (std::size_t level = 0; level < kLevels; ++level) {
      const std::size_t size = block_size(level);
      auto& blocks = levels_[level];
      for (std::size_t l = 0; l < n; l += size) {
        // The last block may be short. With 100 samples the lowest level holds 0–31, 32–63, 64–95
        // and 96–99, and each higher level a single block 0–99.
        Block b{l, std::min(l + size, n) - 1, s[l].x, s[l].x, s[l].y, s[l].y, 0, 0};
        for (std::size_t i = l; i <= b.last; ++i) {
          b.min_x = std::fmin(b.min_x, s[i].x);
          b.max_x = std::fmax(b.max_x, s[i].x);
          b.min_y = std::fmin(b.min_y, s[i].y);
          b.max_y = std::fmax(b.max_y, s[i].y);
          b.radius = std::fmax(b.radius, dist(s[i], s[l]));
          b.max_k = std::fmax(b.max_k, std::fabs(area_[i] - area_[l] - cross(s[l], s[i])));
        }
        blocks.push_back(b);
      }
    }
  }

  std::optional<std::size_t> find(std::size_t start) {
    const double min_length = 0.2 * d_;
    // Prefix differences round differently from the sum taken in best_closing. Lowering the limit
    // slightly keeps samples the exact walk might accept.
    const double length_slack = 1e-9 * (len_.back() + 1);
    // The first sample far enough along the path (prefix lengths only grow).
    const auto first = std::upper_bound(len_.begin() + static_cast<std::ptrdiff_t>(start), len_.end(),
                                        len_[start] + min_length - length_slack);
    // If no sample is far enough, this equals the sample count, and visit turns away the block it
    // starts with because that block ends earlier.
    const std::size_t from = std::max<std::size_t>(static_cast<std::size_t>(first - len_.begin()), start + 2);
    candidates_.clear();
    const std::size_t top = kLevels - 1;
    // Blocks are visited in ascending order, which gives best_closing the sorted list it relies
    // on.
    for (std::size_t bi = from / block_size(top); bi < levels_[top].size(); ++bi) visit(top, bi, start, from);
    if (candidates_.empty()) return std::nullopt;
    return best_closing(s_, start, d_, &candidates_);
  }

 private:
  // Three levels of blocks: 32, 256 and 2048 samples; a block that cannot hold a closing
  // sample is skipped whole, otherwise its children (or its samples) are looked at.
  static constexpr std::size_t kLevels = 3;
  // Each level's blocks are eight times as long as those below, which the child arithmetic in
  // visit depends on.
  static constexpr std::size_t block_size(std::size_t level) { return std::size_t{32} << (3 * level); }
  struct Block {
    std::size_t first, last;            // sample indices, inclusive
    double min_x, max_x, min_y, max_y;  // bounding box
    double radius;                      // greatest distance from the first sample
    double max_k;                       // greatest |K(i)|
  };

  // False means that no sample in the block can close the loop. True only means that it must be
  // looked at more closely, so any change here may loosen the bounds but not tighten them.
  bool may_close(const Block& b, const TrailSample& ps, std::size_t start) const {
    const double max_close2 = (0.05 * d_) * (0.05 * d_);
    // Twice the minimum area, because the prefix sums hold doubled areas. Half of it would only
    // cost speed, but a larger value would lose loops.
    const double min_area2 = 2 * (0.04 * d_) * (0.04 * d_);
    // Distance from the start to the block's box, zero when the start lies within its range. For a
    // box from 10 to 20, a start at 4 gives 6, one at 15 gives 0 and one at 25 gives 5.
    const double dx = std::fmax(std::fmax(b.min_x - ps.x, 0.0), ps.x - b.max_x);
    const double dy = std::fmax(std::fmax(b.min_y - ps.y, 0.0), ps.y - b.max_y);
    if (dx * dx + dy * dy >= max_close2 * (1 + 1e-9) + slack_) return false;
    const TrailSample& pl = s_[b.first];
    // Twice the signed area of the loop if it closed at the block's first sample. The next line
    // widens it by the most that any other sample in the block could add.
    const double fl = area_[b.first] - area_[start] + cross(pl, ps);
    return std::fabs(fl) + b.max_k + dist(ps, pl) * b.radius + slack_ > min_area2;
  }

  void visit(std::size_t level, std::size_t index, std::size_t start, std::size_t from) {
    const Block& b = levels_[level][index];
    // The whole block lies before the first allowed sample. A block that only begins before it
    // goes on, and its early samples are left out further down.
    if (b.last < from) return;
    const TrailSample& ps = s_[start];
    if (!may_close(b, ps, start)) return;
    if (level > 0) {
      const std::size_t per = block_size(level) / block_size(level - 1);
      // The last parent may have fewer than eight children. With 300 samples there are ten lowest
      // blocks, so the second parent's range of 8 to 15 stops after 9.
      const std::size_t end = std::min((index + 1) * per, levels_[level - 1].size());
      for (std::size_t child = index * per; child < end; ++child) visit(level - 1, child, start, from);
      return;
    }
    const double max_close2 = (0.05 * d_) * (0.05 * d_);
    const double min_area2 = 2 * (0.04 * d_) * (0.04 * d_);
    for (std::size_t i = std::max(b.first, from); i <= b.last; ++i) {
      const double ex = s_[i].x - ps.x, ey = s_[i].y - ps.y;
      // The limits here are slightly looser than in best_closing, so borderline samples become
      // candidates and the exact test decides on them.
      if (ex * ex + ey * ey >= max_close2 * (1 + 1e-9)) continue;
      const double twice = std::fabs(area_[i] - area_[start] + cross(s_[i], ps));
      if (twice + slack_ <= min_area2) continue;
      candidates_.push_back(i);
    }
  }

  const std::vector<TrailSample>& s_;
  double d_;
  double slack_ = 0;          // rounding allowance for the area bounds
  std::vector<double> len_;   // path length from sample 0
  std::vector<double> area_;  // shoelace sum from sample 0
  std::array<std::vector<Block>, kLevels> levels_;
  // Reused between calls to save allocations and cleared at the start of each find, so one index
  // cannot serve two searches at once.
  std::vector<std::size_t> candidates_;
};

bool all_finite(const std::vector<TrailSample>& s) {
  for (const auto& p : s)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

double path_length(const std::vector<TrailSample>& s, std::size_t a, std::size_t b) {
  double total = 0;
  for (std::size_t i = a + 1; i <= b; ++i) total += dist(s[i], s[i - 1]);
  return total;
}

// A run of movement between samples a and b, both included.
struct Candidate {
  std::size_t a, b;
  double length, duration;
};

// Splits the trail into rests. Each rest is measured against its first sample, not the previous
// one, so a slow drift ends it once it is more than 0.015 of the diagonal away, about 19 pixels
// for 1000 × 800. The trail must not be empty.
std::vector<TrailPause> find_pauses(const std::vector<TrailSample>& s, double d) {
  std::vector<TrailPause> pauses;
  const std::size_t n = s.size();
  auto add = [&](std::size_t k, std::size_t last) {
    // A rest needs two samples and 0.15 seconds. At 60 samples a second, 18 samples span 17 / 60 ≈
    // 0.28 seconds and pass.
    if (!(last > k) || !(s[last].time - s[k].time >= 0.15)) return;
    double sx = 0, sy = 0;
    for (std::size_t j = k; j <= last; ++j) {
      sx += s[j].x;
      sy += s[j].y;
    }
    const double count = static_cast<double>(last - k + 1);
    // The pause sits at the mean position and halfway through the rest. Its number is set later in
    // analyze, after some pauses have been dropped.
    pauses.push_back(TrailPause{0, {sx / count, sy / count}, s[k].time + (s[last].time - s[k].time) * 0.5});
  };
  std::size_t k = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (dist(s[i], s[k]) > 0.015 * d) {
      add(k, i - 1);
      k = i;
    }
  }
  // The last rest has no sample leaving it, so it has to be closed here.
  add(k, n - 1);
  return pauses;
}

}  // namespace

std::string debug_string(StrokeShape shape) { return shape == StrokeShape::Line ? "Line" : "Scribble"; }

std::vector<std::string> TrailAnalysis::labels() const {
  std::vector<std::string> out;
  for (const auto& p : pauses) out.push_back(fmt::format("P{}", p.number));
  for (const auto& r : regions) out.push_back(fmt::format("R{}", r.number));
  for (const auto& g : strokes) {
    out.push_back(fmt::format("G{}", g.number));
    out.push_back(fmt::format("G{}S", g.number));
    out.push_back(fmt::format("G{}E", g.number));
  }
  return out;
}

Rect bounding_box(const std::vector<Point>& points) {
  if (points.empty()) return Rect::of(0, 0, 0, 0);
  // Starting from NaN works because fmin and fmax return the other operand when one is NaN. Each
  // axis skips bad values separately: (NaN, 3), (2, NaN) and (4, 1) give x 2 to 4 and y 1 to 3.
  double x0 = std::numeric_limits<double>::quiet_NaN(), x1 = x0, y0 = x0, y1 = x0;
  for (const auto& p : points) {
    x0 = std::fmin(x0, p.x);
    x1 = std::fmax(x1, p.x);
    y0 = std::fmin(y0, p.y);
    y1 = std::fmax(y1, p.y);
  }
  // An axis without a single number collapses to zero instead of passing NaN on.
  if (std::isnan(x0)) x0 = x1 = 0;
  if (std::isnan(y0)) y0 = y1 = 0;
  return Rect::of(x0, y0, x1 - x0, y1 - y0);
}

std::vector<Point> simplify(const std::vector<Point>& points, double min_distance) {
  std::vector<Point> out;
  if (points.empty()) return out;
  out.push_back(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Distance is measured from the last kept point, so many small steps add up until one is kept.
    // With a minimum of 4, the x values 0, 1, 5, 5.5 become 0, 5, 5.5.
    if (points[i].distance_to(out.back()) >= min_distance) out.push_back(points[i]);
  }
  // The true end is kept even when it is close to its predecessor, but not repeated when it is the
  // same point.
  if (points.back().distance_to(out.back()) > 0) out.push_back(points.back());
  return out;
}

std::vector<TrailRegion> loop_search_direct(const std::vector<TrailSample>& s, double w, double h) {
  const double d = diagonal(w, h);
  return loop_walk(s, w, h, [&](std::size_t start) { return best_closing(s, start, d, nullptr); });
}

std::vector<TrailRegion> loop_search(const std::vector<TrailSample>& s, double w, double h) {
  const double d = diagonal(w, h);
  // Non-finite coordinates poison prefix sums; the plain walk handles them as written.
  if (s.size() < kLoopMinSamples || !all_finite(s) || !(d > 0) || !std::isfinite(d)) {
    // Short trails and a diagonal that is zero or not finite come here too.
    return loop_search_direct(s, w, h);
  }
  LoopIndex index(s, d);
  return loop_walk(s, w, h, [&](std::size_t start) { return index.find(start); });
}

// Cuts the trail into runs of movement, scores each run and returns the best one as a single
// stroke, or nothing.
std::vector<StrokeGesture> detect_open_gesture(const std::vector<TrailSample>& s, double w, double h) {
  const std::size_t n = s.size();
  if (n < 2) return {};
  const double d = diagonal(w, h);
  // The 1.5 pixel floor decides until the diagonal exceeds 6000.
  const double moving = std::fmax(0.00025 * d, 1.5);

  std::vector<Candidate> candidates;
  auto test = [&](std::size_t a, std::size_t b) {
    const double duration = s[b].time - s[a].time;
    const double length = path_length(s, a, b);
    if (duration < 0.08 || length < 0.02 * d) return;
    candidates.push_back({a, b, length, duration});
  };
  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::size_t run_start = kUnset, last_moving = kUnset;
  for (std::size_t i = 1; i < n; ++i) {
    if (dist(s[i], s[i - 1]) >= moving) {
      // The run begins at the sample the movement left from, so the stroke includes its starting
      // point.
      if (run_start == kUnset) run_start = i - 1;
      last_moving = i;
    } else if (run_start != kUnset && last_moving != kUnset) {
      // Shorter stops do not split a stroke. At 60 samples a second, seven intervals (0.117
      // seconds) are bridged and eight (0.133) end the run.
      if (s[i].time - s[last_moving].time >= 0.12) {
        test(run_start, last_moving);
        run_start = last_moving = kUnset;
      }
    }
  }
  // A trail that ends while moving, or too soon after it, still has an open run to test.
  if (run_start != kUnset && last_moving != kUnset) test(run_start, last_moving);

  const double min_distance = std::fmax(0.004 * d, 4.0);
  const Candidate* best = nullptr;
  double best_score = 0;
  unsigned best_corners = 0;
  for (const auto& c : candidates) {
    std::vector<Point> pts;
    for (std::size_t i = c.a; i <= c.b; ++i) pts.push_back({s[i].x, s[i].y});
    const auto simple = simplify(pts, min_distance);
    if (simple.size() < 2) continue;
    unsigned corners = 0;
    for (std::size_t i = 1; i + 1 < simple.size(); ++i) {
      const double ux = simple[i].x - simple[i - 1].x, uy = simple[i].y - simple[i - 1].y;
      const double vx = simple[i + 1].x - simple[i].x, vy = simple[i + 1].y - simple[i].y;
      const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
      // A cosine below 0.5 means a turn of more than 60°. Working on the thinned points keeps
      // small jitter from counting as corners.
      if (lu > 0 && lv > 0 && (ux * vx + uy * vy) / (lu * lv) < 0.5) ++corners;
    }
    const Rect box = bounding_box(pts);
    double diag = std::hypot(std::fabs(box.width), std::fabs(box.height));
    // The floor prevents division by zero and keeps a tiny box from inflating the detour.
    if (diag < 1.0) diag = 1.0;
    // The part of the path beyond the box diagonal, capped at 3. A path twice as long as the
    // diagonal gives 1, so its length counts double in the score.
    const double excess = std::clamp(c.length / diag - 1, 0.0, 3.0);
    const double score = c.duration * d * 0.01 + c.length * (1 + excess) + corners * d * 0.04;
    if (!best || score > best_score) {
      // The pointer stays valid because no candidate is added after this loop begins.
      best = &c;
      best_score = score;
      best_corners = corners;
    }
  }
  if (!best) return {};

  std::vector<Point> pts;
  for (std::size_t i = best->a; i <= best->b; ++i) pts.push_back({s[i].x, s[i].y});
  const Rect box = bounding_box(pts);
  const double ratio = best->length / std::fmax(std::hypot(std::fabs(box.width), std::fabs(box.height)), 1.0);
  // A path from (100, 100) over (400, 100) and (100, 300) to (400, 500) has two sharp turns and a
  // ratio of about 1021 / 500 = 2.04, so either condition makes it a scribble.
  const StrokeShape shape = (ratio >= 1.55 || best_corners >= 2) ? StrokeShape::Scribble : StrokeShape::Line;
  const double margin = (shape == StrokeShape::Line ? 0.004 : 0.006) * d;
  const Rect rect = grown(box, margin).intersection(Rect::of(0, 0, w, h));
  if (rect.is_null() || !(rect.width > 0) || !(rect.height > 0)) return {};
  StrokeGesture g;
  g.number = 1;
  g.shape = shape;
  g.rect = rect;
  // Both ends are read before the points are moved out below.
  g.start = pts.front();
  g.end = pts.back();
  g.points = std::move(pts);
  g.time = s[best->a].time + (s[best->b].time - s[best->a].time) * 0.5;
  return {g};
}

TrailAnalysis analyze(const std::vector<TrailSample>& samples, double width, double height) {
  TrailAnalysis out;
  out.samples = samples;
  // The steps below count on at least two samples. Shorter trails return just their samples,
  // without the fallback pause.
  if (samples.size() < 2) return out;
  const double d = diagonal(width, height);

  // Regions come first because the other results depend on them: strokes are sought only when
  // there are none, and pauses in or near a region are dropped.
  out.regions = loop_search(samples, width, height);
  if (out.regions.empty()) out.strokes = detect_open_gesture(samples, width, height);

  std::vector<TrailPause> pauses;
  for (auto& p : find_pauses(samples, d)) {
    bool in_region = false;
    for (const auto& r : out.regions) in_region = in_region || grown(r.rect, 4).contains(p.point);
    if (in_region) continue;
    if (!pauses.empty() && p.point.distance_to(pauses.back().point) < 0.03 * d) {
      // A rest within 0.03 of the diagonal from the last kept pause, about 38 pixels for 1000 ×
      // 800, is merged into it. The first position stays, so a chain of close rests cannot pull
      // the pause along, while the time becomes the later one.
      pauses.back().time = p.time;
      continue;
    }
    pauses.push_back(p);
  }
  // The latest pauses are kept: of ten, the first two go.
  if (pauses.size() > kMaxPauses) pauses.erase(pauses.begin(), pauses.end() - kMaxPauses);
  if (pauses.empty() && out.regions.empty()) {
    const auto& last = samples.back();
    // Without pauses or regions the final position stands in as a pause, even when a stroke was
    // found.
    pauses.push_back(TrailPause{0, {last.x, last.y}, last.time});
  }
  // Numbering comes last, so the numbers run from 1 without gaps after dropping and merging.
  for (std::size_t i = 0; i < pauses.size(); ++i) pauses[i].number = static_cast<unsigned>(i + 1);
  out.pauses = std::move(pauses);
  return out;
}

}  // namespace quorbit::core::trail
