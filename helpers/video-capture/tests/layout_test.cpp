// Which parts of a recorded area show a window that is left out: the stack walked from
// the bottom up, a left-out window adding its rectangles and any other taking its own
// away, all within the area.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "helpers/video-capture/layout.h"

namespace quorbit::video_capture {
namespace {

// The pixels the boxes cover, each once (the boxes are disjoint).
long area_of(const std::vector<Box>& boxes) {
  long n = 0;
  for (const auto& b : boxes) n += long(b.width) * b.height;
  return n;
}

bool covers(const std::vector<Box>& boxes, int x, int y) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const Box& b) { return x >= b.x && x < b.right() && y >= b.y && y < b.bottom(); });
}

TEST(LeftOutWindows, HolesAreWhereTheTopMostWindowIsLeftOut) {
  const Box area{100, 100, 400, 300};
  const Layer ours{{{260, 210, 200, 150}}, true};
  const Layer other{{{150, 150, 200, 150}}, false};
  const Layer above{{{300, 250, 100, 50}}, false};
  struct Case {
    const char* name;
    std::vector<Layer> stack;  // bottom to top
    long pixels;
  };
  const Case cases[] = {
      {"nothing left out", {other}, 0},
      {"our window over another", {other, ours}, 200 * 150},
      {"another window over ours covers part of it", {ours, above}, 200 * 150 - 100 * 50},
      {"ours under another that covers it whole", {ours, {{{0, 0, 800, 600}}, false}}, 0},
      {"ours reaching out of the area", {{{{450, 350, 200, 150}}, true}}, 50 * 50},
      {"a shaped window of ours: only its rectangles", {{{{260, 210, 20, 20}, {300, 210, 20, 20}}, true}}, 800},
      {"two of ours overlapping count once", {ours, {{{300, 250, 100, 50}}, true}}, 200 * 150},
  };
  for (const auto& c : cases) {
    const auto found = holes(area, c.stack);
    EXPECT_EQ(area_of(found), c.pixels) << c.name;
    for (const auto& b : found) EXPECT_TRUE(intersect(b, area) == b) << c.name << ": a hole outside the area";
  }
  // The hole of a covered window has the covering window's rectangle cut out of it.
  const auto cut = holes(area, {ours, above});
  EXPECT_TRUE(covers(cut, 261, 211));
  EXPECT_FALSE(covers(cut, 350, 275));
  EXPECT_TRUE(covers(cut, 420, 275));
}

}  // namespace
}  // namespace quorbit::video_capture
