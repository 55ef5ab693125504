// Rectangle arithmetic of the grabber, kept apart from X so that it is tested on its own:
// which parts of a recorded area show a window that is left out of the recording.
//
// A recording that leaves windows out reads the area from the screen as it is shown and
// then paints again only those parts, from what lies beneath them. `holes` finds them:
// walking the windows from the bottom of the stack to the top, a left-out window adds
// its rectangles and any other window takes its own away, so what is left is where the
// top-most window is one that is left out.
#pragma once

#include <algorithm>
#include <vector>

namespace quorbit::video_capture {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  friend bool operator==(const Box&, const Box&) = default;
};

inline Box intersect(const Box& a, const Box& b) {
  const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

// `boxes` (disjoint) without `cut`: each box that meets it is split into the at most four
// pieces around the overlap (above, below, left, right), so the result stays disjoint.
inline void subtract(std::vector<Box>& boxes, const Box& cut) {
  std::vector<Box> out;
  out.reserve(boxes.size() + 4);
  for (const auto& b : boxes) {
    const Box overlap = intersect(b, cut);
    if (overlap.empty()) {
      out.push_back(b);
      continue;
    }
    const Box pieces[] = {
        {b.x, b.y, b.width, overlap.y - b.y},                                      // above
        {b.x, overlap.bottom(), b.width, b.bottom() - overlap.bottom()},           // below
        {b.x, overlap.y, overlap.x - b.x, overlap.height},                         // left
        {overlap.right(), overlap.y, b.right() - overlap.right(), overlap.height}  // right
    };
    for (const auto& piece : pieces)
      if (!piece.empty()) out.push_back(piece);
  }
  boxes = std::move(out);
}

// `boxes` (disjoint) with `added`, still disjoint.
inline void add(std::vector<Box>& boxes, const Box& added) {
  if (added.empty()) return;
  subtract(boxes, added);
  boxes.push_back(added);
}

// One window of the stack as the grabber sees it: the rectangles it shows (its whole
// frame, or its shape's rectangles), in root coordinates.
struct Layer {
  std::vector<Box> shown;
  bool left_out = false;
};

// The parts of `area` whose top-most window is left out, given the windows from the
// bottom of the stack to the top; disjoint, in root coordinates.
inline std::vector<Box> holes(const Box& area, const std::vector<Layer>& bottom_to_top) {
  std::vector<Box> out;
  for (const auto& layer : bottom_to_top) {
    for (const auto& shown : layer.shown) {
      const Box part = intersect(shown, area);
      if (part.empty()) continue;
      if (layer.left_out)
        add(out, part);
      else
        subtract(out, part);
    }
  }
  return out;
}

}  // namespace quorbit::video_capture
