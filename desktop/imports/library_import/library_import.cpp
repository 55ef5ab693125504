// The image import's records, registry and commands; see library_import.h.
#include "desktop/imports/library_import/library_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/imports/library_import/job.h"
#include "desktop/imports/screenshots/screenshots.h"

namespace quorbit::desktop::imports::library_import {

namespace json = core::json;

namespace {

// Words and enum values are matched by position, so the order here has to follow the enum
// declarations. Destination::Kind::created is spelled "new" in JSON.
constexpr std::array<std::string_view, 3> kind_words = {"unfiled", "existing", "new"};
constexpr std::array<std::string_view, 3> status_words = {"imported", "skipped", "failed"};
constexpr std::array<std::string_view, 2> picker_words = {"files", "folder"};

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

json::Result<void> decode(const json::Value& v, Destination& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum Destination"));
  auto kind = v.find("kind");
  // The tag is settled first: a missing or unknown kind is reported before any other key is looked
  // at.
  if (kind == v.end()) return std::unexpected(json::missing_field("kind"));
  Destination::Kind k{};
  if (auto r = json::decode_enum(*kind, k, kind_words); !r) return r;
  Destination d;
  d.kind = k;
  // Each variant takes its own keys and "kind"; the tag has been read already.
  json::Value rest = v;
  // The variant readers below do not call ignore_unknown(), unlike the ImportRequest reader, so a
  // tag left in place would count as a key they do not know.
  rest.erase("kind");
  switch (k) {
    case Destination::Kind::unfiled:
      if (auto r = json::Fields("struct variant Destination::Unfiled").read(rest); !r) return r;
      break;
    case Destination::Kind::existing:
      if (auto r = json::Fields("struct variant Destination::Existing").required("folder_id", d.folder_id).read(rest);
          !r)
        return r;
      break;
    case Destination::Kind::created:
      if (auto r = json::Fields("struct variant Destination::New")
                       .required("name", d.name)
                       .optional("parent_id", d.parent_id)
                       .read(rest);
          !r)
        return r;
      break;
  }
  // Assigned only once everything has been read, so a failed decode leaves the caller's value as
  // it was.
  out = std::move(d);
  return {};
}

// Takes an object, whose unknown keys are ignored, or an array of exactly three elements in the
// order job_id, paths, destination, such as [id, ["/a.png"], {"kind": "unfiled"}].
json::Result<void> decode(const json::Value& v, ImportRequest& out) {
  ImportRequest request;
  if (v.is_array()) {
    if (v.size() != 3) return std::unexpected(json::invalid_value(v, "struct ImportRequest with 3 elements"));
    if (auto r = json::decode(v[0], request.job_id); !r) return r;
    if (auto r = json::decode(v[1], request.paths); !r) return r;
    if (auto r = decode(v[2], request.destination); !r) return r;
  } else {
    auto r = json::Fields("struct ImportRequest")
                 .required("job_id", request.job_id)
                 .required("paths", request.paths)
                 .required("destination", request.destination)
                 .ignore_unknown()
                 .read(v);
    if (!r) return r;
  }
  out = std::move(request);
  return {};
}

json::Result<void> decode(const json::Value& v, PickerKind& out) { return json::decode_enum(v, out, picker_words); }

// Appends the result and raises the matching counter together, so the three counters add up to
// items.size(). The returned index lets the importer set the folder later or hand the result to
// fail_filed.
std::size_t ImportReport::record(std::string path, FileStatus status, std::optional<std::string> item_id,
                                 std::optional<std::string> message) {
  items.push_back(FileResult{std::move(path), std::move(item_id), std::nullopt, status, std::move(message)});
  switch (status) {
    case FileStatus::imported:
      ++imported;
      break;
    case FileStatus::skipped:
      ++skipped;
      break;
    case FileStatus::failed:
      ++failed;
      break;
  }
  return items.size() - 1;
}

// Turns a stored image's result into a failure but keeps its item_id, so the report still points
// at the image. The counters shift only if the result was imported: 5 imported and 1 failed become
// 4 and 2, and a second call for the same index changes only the message. An index out of range
// throws.
void ImportReport::fail_filed(std::size_t index, std::string message) {
  auto& result = items.at(index);
  if (result.status == FileStatus::imported) {
    --imported;
    ++failed;
  }
  result.status = FileStatus::failed;
  result.folder_id.reset();
  result.message = std::move(message);
}

json::Value to_json(const FileResult& result) {
  json::Value v = json::Value::object();
  v["path"] = result.path;
  // Absent values are written as null, so the key is present in every result.
  v["item_id"] = optional_text(result.item_id);
  v["folder_id"] = optional_text(result.folder_id);
  v["status"] = std::string(json::enum_name(result.status, status_words));
  v["message"] = optional_text(result.message);
  return v;
}

json::Value to_json(const ImportReport& report) {
  json::Value v = json::Value::object();
  v["job_id"] = report.job_id;
  v["imported"] = report.imported;
  v["skipped"] = report.skipped;
  v["failed"] = report.failed;
  v["cancelled"] = report.cancelled;
  json::Value items = json::Value::array();
  for (const auto& item : report.items) items.push_back(to_json(item));
  v["items"] = std::move(items);
  v["flattened_directories"] = report.flattened_directories;
  v["destination_folder_id"] = optional_text(report.destination_folder_id);
  v["error"] = optional_text(report.error);
  return v;
}

// ---- registry ---------------------------------------------------------------------------

std::expected<CancelFlag, std::string> ImportState::start(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  // One job runs at a time; a second start is refused even under the same id.
  if (running_id_) return std::unexpected(std::string(kAlreadyRunning));
  auto early = std::find(early_cancels_.begin(), early_cancels_.end(), job_id);
  // A cancel can arrive before its job starts. The flag then begins as true, and the remembered id
  // is used up, so a later job with that id starts uncancelled.
  bool cancelled = early != early_cancels_.end();
  if (cancelled) early_cancels_.erase(early);
  running_id_ = job_id;
  running_flag_ = std::make_shared<std::atomic<bool>>(cancelled);
  return running_flag_;
}

void ImportState::cancel(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  // With no job running, the empty optional equals no id, and the cancel is remembered for a later
  // start.
  if (running_id_ == job_id) {
    running_flag_->store(true);
    return;
  }
  if (std::find(early_cancels_.begin(), early_cancels_.end(), job_id) != early_cancels_.end()) return;
  early_cancels_.push_back(job_id);
  // Ids whose job never starts, or has already finished, would otherwise pile up; past the limit
  // the oldest is forgotten.
  if (early_cancels_.size() > max_early_cancels) early_cancels_.pop_front();
}

void ImportState::finish(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  // Only the job that holds the slot can free it. The job's own copy of the flag stays valid after
  // the reset, since ownership is shared.
  if (running_id_ != job_id) return;
  running_id_.reset();
  running_flag_.reset();
}

bool ImportState::running() const {
  std::lock_guard lock(mutex_);
  return running_id_.has_value();
}

RunningImport::~RunningImport() {
  // The guard is moved from the command into the pool task and on into run_job. An empty id means
  // there is no job to finish.
  if (job_id_.empty()) return;
  if (auto state = app_.try_state<ImportState>()) state->finish(job_id_);
}

// ---- commands ---------------------------------------------------------------------------

namespace {

// The job body on the blocking worker: bind to the library, run, note screenshots.
std::expected<json::Value, std::string> run_job(const window_shell::AppHandle& app, core::EventSink& events,
                                                const ImportRequest& request, const CancelFlag& cancel,
                                                RunningImport guard, core::activity::ActivityLease activity) {
  auto lease = library_service::begin_import(app);
  // Returning here destroys the guard and the activity lease held as parameters, which frees the
  // job slot.
  if (!lease) return std::unexpected(lease.error());
  ImportReport report;
  report.job_id = request.job_id;
  JobContext job{app, events, *lease, request, cancel, report};
  // A sentence that comes back after a cancel is dropped; the report then says only that it was
  // cancelled. Otherwise it travels in the report beside the results gathered so far, and the
  // command itself still succeeds.
  if (auto ran = run(job); !ran && !job.cancelled()) report.error = ran.error();
  screenshots::record_imported(app, lease->path, report.items);
  report.cancelled = job.cancelled();
  events.emit("library-changed", nullptr);
  json::Value answer = to_json(report);
  // The guard goes last because it lets the next import start, and by then the library has already
  // been released.
  lease->busy.release();  // the library lease, then the activity lease, then the guard
  activity.release();
  { auto done = std::move(guard); }
  return answer;
}

}  // namespace

std::expected<json::Value, std::string> library_import_images(const window_shell::AppHandle& app,
                                                              const ImportRequest& request) {
  // A local copy serves as the event sink. It outlives the job because import_images_to waits for
  // the result.
  window_shell::AppHandle events = app;
  return import_images_to(app, events, request);
}

std::expected<json::Value, std::string> import_images_to(const window_shell::AppHandle& app, core::EventSink& events,
                                                         const ImportRequest& request) {
  auto activity = core::activity::begin_activity();
  if (!activity) return std::unexpected(activity.error());
  // The checks come before start(), so a refused request never takes the job slot.
  if (!core::canonical_uuid(request.job_id)) return std::unexpected(std::string(kInvalidIdentifier));
  if (request.paths.empty() || request.paths.size() > max_paths) return std::unexpected(std::string(kPathCount));
  for (const auto& path : request.paths)
    if (!std::filesystem::path(path).is_absolute()) return std::unexpected(std::string(kRelativePath));
  auto state = app.try_state<ImportState>();
  if (!state) return std::unexpected(std::string(kUnavailable));
  auto cancel = state->start(request.job_id);
  if (!cancel) return std::unexpected(cancel.error());
  // Created straight after start() succeeds, so each way out from here, exceptions included, frees
  // the slot.
  RunningImport guard(app, request.job_id);
  auto flag = *cancel;
  // `events` is captured by reference, which holds only because this function blocks on the future
  // below. The lambda is mutable so that the guard and the activity lease can be moved on into
  // run_job.
  auto future = core::blocking_pool().submit(
      [app, &events, request, flag, guard = std::move(guard), activity = std::move(*activity)]() mutable {
        return run_job(app, events, request, flag, std::move(guard), std::move(activity));
      });
  try {
    // get() rethrows whatever the job threw, and the handlers turn it into an error sentence.
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("The image import stopped: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("The image import stopped: unknown failure"));
  }
}

std::expected<void, std::string> library_cancel_import(const window_shell::AppHandle& app, const std::string& job_id) {
  if (!core::canonical_uuid(job_id)) return std::unexpected(std::string(kInvalidIdentifier));
  auto state = app.try_state<ImportState>();
  if (!state) return std::unexpected(std::string(kUnavailable));
  // Succeeds whether or not a job with this id is running.
  state->cancel(job_id);
  return {};
}

std::expected<std::vector<std::string>, std::string> library_pick_import_paths(const window_shell::AppHandle& app,
                                                                               const std::string& window,
                                                                               PickerKind kind) {
  window_shell::DialogOptions options;
  options.parent = window;
  options.title = "Import images into Library";
  // The captures by reference are valid because chosen.get() below waits for the task. A folder
  // dialog closed without a choice gives an empty list, not an error.
  auto chosen = core::blocking_pool().submit([&]() -> std::vector<std::string> {
    if (kind == PickerKind::folder) {
      auto folder = app.dialogs().choose_folder(options).get();
      if (!folder) return {};
      return {*folder};
    }
    // The filter goes by extension only; decode_image later judges each file by its content.
    options.filters = {{"Images", {"png", "jpg", "jpeg", "webp", "tif", "tiff", "gif", "bmp"}}};
    options.multiple = true;
    return app.dialogs().open(options).get();
  });
  try {
    return chosen.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quorbit::desktop::imports::library_import
