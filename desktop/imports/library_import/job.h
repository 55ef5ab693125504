// The body of one image import job, in its two phases.
//
// Scan (scan.cpp): the requested paths are classified without following a final
// symbolic link, ordered (fewer components first, then component by component) and
// de-duplicated (a root inside a kept folder root is dropped), and each kept root is
// walked depth first with an explicit stack, folders in pre-order with names ascending.
// Limits: 50,000 visited entries for the whole job, 64 folder levels below a root.
// Links are never followed: folders are opened with O_NOFOLLOW and checked with fstat,
// so a path swapped for a link between the check and the open is refused, not read.
//
// Import phase (ingest.cpp): the destination is resolved, each source gets a folder
// plan (plan.cpp: mirrored subfolders when the library's two folder levels allow, else
// flattened into its base folder), each file is decoded, stored as a new item, recorded
// for undo and filed in batches of 16, then given recognised text and labels.
//
// Threading: everything runs on the job's blocking worker; each library step takes the
// library service's slot for that step only (with_import_library).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/events/events.h"
#include "desktop/imports/library_import/library_import.h"
#include "desktop/library_service/state.h"
#include "library/query_types.h"

namespace quorbit::desktop::imports::library_import {

namespace fs = std::filesystem;

inline constexpr std::size_t max_entries = 50'000;
inline constexpr std::size_t max_depth = 64;
inline constexpr std::size_t filing_batch = 16;

inline constexpr std::string_view kTooManyEntries =
    "This selection contains more than 50,000 entries. Import smaller folders separately.";
inline constexpr std::string_view kUnsupportedName = "Supported images: PNG, JPEG, WebP, TIFF, GIF and BMP.";
inline constexpr std::string_view kSymbolicLink = "Symbolic links are not imported.";
inline constexpr std::string_view kStillImage =
    "Imported as a still image; animation and additional pages are not retained.";
inline constexpr std::string_view kImportCancelled = "Import cancelled.";

// One selected root that survived de-duplication, with the work it holds.
struct Source {
  fs::path root;                      // canonical absolute path
  std::vector<fs::path> files;        // image files, in import order
  std::vector<fs::path> directories;  // folders below the root the walk entered, in visiting order
  std::size_t depth = 0;              // deepest folder level accepted below the root
  bool is_dir = false;
};

// Where the images of one source go.
struct FolderPlan {
  std::optional<std::string> base;                       // base folder id; none: not filed
  std::map<fs::path, std::string> folders_by_directory;  // mirrored subfolders
  bool flattened = false;
};

// What a job reports through: progress events and the job's identity.
struct JobContext {
  const window_shell::AppHandle& app;                // for with_import_library and the platform
  core::EventSink& events;                           // "library-import-progress", "library-changed"
  const library_service::ImportLibraryLease& lease;  // the library the job is bound to
  const ImportRequest& request;
  const CancelFlag& cancel;
  ImportReport& report;

  bool cancelled() const { return cancel->load(std::memory_order_acquire); }
  void progress(std::string_view phase, const std::optional<fs::path>& current, std::uint64_t total) const;
};

// The job body: scan, then import. Nothing, or the sentence that stopped it (a stop by
// the cancel flag carries none).
std::expected<void, std::string> run(const JobContext& job);

// The scan: the sources in root order, or the 50,000 sentence. Cancelled scans return
// what they have; the caller checks the flag.
std::expected<std::vector<Source>, std::string> scan(const JobContext& job);

// The import phase over the scanned sources.
std::expected<void, std::string> import_sources(const JobContext& job, const std::vector<Source>& sources,
                                                std::uint64_t total);

// The path's last component as text, or "Imported images" without one.
std::string file_name(const fs::path& path);
// Lossy UTF-8 text of a path.
std::string path_text(const fs::path& path);
// Whether `inner` equals `outer` or lies inside it, component by component.
bool is_within(const fs::path& inner, const fs::path& outer);
// Whether the file name's extension names an image format the import takes.
bool is_image_name(const fs::path& path);

// ---- folder plan (plan.cpp) --------------------------------------------------------------
std::expected<std::optional<library::Folder>, std::string> resolve_destination(const JobContext& job);
std::expected<FolderPlan, std::string> prepare_folders(const JobContext& job, const Source& source,
                                                       const std::optional<library::Folder>& destination);
// The folder an image of the source is filed into, or none.
std::optional<std::string> filing_target(const Source& source, const FolderPlan& plan, const fs::path& file);

}  // namespace quorbit::desktop::imports::library_import
