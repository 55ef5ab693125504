// Where a capture came from: the context every capture feature hands to the library
// (records/capture_context.h), the capture metadata caches that planning reads later, and
// the screenshot reading that enriches a stored screenshot in the background.
//
// The metadata caches (fields of CaptureState):
//   metadata_by_capture  capture id → metadata; an entry goes when neither an editor nor
//                        a card shows the capture any more (release_metadata_if_unused)
//   metadata_by_image    (SHA-256 of the PNG, metadata), the 20 newest; an entry goes only
//                        by eviction. Added after hashing on the blocking pool, so a look
//                        made right after a capture can miss it.
//
// Threading: any thread. Each cache's mutex is held for one operation only, and
// release_metadata_if_unused never holds two locks at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/capture/state.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/records/capture_context.h"
#include "library/types.h"

namespace quorbit::desktop::capture {

// The context and the metadata records (records/capture_context.h) under the capture's
// names.

// Returns at once; the image is hashed and remembered on the blocking pool.
void remember_image_metadata(const window_shell::AppHandle& app, std::shared_ptr<const std::string> png,
                             records::CaptureMetadata metadata);
// Pushes (key, metadata), dropping the oldest beyond 20.
void remember_image_key(CaptureState& state, std::string key, records::CaptureMetadata metadata);
// The oldest entry with the key (byte for byte), a copy.
std::optional<records::CaptureMetadata> metadata_for_image(const window_shell::AppHandle& app, const std::string& key);
std::optional<records::CaptureMetadata> metadata_for_capture(const window_shell::AppHandle& app, const std::string& id);
// Removes the capture's entry unless an editor (open or parked) or a card still shows it.
void release_metadata_if_unused(const window_shell::AppHandle& app, const std::string& id);

// What a screenshot reading starts from.
struct ScreenshotReading {
  std::shared_ptr<platform::ScreenReading> screen_reading;
  std::shared_ptr<platform::ImageAnalysis> image_analysis;
  std::shared_ptr<const std::string> png;
  platform::HotkeyAction action = platform::HotkeyAction::CaptureRegion;
  std::optional<core::geometry::Rect> area;
  std::string mode;
  std::string captured_at;
  records::SourceContext sources;  // the snapshot taken with the capture
};
// (context, tags): sources enriched and chosen again (for a window capture the picked
// window alone; none without an area), the recognised text ("Capture OCR unavailable:
// {}" on standard error and an empty text when it fails) and the image labels. Blocks:
// run it on the blocking pool.
std::pair<library::CaptureContext, std::vector<std::string>> read_screenshot(const ScreenshotReading& reading);
// The snapshot of a window capture's frame cut to the picked window: the other windows
// over the frame are not in its picture.
records::SourceContext picked_window(records::SourceContext snapshot, std::uint32_t window);
// The sources of a window capture: the picked window, wholly in the picture (a visible
// fraction of 1), with its elements that lie over the captured area.
std::vector<records::CaptureSource> window_capture_sources(std::vector<records::CaptureSource> sources,
                                                           const core::geometry::Rect& area);
// A text capture's reading: its context with the sources under the area enriched and
// chosen again (none without an area); its text is the one recognised at capture, and it
// gets no labels. Blocks: run it on the blocking pool.
std::pair<library::CaptureContext, std::vector<std::string>> read_text_capture(platform::ScreenReading& screen_reading,
                                                                               const records::SourceContext& sources,
                                                                               std::optional<core::geometry::Rect> area,
                                                                               const library::CaptureContext& context);

}  // namespace quorbit::desktop::capture
