// Small pure helpers about the application's windows and the displays they go to. None
// keeps state or takes a lock; all may be called from any thread.
//
// display_index (displays, preferred, point): the first rule that yields an index wins:
//   1. the first display whose id equals the preferred id;
//   2. none for an empty list;
//   3. the first display containing the point (left and top edges inside, right and
//      bottom edges outside);
//   4. 0 for a single display;
//   5. the display nearest to the point (Euclidean distance to its frame), the earlier
//      one on equal distances.
// Frames and the point share one coordinate space (global, origin at the top left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorbit::desktop::records {

struct DisplayFrame {
  std::optional<std::uint32_t> id;  // the display's id; none when the caller has none
  double x = 0, y = 0, width = 0, height = 0;
};

namespace placement {
std::optional<std::size_t> display_index(const std::vector<DisplayFrame>& displays,
                                         std::optional<std::uint32_t> preferred, double px, double py);

// A display's id on X11: the 32-bit FNV-1a hash of its RandR output name ("HDMI-1"), so
// a stored choice still names the same screen after the X server restarts (the output
// numbers do not survive that).
std::uint32_t display_id(std::string_view output_name);

// The strip at the right edge of a display's work area that the preview card column takes
// while cards show there: its margin (18), a card (240) and the column's inset (8).
inline constexpr double card_column_width = 18 + 240 + 8;
// A display's work area (x, y, width, height, top-left origin) less that strip: where our
// main windows open and are placed, so that no card ever comes over them there. A work
// area too narrow to give up the strip (under twice its width) is kept whole.
struct Area {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Area&, const Area&) = default;
};
Area clear_of_cards(const Area& work_area);

// Where the n-th further editor window goes in a work area (x, y, width, height, top-left
// origin): 80 % of the area, cascading 28 right and down inside the 10 % margin and
// starting again after m positions, m = max(floor(min(w, h) × 0.1 / 28), 1) + 1; its
// minimum size is (min(0.8w, 922), min(0.8h, 400)).
struct EditorFrame {
  double x, y, width, height, min_width, min_height;
};
EditorFrame editor_frame(double x, double y, double width, double height, std::size_t other_editors);
}  // namespace placement

// Whether the window of that label follows the desktop's light or dark look; the others
// are dark. glass: whether the screen offers the glass backdrop (a compositor runs).
bool follows_system_appearance(std::string_view label, bool glass);

}  // namespace quorbit::desktop::records
