// Recognised text and image labels for library items, computed in the background after
// a capture was saved, so that the library can search the text in pictures.
//
//   enrichment  800 ms after a capture's save was started, its analysis runs on the
//               blocking pool (outside the slot, at most two at a time), and its result
//               is merged into the capture wherever it now is: its pending save, its
//               item in the active library, or its item in the library it was saved in.
//               Labels are stored as model labels of the item (also for a capture whose
//               save was still pending: they are applied right after its ingest).
//   backfill    once per library, 20 s after launch, every image item without
//               recognised text is read (400 ms apart), recognised and completed; one
//               "library-changed" per 5 items filled and one at the end; the marker
//               "text-backfill-1" (cache/text-backfill-1.done) is written after the
//               whole list. A switch of the active library, or a system without text
//               recognition, ends it quietly without the marker; the next launch starts
//               over from a new list.
//
// Failures are single stderr lines ("Could not enrich capture metadata: {}", "Reading
// older captures' text stopped: {}", "Could not read an older capture's text: {}").
// Every wait goes through the clock (tests manage an EnrichmentClock); every enrichment
// and every fill step counts in the library's busy count while it lasts.
//
// Threading: the background routines return at once; their work runs on the blocking
// pool and reaches the store only through with_slot.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/time/time.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/image_analysis.h"

namespace quorbit::desktop::library_service {

inline constexpr std::chrono::milliseconds enrichment_delay{800};
inline constexpr std::chrono::seconds backfill_delay{20};
inline constexpr std::chrono::milliseconds backfill_item_delay{400};
inline constexpr std::string_view backfill_marker = "text-backfill-1";

// The clock background waits use; managed by tests, the system clock otherwise.
struct EnrichmentClock {
  std::shared_ptr<core::Clock> clock;
};

// What an analysis yields: the context to store from now on and the image labels.
using Enrichment = std::pair<library::CaptureContext, std::vector<std::string>>;
using Analysis = std::function<Enrichment()>;

// With the slot locked: merges an analysis into the capture wherever it now is. With the
// hash of the picture the analysis read, an item that shows another picture by now (the
// editor saved a new one) is left as it is: what was read belongs to the old picture.
std::expected<void, std::string> enrich_referenced_capture(LibrarySlot& slot, const std::string& capture_id,
                                                           const library::CaptureContext& saved,
                                                           const library::CaptureContext& analysed,
                                                           const std::vector<std::string>& labels,
                                                           const std::optional<std::string>& picture_hash = {});

// picture: the PNG the analysis reads, when it reads one.
void enrich_capture_in_background(const window_shell::AppHandle& app, const std::string& capture_id,
                                  const library::CaptureContext& saved, Analysis analysis,
                                  std::shared_ptr<const std::string> picture = nullptr);
// The analysis of a picture read into the library: its text, and its labels when asked.
// Text recognition that fails is one stderr line "{ocr_failure}: {error}".
Enrichment read_image(platform::ImageAnalysis& platform, std::string_view png, library::CaptureContext context,
                      bool labels, std::string_view ocr_failure = "Capture OCR unavailable");
void read_image_in_background(const window_shell::AppHandle& app, const std::string& capture_id,
                              std::shared_ptr<const std::string> png, const library::CaptureContext& context,
                              bool labels);

// What one backfill run did.
struct BackfillReport {
  std::vector<std::uint64_t> events_after;  // the fill counts after which "library-changed" went out
  bool marked = false;                      // the marker was written
};
// The backfill, run to its end on the calling thread (tests call it directly).
BackfillReport backfill_text(const window_shell::AppHandle& app, std::stop_token stop = {});
void backfill_text_after_launch(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::library_service
