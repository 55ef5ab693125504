// The destination and folder plan of an image import; see job.h.
//
// The library keeps two folder levels. A selected folder's subfolders are mirrored as
// library folders only when the base folder's level plus the deepest subfolder level
// the scan reached stays below three; otherwise the whole source is flattened into its
// base folder and the report lists it.
#include <set>

#include "desktop/imports/library_import/job.h"
#include "desktop/imports/library_import/recorder.h"

namespace quorbit::desktop::imports::library_import {

namespace {

using library::Folder;

std::size_t level_of(const std::optional<Folder>& folder) {
  if (!folder) return 0;
  return folder->parent_id ? 2 : 1;
}

}  // namespace

std::expected<std::optional<Folder>, std::string> resolve_destination(const JobContext& job) {
  const auto& destination = job.request.destination;
  switch (destination.kind) {
    case Destination::Kind::unfiled:
      return std::optional<Folder>();
    case Destination::Kind::existing: {
      auto folders = library_step(job.app, job.lease, [](library::Library& library) { return library.folders(); });
      if (!folders) return std::unexpected(folders.error());
      for (auto& folder : *folders)
        if (folder.id == destination.folder_id) return std::optional<Folder>(std::move(folder));
      return std::unexpected(std::string("The destination folder no longer exists."));
    }
    case Destination::Kind::created: {
      auto created = library_step(job.app, job.lease, [&](library::Library& library) {
        return library.create_folder(destination.name, destination.parent_id);
      });
      if (!created) return std::unexpected(created.error());
      return std::optional<Folder>(std::move(*created));
    }
  }
  return std::optional<Folder>();
}

std::expected<FolderPlan, std::string> prepare_folders(const JobContext& job, const Source& source,
                                                       const std::optional<Folder>& destination) {
  if (job.cancelled()) return std::unexpected(std::string(kImportCancelled));
  FolderPlan plan;
  std::optional<Folder> base = destination;
  if (!base && source.is_dir) {
    auto created = library_step(job.app, job.lease, [&](library::Library& library) {
      return library.create_import_folders({file_name(source.root)}, std::nullopt);
    });
    if (!created) return std::unexpected(created.error());
    if (!created->empty()) base = created->back();
  }
  if (base) plan.base = base->id;
  if (!source.is_dir) return plan;
  if (level_of(base) + source.depth >= 3) {
    plan.flattened = true;
    return plan;
  }
  std::set<fs::path> holding;
  for (const auto& file : source.files) holding.insert(file.parent_path());
  std::vector<fs::path> kept;
  for (const auto& directory : source.directories) {
    if (job.cancelled()) return std::unexpected(std::string(kImportCancelled));
    if (holding.contains(directory)) kept.push_back(directory);
  }
  if (kept.empty()) return plan;
  std::vector<std::string> names;
  names.reserve(kept.size());
  for (const auto& directory : kept) names.push_back(file_name(directory));
  auto parent = base ? std::optional<std::string>(base->id) : std::nullopt;
  auto created = library_step(job.app, job.lease,
                              [&](library::Library& library) { return library.create_import_folders(names, parent); });
  if (!created) return std::unexpected(created.error());
  for (std::size_t i = 0; i < kept.size() && i < created->size(); ++i)
    plan.folders_by_directory.emplace(kept[i], (*created)[i].id);
  return plan;
}

std::optional<std::string> filing_target(const Source& source, const FolderPlan& plan, const fs::path& file) {
  if (!plan.flattened && source.is_dir) {
    auto mapped = plan.folders_by_directory.find(file.parent_path());
    if (mapped != plan.folders_by_directory.end()) return mapped->second;
  }
  return plan.base;
}

}  // namespace quorbit::desktop::imports::library_import
