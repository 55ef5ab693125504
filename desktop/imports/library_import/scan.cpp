// The scan of an image import's selection; see job.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/process/process.h"
#include "desktop/imports/decode_image.h"
#include "desktop/imports/library_import/job.h"

namespace quorbit::desktop::imports::library_import {

namespace {

std::string system_error(int error) { return std::strerror(error); }

std::size_t component_count(const fs::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// The entries of a folder, read whole. The folder is opened without following a link
// and checked to be a folder once open, so a folder swapped for a link after it was
// examined is refused rather than read. A failure of one entry is noted and the rest
// are still read.
struct Listing {
  std::vector<std::string> names;
  std::vector<int> entry_errors;  // errors of entries that could not be read
};
std::expected<Listing, int> list_folder(const fs::path& folder, const JobContext& job, std::size_t visited,
                                        std::size_t waiting, bool& over_limit) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    int error = errno ? errno : ENOTDIR;
    ::close(fd);
    return std::unexpected(error);
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  Listing listing;
  for (;;) {
    if (job.cancelled()) break;
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) listing.entry_errors.push_back(errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (visited + waiting + listing.names.size() >= max_entries) {
      over_limit = true;
      break;
    }
    listing.names.emplace_back(name);
  }
  ::closedir(dir);
  return listing;
}

// A candidate root: the resolved path and whether it is a folder.
struct Candidate {
  fs::path path;
  bool is_dir = false;
};

// Classifies the requested paths; the candidate roots in request order.
std::vector<Candidate> classify(const JobContext& job) {
  std::vector<Candidate> candidates;
  for (const auto& requested : job.request.paths) {
    struct stat st {};
    if (::lstat(requested.c_str(), &st) != 0) {
      job.report.record(core::process::replace_invalid_utf8(requested), FileStatus::failed, std::nullopt,
                        system_error(errno));
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      job.report.record(core::process::replace_invalid_utf8(requested), FileStatus::skipped, std::nullopt,
                        std::string(kSymbolicLink));
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      job.report.record(core::process::replace_invalid_utf8(requested), FileStatus::skipped, std::nullopt,
                        "Only ordinary files and folders can be imported.");
      continue;
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(requested, ec);
    if (ec) {
      job.report.record(core::process::replace_invalid_utf8(requested), FileStatus::failed, std::nullopt, ec.message());
      continue;
    }
    candidates.push_back({std::move(resolved), S_ISDIR(st.st_mode)});
  }
  return candidates;
}

// Parents before descendants; a root equal to or inside a kept folder root goes.
std::vector<Candidate> keep_outermost(std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    auto ca = component_count(a.path);
    auto cb = component_count(b.path);
    if (ca != cb) return ca < cb;
    return a.path.compare(b.path) < 0;
  });
  std::vector<Candidate> kept;
  for (auto& candidate : candidates) {
    bool covered = std::any_of(kept.begin(), kept.end(), [&](const Candidate& root) {
      return root.path.compare(candidate.path) == 0 || (root.is_dir && is_within(candidate.path, root.path));
    });
    if (!covered) kept.push_back(std::move(candidate));
  }
  return kept;
}

enum class Walk { done, cancelled, over_limit };

// Walks one root depth first into its source.
Walk walk(const JobContext& job, const fs::path& library_root, Source& source, std::size_t& visited) {
  struct Pending {
    fs::path path;
    std::size_t level;
  };
  std::vector<Pending> stack{{source.root, 0}};
  while (!stack.empty()) {
    if (job.cancelled()) return Walk::cancelled;
    auto [path, level] = std::move(stack.back());
    stack.pop_back();
    if (++visited > max_entries) return Walk::over_limit;
    if (visited % 100 == 0) job.progress("scanning", path, 0);
    if (is_within(path, library_root)) continue;
    std::string text = path_text(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      job.report.record(text, FileStatus::failed, std::nullopt, system_error(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (level > max_depth) {
        job.report.record(text, FileStatus::skipped, std::nullopt,
                          "This folder exceeds the supported scan depth of 64.");
        continue;
      }
      source.depth = std::max(source.depth, level);
      if (level >= 1) source.directories.push_back(path);
      bool over_limit = false;
      auto listing = list_folder(path, job, visited, stack.size(), over_limit);
      if (!listing) {
        job.report.record(text, FileStatus::failed, std::nullopt, system_error(listing.error()));
        continue;
      }
      for (int error : listing->entry_errors)
        job.report.record(text, FileStatus::failed, std::nullopt, system_error(error));
      if (over_limit) return Walk::over_limit;
      // Names ascending, pushed so that the smallest is taken next.
      std::sort(listing->names.begin(), listing->names.end());
      for (auto name = listing->names.rbegin(); name != listing->names.rend(); ++name)
        stack.push_back({path / *name, level + 1});
    } else if (S_ISREG(st.st_mode)) {
      if (is_image_name(path))
        source.files.push_back(path);
      else
        job.report.record(text, FileStatus::skipped, std::nullopt, std::string(kUnsupportedName));
    } else if (S_ISLNK(st.st_mode)) {
      job.report.record(text, FileStatus::skipped, std::nullopt, std::string(kSymbolicLink));
    } else {
      job.report.record(text, FileStatus::skipped, std::nullopt, "Only ordinary files can be imported.");
    }
  }
  return Walk::done;
}

}  // namespace

std::string path_text(const fs::path& path) { return core::process::replace_invalid_utf8(path.native()); }

std::string file_name(const fs::path& path) {
  auto name = path.filename();
  if (name.empty()) name = path.parent_path().filename();  // a trailing separator
  if (name.empty()) return "Imported images";
  return path_text(name);
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // "a/b/" ends in an empty element
    if (i == inner.end() || o->native() != i->native()) return false;
  }
  return true;
}

bool is_image_name(const fs::path& path) {
  return has_extension(path, {"png", "jpg", "jpeg", "webp", "tif", "tiff", "gif", "bmp"});
}

std::expected<std::vector<Source>, std::string> scan(const JobContext& job) {
  job.progress("scanning", std::nullopt, 0);
  auto roots = keep_outermost(classify(job));
  std::vector<Source> sources;
  std::size_t visited = 0;
  std::error_code ec;
  fs::path library_root = fs::weakly_canonical(job.lease.path, ec);
  if (ec) library_root = job.lease.path;
  for (auto& root : roots) {
    if (job.cancelled()) break;
    if (is_within(root.path, library_root)) {
      job.report.record(path_text(root.path), FileStatus::skipped, std::nullopt,
                        "Files managed by this library are not imported again.");
      continue;
    }
    Source source;
    source.root = root.path;
    source.is_dir = root.is_dir;
    auto walked = walk(job, library_root, source, visited);
    if (walked == Walk::over_limit) return std::unexpected(std::string(kTooManyEntries));
    sources.push_back(std::move(source));
    if (walked == Walk::cancelled) break;
  }
  return sources;
}

}  // namespace quorbit::desktop::imports::library_import
