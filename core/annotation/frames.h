// Small frame rules kept as pure functions so the window code that applies them stays
// thin: a pinned preview's new frame under a resize gesture, how many quick preview cards
// stack on a screen, the captured image (Shot) and its crop rule, and the windows of a
// capture placed into image pixels.
//
// Screen rectangles are in the platform's screen coordinates; image rectangles are image
// pixels with y down.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/annotation/geometry.h"

namespace quorbit::core::preview {

using geometry::Rect;

// The pinned preview's frame after a resize gesture of amount g (clamped to ±1000; the
// size scales by e^(0.002·g)); the corner at greatest x and y stays. nullopt for unusable input.
std::optional<Rect> resized_frame(const Rect& frame, const Rect& screen, double content_width, double content_height,
                                  double gesture);

struct QuickPreviewStack {
  Rect frame;  // the screen area the cards stack in

  // How many cards of this height fit above each other (at least 1).
  unsigned capacity(double card_width, double card_height) const;
  // True when the pointer left this screen across its right edge and is not over another screen.
  bool is_off_right_edge(const std::vector<Rect>& screens, double px, double py) const;
};

}  // namespace quorbit::core::preview

namespace quorbit::core::capture {

using geometry::Rect;

// The program-wide counter behind Shot::handle: starts at 1; take with fetch_add(1).
inline std::atomic<std::uint64_t> NEXT_HANDLE{1};

// The captured image an editing session works on.
struct Shot {
  std::uint64_t handle = 0;  // unique among the shots of one run
  double width = 0;          // image pixels
  double height = 0;

  // A new shot with the next handle.
  static Shot next(double width, double height) { return Shot{NEXT_HANDLE.fetch_add(1), width, height}; }
  // r widened to whole pixels and clipped to the image; nullopt when under 2 pixels on a
  // side or when it covers the whole image.
  std::optional<Rect> crop_rect(const Rect& r) const;
  friend bool operator==(const Shot&, const Shot&) = default;
};

}  // namespace quorbit::core::capture

namespace quorbit::core::window {

using geometry::Rect;

struct Window {
  std::string app;    // owning application's name
  std::string title;  // may be empty
  Rect frame;         // screen points, not necessarily normalised
};

struct Placed {
  std::string label;  // "App — Title", or "App" when the title is empty
  Rect rect;          // image pixels, normalised
  friend bool operator==(const Placed&, const Placed&) = default;
};

// The windows visible in a capture of capture_rect, mapped into image pixels, at most limit.
std::vector<Placed> place(const std::vector<Window>& windows, const std::optional<Rect>& capture_rect,
                          std::size_t limit, double image_width, double image_height);

}  // namespace quorbit::core::window
