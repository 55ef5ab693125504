// The windows a captured area shows. See capture_sources.h.
#include "desktop/records/capture_sources.h"

#include <algorithm>
#include <compare>
#include <optional>

#include "library/validate.h"

namespace quorbit::desktop::records {

namespace {

// The overlap of two rectangles, when it has a positive width and height.
std::optional<core::geometry::Rect> intersection(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  double left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
  double top = std::max(a.y, b.y), bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that merely touch do not overlap. The negated comparison also turns away NaN, which
  // a plain <= 0 would let through.
  if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
  return core::geometry::Rect{left, top, right - left, bottom - top};
}

bool overlaps_any(const core::geometry::Rect& frame, const std::vector<core::geometry::Rect>& pieces) {
  return std::ranges::any_of(pieces, [&](const core::geometry::Rect& p) { return intersection(frame, p).has_value(); });
}

}  // namespace

bool is_document(const CaptureSource& source) {
  // A window on any other layer counts as a document when its URL passes the bookmark check.
  if (source.layer == 0) return true;
  if (!source.url) return false;
  return library::validate_bookmark_url(*source.url).has_value();
}

// Cuts b out of a and returns up to four strips that do not overlap: full-width ones above and
// below, then left and right between them. A 10×10 square minus its middle 2×2 gives 10×4, 10×4,
// 4×2 and 4×2, an area of 96.
std::vector<core::geometry::Rect> subtract(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  double left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
  double top = std::max(a.y, b.y), bottom = std::min(a.y + a.height, b.y + b.height);
  if (!(right - left > 0) || !(bottom - top > 0)) return {a};
  std::vector<core::geometry::Rect> pieces;
  auto keep = [&](core::geometry::Rect r) {
    // Where b reaches or passes an edge of a, that strip has no size and is dropped. If b covers
    // a, the result is empty.
    if (r.width > 0 && r.height > 0) pieces.push_back(r);
  };
  keep({a.x, a.y, a.width, top - a.y});
  keep({a.x, bottom, a.width, a.y + a.height - bottom});
  keep({a.x, top, left - a.x, bottom - top});
  keep({right, top, a.x + a.width - right, bottom - top});
  return pieces;
}

// Sources must come front to back, since earlier ones claim area first. If the front window covers
// the left 60% of the area and the next covers all of it, they get 0.6 and 0.4.
std::vector<CaptureSource> select_sources(std::vector<CaptureSource> sources, const core::geometry::Rect& area) {
  std::vector<core::geometry::Rect> uncovered{area};
  std::vector<CaptureSource> kept;
  const double whole = area.width * area.height;
  for (auto& source : sources) {
    // A skipped window claims nothing, so whatever lies behind it still counts as visible.
    if (!is_document(source) || library::sources::is_system_overlay_source(source.app, source.bundle_id)) continue;
    std::vector<core::geometry::Rect> visible_pieces;
    double visible = 0;
    for (const auto& piece : uncovered) {
      if (auto shown = intersection(source.bounds, piece)) {
        // The uncovered pieces never overlap one another, so adding up their parts counts no area
        // twice.
        visible += shown->width * shown->height;
        visible_pieces.push_back(*shown);
      }
    }
    std::vector<core::geometry::Rect> rest;
    for (const auto& piece : uncovered)
      for (auto& part : subtract(piece, source.bounds)) rest.push_back(part);
    uncovered = std::move(rest);
    if (!(visible > 0)) continue;
    source.visible_fraction = whole > 0 ? std::clamp(visible / whole, 0.0, 1.0) : 0.0;
    std::vector<ContextElement> elements;
    for (auto& element : source.elements) {
      if (!overlaps_any(element.frame, visible_pieces)) continue;
      // Compares with the last element kept, so a repeat is dropped when just hidden elements lie
      // between, but stays when a different visible one does.
      if (!elements.empty() && elements.back().role == element.role && elements.back().text == element.text) continue;
      elements.push_back(std::move(element));
    }
    source.elements = std::move(elements);
    kept.push_back(std::move(source));
  }
  // Most visible first; equal fractions keep their front-to-back order because the sort is stable.
  std::ranges::stable_sort(kept, [](const CaptureSource& a, const CaptureSource& b) {
    return std::strong_order(a.visible_fraction, b.visible_fraction) > 0;
  });
  return kept;
}

std::expected<core::geometry::Rect, std::string> recording_selection(
    const Point& origin, const std::optional<core::geometry::Rect>& selection) {
  if (!selection) return std::unexpected(std::string(no_recording_selection));
  // The selection is relative to origin: an origin of (100, 50) and a selection at (10, 20) give
  // (110, 70), with the size unchanged.
  return core::geometry::Rect{origin.x + selection->x, origin.y + selection->y, selection->width, selection->height};
}

}  // namespace quorbit::desktop::records
