// The import recording and the enrichment of imported pictures; see recorder.h.
#include "desktop/imports/library_import/recorder.h"

#include <cstdio>

#include "core/ids/ids.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::imports {

ImportRecorder::ImportRecorder(std::string source)
    : id_(core::new_uuid()), started_at(library_service::now()), source_(std::move(source)) {}

void ImportRecorder::flush(const window_shell::AppHandle& app, const library_service::ImportLibraryLease& lease) {
  if (item_ids_.empty()) return;
  auto ids = std::exchange(item_ids_, {});
  auto recorded = library_step(
      app, lease, [&](library::Library& library) { return library.record_import(id_, source_, started_at, ids); });
  if (!recorded) std::fprintf(stderr, "Could not note what the import added: %s\n", recorded.error().c_str());
}

void enrich_image(const window_shell::AppHandle& app, const library_service::ImportLibraryLease& lease,
                  const std::string& item_id, const library::CaptureContext& context, std::string_view png) {
  auto shell = app.try_state<platform::Shell>();
  if (!shell || !shell->platform) return;
  // The library service's reading, run here in the job's loop rather than in the
  // background: the import stores what it read into the library it is bound to.
  auto [read, tags] =
      library_service::read_image(*shell->image_analysis, png, context, true, "Imported image OCR unavailable");
  auto enriched =
      library_step(app, lease, [&](library::Library& library) { return library.enrich(item_id, context, read, tags); });
  if (!enriched) std::fprintf(stderr, "Could not enrich imported image: %s\n", enriched.error().c_str());
}

}  // namespace quorbit::desktop::imports
