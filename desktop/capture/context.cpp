// Capture context, metadata caches and the screenshot reading. See context.h.
#include "desktop/capture/context.h"

#include <algorithm>
#include <cstdio>

#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/image_labels/image_labels.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/ports/cards.h"
#include "desktop/records/capture_sources.h"

namespace quorbit::desktop::capture {

// Keeps capture metadata for later lookups, by capture id and by the hash of the PNG, and builds
// the context that goes to the library with a picture. Lookups, background hashing and releases
// start from the app's CaptureState and do nothing, or answer nullopt, when the app has none. The
// two reading functions share one path: enrich the snapshot for the captured area, choose its
// sources, then build the library context from them.
void remember_image_key(CaptureState& state, std::string key, records::CaptureMetadata metadata) {
  std::lock_guard lock(state.metadata_by_image_mutex);
  // A key that is already present is not replaced: the same picture remembered twice takes two
  // places. The limit is applied after the push, so with 20 entries the 21st goes in at the back
  // and the front one leaves.
  state.metadata_by_image.emplace_back(std::move(key), std::move(metadata));
  while (state.metadata_by_image.size() > records::max_image_metadata) state.metadata_by_image.pop_front();
}

void remember_image_metadata(const window_shell::AppHandle& app, std::shared_ptr<const std::string> png,
                             records::CaptureMetadata metadata) {
  auto state = app.try_state<CaptureState>();
  if (!state) return;
  // Hashing a 4K screenshot takes tens of milliseconds: never on the capture's path.
  (void)core::blocking_pool().post([state, png = std::move(png), metadata = std::move(metadata)]() mutable {
    // The hash is worked out as an argument, before remember_image_key takes the mutex, so lookups
    // do not wait while a large picture is hashed. The lambda is mutable because a const one could
    // only copy the metadata.
    remember_image_key(*state, core::sha256_hex(*png), std::move(metadata));
  });
}

std::optional<records::CaptureMetadata> metadata_for_image(const window_shell::AppHandle& app, const std::string& key) {
  auto state = app.try_state<CaptureState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->metadata_by_image_mutex);
  for (const auto& [k, metadata] : state->metadata_by_image)
    if (k == key) return metadata;
  return std::nullopt;
}

std::optional<records::CaptureMetadata> metadata_for_capture(const window_shell::AppHandle& app,
                                                             const std::string& id) {
  auto state = app.try_state<CaptureState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->metadata_by_capture_mutex);
  auto it = state->metadata_by_capture.find(id);
  if (it == state->metadata_by_capture.end()) return std::nullopt;
  // The copy is made before the lock goes, so the caller's value stays valid when the entry is
  // erased later.
  return it->second;
}

void release_metadata_if_unused(const window_shell::AppHandle& app, const std::string& id) {
  auto state = app.try_state<CaptureState>();
  if (!state) return;
  if (state->shows_capture(id)) return;
  // An app without card state counts as showing no card, so the editors' answer alone then
  // decides.
  if (auto cards = app.try_state<ports::CardState>(); cards && cards->shows_capture(id)) return;
  std::lock_guard lock(state->metadata_by_capture_mutex);
  // Erasing an id that has no entry changes nothing, so a capture may be released more than once.
  state->metadata_by_capture.erase(id);
}

records::SourceContext picked_window(records::SourceContext snapshot, std::uint32_t window) {
  // Works on the caller's copy of the snapshot. When no source has this window id the list ends up
  // empty and the rest of the snapshot is kept.
  std::erase_if(snapshot.sources, [&](const records::CaptureSource& s) { return s.window_id != window; });
  return snapshot;
}

std::vector<records::CaptureSource> window_capture_sources(std::vector<records::CaptureSource> sources,
                                                           const core::geometry::Rect& area) {
  for (auto& source : sources) {
    source.visible_fraction = 1;
    std::erase_if(source.elements, [&](const records::ContextElement& e) {
      const auto& f = e.frame;
      // Both comparisons are strict, so an element that only touches the area's edge goes, as does
      // one of zero size. With an area from x 100 to 300, an element at x 50 and 50 wide gives 100
      // < 100 and is dropped; at 51 wide it gives 100 < 101 and stays if it also overlaps
      // vertically.
      return !(std::max(f.x, area.x) < std::min(f.x + f.width, area.x + area.width) &&
               std::max(f.y, area.y) < std::min(f.y + f.height, area.y + area.height));
    });
  }
  return sources;
}

std::pair<library::CaptureContext, std::vector<std::string>> read_screenshot(const ScreenshotReading& reading) {
  std::vector<records::CaptureSource> sources;
  if (reading.area) {
    auto enriched = reading.screen_reading->enrich_capture_sources_after_preview(reading.sources, *reading.area);
    // window_capture_sources does not filter by window, so a window capture's snapshot must
    // already be cut down with picked_window.
    sources = reading.action == platform::HotkeyAction::CaptureWindow
                  ? window_capture_sources(std::move(enriched.sources), *reading.area)
                  : records::select_sources(std::move(enriched.sources), *reading.area);
  }
  std::string text;
  // A failed recognition does not end the reading: the sources and the labels are still returned.
  if (auto recognised = reading.image_analysis->recognize_text(*reading.png))
    text = std::move(*recognised);
  else
    std::fprintf(stderr, "Capture OCR unavailable: %s\n", recognised.error().display().c_str());
  auto tags = image_labels::capture_tags(*reading.image_analysis, *reading.png);
  return {records::library_context(reading.mode, reading.captured_at, sources, std::move(text), reading.area),
          std::move(tags)};
}

std::pair<library::CaptureContext, std::vector<std::string>> read_text_capture(platform::ScreenReading& screen_reading,
                                                                               const records::SourceContext& sources,
                                                                               std::optional<core::geometry::Rect> area,
                                                                               const library::CaptureContext& context) {
  std::vector<records::CaptureSource> chosen;
  if (area) {
    auto enriched = screen_reading.enrich_capture_sources_after_preview(sources, *area);
    chosen = records::select_sources(std::move(enriched.sources), *area);
  }
  return {records::library_context(context.capture_mode, context.captured_at, chosen, context.ocr_text, area), {}};
}

}  // namespace quorbit::desktop::capture
