// What the image import and the Ostrand library import share: the recording of an
// import for the library's undo, the enrichment of an imported picture, and library
// steps that take the job's bound library.
//
// ImportRecorder collects the ids an import added and hands them to the library's
// import registry batch by batch (Library::record_import), all under one import id, so
// `library_last_import` and `library_undo_import` cover everything the import stored.
//
// Threading: used on one import's blocking thread; each library step holds the library
// service's slot for that step only.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/library_service/state.h"
#include "library/library.h"

namespace quorbit::desktop::imports {

// A library result as the import's sentence.
template <class T>
std::expected<T, std::string> sentence(library::Result<T> result) {
  if (!result) return std::unexpected(result.error().message);
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// One library step on the bound library; a step the library answers with its
// index-recovery error (the change was saved, the search index was not) runs once more
// and that second answer counts.
template <class Operation>
auto library_step(const window_shell::AppHandle& app, const library_service::ImportLibraryLease& lease,
                  Operation operation) {
  return library_service::with_import_library(app, lease, [&](library::Library& library) {
    auto first = operation(library);
    if (!first && first.error().kind == library::ErrorKind::index_recovery) first = operation(library);
    return sentence(std::move(first));
  });
}

class ImportRecorder {
 public:
  explicit ImportRecorder(std::string source);  // a new import id, started now

  void add(std::string item_id) { item_ids_.push_back(std::move(item_id)); }
  // Hands the waiting ids to the library's import registry; a failure is one stderr
  // line "Could not note what the import added: {}" and those ids are not retried.
  void flush(const window_shell::AppHandle& app, const library_service::ImportLibraryLease& lease);

  const std::string& id() const { return id_; }

 private:
  std::string id_;                     // the import's id in the registry
  std::string started_at;              // RFC 3339, UTC, milliseconds
  std::string source_;                 // "Images", "Ostrand"
  std::vector<std::string> item_ids_;  // added since the last flush
};

// Recognised text and label tags for an imported picture, stored as a new revision of
// the item. Without a platform (no managed Shell) nothing is done. Failures are printed
// ("Imported image OCR unavailable: {}", "Could not enrich imported image: {}").
void enrich_image(const window_shell::AppHandle& app, const library_service::ImportLibraryLease& lease,
                  const std::string& item_id, const library::CaptureContext& context, std::string_view png);

}  // namespace quorbit::desktop::imports
