// Window and display helpers. See placement.h.
#include "desktop/records/placement.h"

#include <algorithm>
#include <cmath>

namespace quorbit::desktop::records {

namespace placement {

std::optional<std::size_t> display_index(const std::vector<DisplayFrame>& displays,
                                         std::optional<std::uint32_t> preferred, double px, double py) {
  if (preferred)
    for (std::size_t i = 0; i < displays.size(); ++i)
      if (displays[i].id == preferred) return i;
  if (displays.empty()) return std::nullopt;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    if (d.x <= px && px < d.x + d.width && d.y <= py && py < d.y + d.height) return i;
  }
  if (displays.size() == 1) return 0;
  std::size_t best = 0;
  double best_distance = INFINITY;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& d = displays[i];
    double dx = std::max({d.x - px, 0.0, px - (d.x + d.width)});
    double dy = std::max({d.y - py, 0.0, py - (d.y + d.height)});
    double distance = std::hypot(dx, dy);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::uint32_t display_id(std::string_view output_name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : output_name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

Area clear_of_cards(const Area& work_area) {
  if (work_area.width < 2 * card_column_width) return work_area;
  Area clear = work_area;
  clear.width -= card_column_width;
  return clear;
}

EditorFrame editor_frame(double x, double y, double width, double height, std::size_t other_editors) {
  auto m = std::size_t(std::max(std::floor(std::min(width, height) * 0.1 / 28), 1.0)) + 1;
  double offset = double(other_editors % m) * 28;
  return {x + 0.1 * width + offset,     y + 0.1 * height + offset,    0.8 * width, 0.8 * height,
          std::min(0.8 * width, 922.0), std::min(0.8 * height, 400.0)};
}

}  // namespace placement

bool follows_system_appearance(std::string_view label, bool glass) {
  if (label == "editor" || label.starts_with("editor-") || label == "library" || label == "settings" ||
      label == "onboarding" || label == "video-capture" || label == "clipboard-history")
    return true;
  if (label == "scroll-capture" || label == "voice-overlay-shared" || label == "recording-controls") return glass;
  return false;
}

}  // namespace quorbit::desktop::records
