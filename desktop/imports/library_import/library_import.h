// The image import: image files and folders from disk brought into the active capture
// library, one job at a time, followed by progress events and cancellable by the page.
//
// A job runs in two phases on a blocking worker (job.h): the scan turns the selected
// paths into ordered lists of image files, the import phase decodes, stores, files and
// enriches them and records the import so the library can undo it. Every selected path
// that is not imported gets an outcome with its sentence; the job goes on.
//
// Wire records (snake_case keys, in this order):
//
//   ImportRequest   job_id (UUID text), paths (1 to 1,000 absolute paths), destination;
//                   an object (other keys ignored) or an array of those three
//   Destination     {"kind":"unfiled"} | {"kind":"existing","folder_id"} |
//                   {"kind":"new","name","parent_id"?}; other keys refused
//   ImportProgress  job_id, phase ("scanning"|"importing"), current_path (null in the
//                   opening and closing events), completed, total, imported, skipped, failed
//   ImportReport    job_id, imported, skipped, failed, cancelled, items, flattened_directories,
//                   destination_folder_id, error
//   FileResult      path, item_id, folder_id, status ("imported"|"skipped"|"failed"), message
//
// Events: "library-import-progress" (ImportProgress) and "library-changed" (null), both
// to every window.
//
// Threading: ImportState is thread-safe; its mutex is held only to register, cancel or
// clear a job. The commands run on the task pool; the job body on the blocking pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::imports::library_import {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::size_t max_paths = 1000;
inline constexpr std::size_t max_early_cancels = 32;

inline constexpr std::string_view kInvalidIdentifier = "The import identifier is invalid.";
inline constexpr std::string_view kPathCount = "Choose between 1 and 1,000 files or folders.";
inline constexpr std::string_view kRelativePath = "Import paths must be absolute.";
inline constexpr std::string_view kUnavailable = "The import is unavailable.";
inline constexpr std::string_view kAlreadyRunning = "An image import is already running.";

struct Destination {
  enum class Kind { unfiled, existing, created };  // wire words "unfiled", "existing", "new"
  Kind kind = Kind::unfiled;
  std::string folder_id;                 // existing only
  std::string name;                      // new only: the folder to create
  std::optional<std::string> parent_id;  // new only: its parent; none: top level
};

struct ImportRequest {
  std::string job_id;              // chosen by the caller; must parse as a UUID
  std::vector<std::string> paths;  // absolute paths of files and folders, in the caller's order
  Destination destination;
};

core::json::Result<void> decode(const core::json::Value& v, Destination& out);
core::json::Result<void> decode(const core::json::Value& v, ImportRequest& out);

enum class FileStatus { imported, skipped, failed };

struct FileResult {
  std::string path;                      // the path the outcome concerns (lossy UTF-8)
  std::optional<std::string> item_id;    // the library item that holds the image
  std::optional<std::string> folder_id;  // the folder it was filed into
  FileStatus status = FileStatus::skipped;
  std::optional<std::string> message;  // why it was skipped or failed, or a note
};

struct ImportReport {
  std::string job_id;
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool cancelled = false;
  std::vector<FileResult> items;                     // in the order outcomes were recorded
  std::vector<std::string> flattened_directories;    // selected folders not mirrored
  std::optional<std::string> destination_folder_id;  // the folder the import filed into
  std::optional<std::string> error;                  // the sentence that stopped the job early

  // The only way results are added: appends one with no folder, counts it and returns
  // its index.
  std::size_t record(std::string path, FileStatus status, std::optional<std::string> item_id,
                     std::optional<std::string> message);
  // Turns an imported result into a failure (its filing failed), moving one count.
  void fail_filed(std::size_t index, std::string message);
};

core::json::Value to_json(const FileResult& result);
core::json::Value to_json(const ImportReport& report);

// The registry: the running job and the identifiers cancelled before their job started.
class ImportState {
 public:
  // Registers the job: its cancel flag (already set when it was cancelled early), or
  // kAlreadyRunning.
  std::expected<CancelFlag, std::string> start(const std::string& job_id);
  // Sets the running job's flag, or remembers the identifier for a later start.
  void cancel(const std::string& job_id);
  // Frees the running slot when it still holds this job.
  void finish(const std::string& job_id);
  bool running() const;

 private:
  mutable std::mutex mutex_;               // guards the three below
  std::optional<std::string> running_id_;  // the running job
  CancelFlag running_flag_;                // its cancel flag, shared with the job
  std::deque<std::string> early_cancels_;  // oldest first, at most max_early_cancels
};

// Frees the running slot when the job body ends, whichever way.
class RunningImport {
 public:
  RunningImport(window_shell::AppHandle app, std::string job_id) : app_(std::move(app)), job_id_(std::move(job_id)) {}
  RunningImport(RunningImport&& other) noexcept : app_(other.app_), job_id_(std::exchange(other.job_id_, {})) {}
  RunningImport(const RunningImport&) = delete;
  RunningImport& operator=(const RunningImport&) = delete;
  RunningImport& operator=(RunningImport&&) = delete;
  ~RunningImport();

 private:
  window_shell::AppHandle app_;
  std::string job_id_;  // empty once moved from
};

// ---- commands ---------------------------------------------------------------------------

// Runs one import job to its report. Holds an ActivityLease from start to end.
std::expected<core::json::Value, std::string> library_import_images(const window_shell::AppHandle& app,
                                                                    const ImportRequest& request);
// The same, with the job's events going to `events` (which must outlive the call).
std::expected<core::json::Value, std::string> import_images_to(const window_shell::AppHandle& app,
                                                               core::EventSink& events, const ImportRequest& request);
std::expected<void, std::string> library_cancel_import(const window_shell::AppHandle& app, const std::string& job_id);

// The picker of the library window: "files" (several image files) or "folder" (one).
enum class PickerKind { files, folder };
core::json::Result<void> decode(const core::json::Value& v, PickerKind& out);
std::expected<std::vector<std::string>, std::string> library_pick_import_paths(const window_shell::AppHandle& app,
                                                                               const std::string& window,
                                                                               PickerKind kind);

}  // namespace quorbit::desktop::imports::library_import
