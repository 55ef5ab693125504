// The capture context. See capture_context.h.
#include "desktop/records/capture_context.h"

#include <utility>

namespace quorbit::desktop::records {

namespace {

library::Rect to_library(const core::geometry::Rect& r) { return {r.x, r.y, r.width, r.height}; }

library::Source to_library(const CaptureSource& s) {
  library::Source out;
  out.app = s.app;
  out.window_title = s.window_title;
  out.bundle_id = s.bundle_id;
  out.url = s.url;
  out.url_source = s.url_source;
  out.visible_fraction = s.visible_fraction;
  // The braces fill the library's element by position, so role, text and frame must stay in the
  // order its type declares them.
  for (const auto& e : s.elements) out.elements.push_back({e.role, e.text, to_library(e.frame)});
  return out;
}

}  // namespace

// Mode and time are stored exactly as given, without a check against the known modes.
library::CaptureContext library_context(std::string mode, std::string captured_at,
                                        const std::vector<CaptureSource>& sources, std::string ocr_text,
                                        std::optional<core::geometry::Rect> region) {
  library::CaptureContext context;
  context.capture_mode = std::move(mode);
  context.captured_at = std::move(captured_at);
  // Order is kept, so a list sorted by select_sources reaches the library with the most visible
  // source first.
  for (const auto& s : sources) context.sources.push_back(to_library(s));
  context.ocr_text = std::move(ocr_text);
  // Without a region the context's own default stays in place.
  if (region) context.region = to_library(*region);
  return context;
}

}  // namespace quorbit::desktop::records
