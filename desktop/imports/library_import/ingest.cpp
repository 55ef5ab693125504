// The import phase of an image import job and the job body; see job.h.
#include <map>

#include "core/ids/ids.h"
#include "core/regex/text.h"
#include "desktop/imports/decode_image.h"
#include "desktop/imports/library_import/job.h"
#include "desktop/imports/library_import/recorder.h"

namespace quorbit::desktop::imports::library_import {

namespace {

constexpr std::size_t max_title_chars = 160;

// `result` is an index and not a pointer because later records grow the report's vector, which may
// move its elements.
struct PendingFiling {
  std::string item_id;
  std::string folder_id;
  std::size_t result;  // index of its FileResult in the report
};

// The file's stem, cut to 160 characters and trimmed; "Imported image" when empty.
std::string title_of(const fs::path& file) {
  std::string stem = path_text(file.stem());
  std::size_t i = 0;
  // `n` counts code points while `i` counts bytes, so the cut never splits a character: a stem of
  // 200 two-byte characters stops at n = 160 with i = 320. Trimming comes after the cut, so the
  // title can end up shorter, or empty.
  for (std::size_t n = 0; i < stem.size() && n < max_title_chars; ++n) core::text::next_code_point(stem, i);
  std::string title(core::text::trim(std::string_view(stem).substr(0, i)));
  return title.empty() ? "Imported image" : title;
}

library::NewItem new_item(const fs::path& file, const DecodedImage& image) {
  library::NewItem item;
  // The id is chosen before the store is called, so import_sources can look the item up even when
  // ingest answers with an error.
  item.id = core::new_uuid();
  item.title = title_of(file);
  item.context.capture_mode = "imported";
  item.context.captured_at = library_service::now();
  item.payload = library::NewImage{image.width, image.height};
  return item;
}

// Files every pending item into its folder, one library call per folder (ascending by
// id); a failed move turns its results into failures. The first failure's sentence.
std::optional<std::string> flush_filing(const JobContext& job, std::vector<PendingFiling>& pending) {
  std::map<std::string, std::vector<PendingFiling>> groups;
  // The exchange empties the caller's list at once, so no filing is moved twice and the same
  // vector can collect the next batch. Sixteen filings spread over two folders become two
  // move_items calls.
  for (auto& filing : std::exchange(pending, {})) groups[filing.folder_id].push_back(std::move(filing));
  std::optional<std::string> first;
  for (const auto& [folder_id, filings] : groups) {
    std::vector<std::string> ids;
    for (const auto& filing : filings) ids.push_back(filing.item_id);
    auto moved = library_step(job.app, job.lease, [&, folder = folder_id](library::Library& library) {
      return library.move_items(ids, folder);
    });
    if (moved) continue;
    // One failed call fails every image of its folder, while the remaining folders are still
    // tried.
    for (const auto& filing : filings)
      job.report.fail_filed(filing.result,
                            "Image saved to the original library, but could not be filed. Find it in "
                            "All items. " +
                                moved.error());
    if (!first) first = moved.error();
  }
  return first;
}

}  // namespace

void JobContext::progress(std::string_view phase, const std::optional<fs::path>& current, std::uint64_t total) const {
  core::json::Value v = core::json::Value::object();
  v["job_id"] = request.job_id;
  v["phase"] = std::string(phase);
  v["current_path"] = current ? core::json::Value(path_text(*current)) : core::json::Value(nullptr);
  // Counts results of every status. A call made before record() names the file in hand without
  // counting it; the call after record() includes it.
  v["completed"] = report.items.size();
  v["total"] = total;
  v["imported"] = report.imported;
  v["skipped"] = report.skipped;
  v["failed"] = report.failed;
  events.emit("library-import-progress", v);
}

std::expected<void, std::string> import_sources(const JobContext& job, const std::vector<Source>& sources,
                                                std::uint64_t total) {
  auto destination = resolve_destination(job);
  if (!destination) return std::unexpected(destination.error());
  job.report.destination_folder_id = *destination ? std::optional((*destination)->id) : std::nullopt;
  ImportRecorder recorder("Images");
  std::vector<PendingFiling> pending;
  std::optional<std::string> stop;

  // The files of one source; a sentence stops the job.
  auto import_files = [&](const Source& source, const FolderPlan& plan) -> std::optional<std::string> {
    for (const auto& file : source.files) {
      // Cancelling returns no sentence, just like running out of files. The source loop checks the
      // flag again, and the flushes after it still cover what was stored.
      if (job.cancelled()) return std::nullopt;
      // An empty library step: if the library cannot be used, the job stops here and does not go
      // on to decode this file.
      auto usable = library_service::with_import_library(
          job.app, job.lease, [](library::Library&) -> std::expected<void, std::string> { return {}; });
      if (!usable) return usable.error();
      job.progress("importing", file, total);
      auto decoded = decode_image(file);
      if (!decoded) {
        job.report.record(path_text(file), FileStatus::failed, std::nullopt, decoded.error().message);
        job.progress("importing", file, total);
        continue;
      }
      // A cancel that arrived during the decode leaves this file without a result and stores
      // nothing.
      if (job.cancelled()) return std::nullopt;
      auto target = filing_target(source, plan, file);
      auto item = new_item(file, *decoded);
      auto stored = library_step(job.app, job.lease,
                                 [&](library::Library& library) { return library.ingest(item, decoded->png); });
      if (!stored) {
        // The store may have kept the item although it answered with an error: it is
        // then recorded like any other, so undoing the import covers it too.
        auto exists = library_service::with_import_library(
            job.app, job.lease, [&](library::Library& library) -> std::expected<bool, std::string> {
              return library.get(item.id).has_value();
            });
        bool kept = exists && *exists;
        job.report.record(path_text(file), FileStatus::failed, kept ? std::optional(item.id) : std::nullopt,
                          stored.error());
        if (kept) recorder.add(item.id);
        continue;
      }
      auto index = job.report.record(path_text(file), FileStatus::imported, item.id,
                                     decoded->frames_dropped ? std::optional(std::string(kStillImage)) : std::nullopt);
      // Set before the move has taken place; fail_filed clears it again if the move fails.
      job.report.items[index].folder_id = target;
      recorder.add(item.id);
      if (target) pending.push_back({item.id, *target, index});
      // Only images with a target count towards the batch. The undo record is flushed ahead of the
      // moves, because a failed move returns from here and ends the job.
      if (pending.size() >= filing_batch) {
        recorder.flush(job.app, job.lease);
        if (auto failed = flush_filing(job, pending)) return failed;
        job.events.emit("library-changed", nullptr);
      }
      if (!job.cancelled()) enrich_image(job.app, job.lease, item.id, item.context, decoded->png);
      job.progress("importing", file, total);
    }
    return std::nullopt;
  };

  for (const auto& source : sources) {
    if (job.cancelled()) break;
    if (source.files.empty()) continue;
    auto plan = prepare_folders(job, source, *destination);
    if (!plan) {
      stop = plan.error();
      break;
    }
    if (plan->flattened) job.report.flattened_directories.push_back(path_text(source.root));
    // With one folder selected and no destination chosen, the report names that folder's base.
    // With several sources there is no single folder to name.
    if (sources.size() == 1 && source.is_dir && !*destination) job.report.destination_folder_id = plan->base;
    if ((stop = import_files(source, *plan))) break;
  }
  // Reached after a stop or a cancel as well, so images already stored are still recorded for undo
  // and filed. When both sentences exist, the one in `stop` wins.
  recorder.flush(job.app, job.lease);
  auto filed = flush_filing(job, pending);
  job.progress("importing", std::nullopt, total);
  if (stop) return std::unexpected(*stop);
  if (filed) return std::unexpected(*filed);
  return {};
}

std::expected<void, std::string> run(const JobContext& job) {
  auto sources = scan(job);
  if (!sources) return std::unexpected(sources.error());
  if (job.cancelled()) return {};
  // The scan may already have recorded results, and progress counts those as completed, so they
  // belong in the total: 3 recorded results and sources of 5 and 4 files give 12. A total still at
  // 3 means there is nothing to import, and the job ends before a destination is resolved.
  std::uint64_t total = job.report.items.size();
  for (const auto& source : *sources) total += source.files.size();
  if (total == job.report.items.size()) return {};
  return import_sources(job, *sources, total);
}

}  // namespace quorbit::desktop::imports::library_import
