// The screenshot folder, the search for screenshots and the import ledger; see
// screenshots.h.
#include "desktop/imports/screenshots/screenshots.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/files/io.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"
#include "desktop/imports/decode_image.h"
#include "desktop/library_service/state.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::imports::screenshots {

namespace json = core::json;
namespace paths = window_shell::paths;

namespace {

// A std::mutex cannot be locked twice by one thread, so read_ledger and write_ledger leave it
// alone; imported_in and remember take it once and hold it across those calls. A new caller that
// reads and then writes the ledger must do the same, or two jobs could overwrite each other's
// additions.
std::mutex ledger_lock;  // LEDGER_LOCK: every read and read-modify-write of the ledger

std::string text_of(const fs::path& path) { return core::process::replace_invalid_utf8(path.native()); }

// <Pictures>/Screenshots, where the desktops save screenshots.
std::optional<fs::path> screenshots_subfolder() {
  auto pictures = paths::pictures_dir();
  if (!pictures) return std::nullopt;
  return *pictures / "Screenshots";
}

// Compares byte by byte, folding only A–Z, so the result does not depend on the locale. The length
// check first keeps name[i] in range. "SCREENSHOT_1.png" matches, "my screenshot.png" does not,
// because only the start of the name counts.
bool named_like_a_screenshot(const fs::path& path) {
  std::string name = path.filename().native();
  constexpr std::string_view prefix = "screenshot";
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Works on the text of the paths: "." and ".." parts are folded away before the comparison,
// without resolving links here. With no folder in b the answer is false.
bool same_folder(const fs::path& a, const std::optional<fs::path>& b) {
  return b && library_service::same_path(a.lexically_normal(), b->lexically_normal());
}

// Resolving links gives one text for a file reached by several routes, which is what lets ledger
// entries be compared as plain strings. fs::canonical fails for a path that does not exist; the
// path then stands as given.
std::string canonical_text(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return text_of(ec ? path : canonical);
}

// Moves an unreadable ledger aside under a name no other file has.
void move_aside(const fs::path& ledger) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The first try has no counter and later ones end in -1 to -99, so several files set aside
  // within the same second still get names of their own.
  for (int n = 0; n < 100; ++n) {
    std::string name = n == 0 ? fmt::format("screenshot-imports.unreadable-{}.json", secs.count())
                              : fmt::format("screenshot-imports.unreadable-{}-{}.json", secs.count(), n);
    fs::path aside = ledger.parent_path() / name;
    // The rename itself refuses an existing target, so there is no gap between checking for a free
    // name and taking it.
    if (core::files::io::rename_noreplace(ledger.c_str(), aside.c_str()) == 0) {
      std::fprintf(stderr, "Could not read screenshot-imports.json; it was moved aside as %s\n", name.c_str());
      return;
    }
    // Only a taken name is worth another try. Any other error ends the loop with errno still set
    // for the message below.
    if (errno != EEXIST) break;
  }
  std::fprintf(stderr, "Could not move the unreadable screenshot-imports.json aside: %s\n", std::strerror(errno));
}

}  // namespace

json::Value to_json(const ScreenshotFolder& folder) {
  json::Value v = json::Value::object();
  v["path"] = folder.path;
  v["is_custom"] = folder.is_custom;
  v["is_protected"] = folder.is_protected;
  return v;
}

bool has_screenshot_extension(const fs::path& path) {
  return has_extension(path, {"png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif"});
}

// Either sign is enough, and the extension is not looked at here; screenshots_in tests that
// separately.
bool is_screen_capture(const fs::path& path) {
  return named_like_a_screenshot(path) || same_folder(path.parent_path(), screenshots_subfolder());
}

std::optional<ScreenshotFolder> locate_screenshot_folder() {
  auto home = paths::home_dir();
  if (!home) return std::nullopt;
  auto pictures = paths::pictures_dir();
  if (!pictures) return std::nullopt;
  ScreenshotFolder folder;
  std::error_code ec;
  // The error_code overload makes a failed lookup count as "not a directory" instead of throwing,
  // so the choice falls back to the pictures folder.
  fs::path chosen = fs::is_directory(*pictures / "Screenshots", ec) ? *pictures / "Screenshots" : *pictures;
  // A fresh home may have no pictures folder yet: then no screenshots were saved there,
  // and there is no folder to offer (not one that "doesn't exist anymore").
  if (!fs::is_directory(chosen, ec)) return std::nullopt;
  folder.path = text_of(chosen);
  // Compared on the pictures folder, not on the chosen subfolder: with home /home/a,
  // /home/a/Pictures/Screenshots is not custom, while a pictures folder at /home/a/Bilder is.
  folder.is_custom = !library_service::same_path(pictures->lexically_normal(), (*home / "Pictures").lexically_normal());
  return folder;
}

std::optional<json::Value> screenshot_folder() {
  auto folder = locate_screenshot_folder();
  if (!folder) return std::nullopt;
  return to_json(*folder);
}

std::string library_key(const fs::path& path) { return canonical_text(path); }

std::optional<fs::path> ledger_file(const window_shell::AppHandle& app) {
  if (auto library = app.try_state<library_service::LibraryState>())
    return library->location().parent_path() / "screenshot-imports.json";
  auto data = paths::data_dir();
  if (!data) return std::nullopt;
  return *data / "screenshot-imports.json";
}

Ledger read_ledger(const fs::path& path, bool* unreadable) {
  if (unreadable) *unreadable = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Ledger ledger;
  json::Value libraries;
  auto parsed = json::parse(bytes.str());
  // The steps depend on each other: "libraries" is looked up only once the text has parsed to an
  // object that contains it.
  bool usable = parsed && parsed->is_object() && parsed->contains("libraries");
  if (usable) usable = static_cast<bool>(json::decode((*parsed)["libraries"], ledger));
  if (!usable) {
    if (unreadable) *unreadable = true;
    // Returns a fresh empty ledger, not the local one, which a failed decode may have partly
    // filled.
    return {};
  }
  return ledger;
}

std::expected<void, std::string> write_ledger(const fs::path& path, const Ledger& ledger) {
  if (!path.has_parent_path()) return std::unexpected(std::string("The screenshot ledger has no folder."));
  if (auto made = core::files::create_private_folders(path.parent_path()); !made)
    return std::unexpected(made.error().message);
  json::Value libraries = json::Value::object();
  for (const auto& [key, list] : ledger) libraries[key] = list;  // std::map: keys in byte order
  json::Value document = json::Value::object();
  document["libraries"] = std::move(libraries);
  if (auto written = core::files::atomic_replace(path, json::to_compact(document)); !written)
    return std::unexpected(written.error().message);
  return {};
}

// Looks the library up with find, so a library without an entry gives an empty set.
std::set<std::string> imported_in(const fs::path& ledger, const fs::path& library_root) {
  std::lock_guard lock(ledger_lock);
  auto read = read_ledger(ledger);
  auto list = read.find(library_key(library_root));
  if (list == read.end()) return {};
  return {list->second.begin(), list->second.end()};
}

std::expected<void, std::string> remember(const fs::path& ledger_path, const fs::path& library_root,
                                          const std::vector<fs::path>& paths) {
  std::lock_guard lock(ledger_lock);
  bool unreadable = false;
  auto ledger = read_ledger(ledger_path, &unreadable);
  // operator[] starts an empty list for a library seen for the first time; it reaches the disk
  // only if a path is added below.
  auto& list = ledger[library_key(library_root)];
  std::set<std::string> known(list.begin(), list.end());
  bool added = false;
  for (const auto& path : paths) {
    auto text = canonical_text(path);
    // The set answers "already known?" while the vector keeps the order of import. Inserting as it
    // goes also drops a path that occurs twice in the same call.
    if (known.insert(text).second) {
      list.push_back(std::move(text));
      added = true;
    }
  }
  if (!added) return {};
  // New paths are appended, so the front holds the oldest: with 50,003 entries the first 3 go. A
  // forgotten screenshot that is still in the folder is offered again.
  if (list.size() > max_ledger_paths)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - max_ledger_paths));
  // Must come before the write, which replaces the file at this very path and with it the content
  // that could not be read.
  if (unreadable) move_aside(ledger_path);
  return write_ledger(ledger_path, ledger);
}

void record_imported(const window_shell::AppHandle& app, const fs::path& library_root,
                     const std::vector<library_import::FileResult>& results) {
  // Looked up once for the whole job; the test in the loop is otherwise that of is_screen_capture.
  auto subfolder = screenshots_subfolder();
  std::vector<fs::path> taken;
  for (const auto& result : results) {
    if (result.status != library_import::FileStatus::imported) continue;
    fs::path path = result.path;
    if (named_like_a_screenshot(path) || same_folder(path.parent_path(), subfolder)) taken.push_back(path);
  }
  if (taken.empty()) return;
  auto ledger = ledger_file(app);
  if (!ledger) return;
  if (auto remembered = remember(*ledger, library_root, taken); !remembered)
    std::fprintf(stderr, "Imported screenshots could not be remembered: %s\n", remembered.error().c_str());
}

std::expected<FoundScreenshots, std::string> screenshots_in(const fs::path& folder,
                                                            const std::optional<std::set<std::string>>& imported) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == ENOENT) return std::unexpected(std::string("This folder doesn’t exist anymore."));
    if (errno == EACCES || errno == EPERM)
      return std::unexpected(
          std::string("Quorbit isn’t allowed to look in this folder. Allow it in system settings › "
                      "Privacy & Security › Files & Folders, then try again."));
    return std::unexpected(fmt::format("Could not look in this folder: {}", std::strerror(errno)));
  }
  // In the Screenshots folder itself every picture counts; elsewhere the name has to match too.
  bool whole_folder = same_folder(folder, screenshots_subfolder());
  FoundScreenshots found;
  std::vector<fs::path> listed;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = folder / name;
    bool regular = entry->d_type == DT_REG;
    // Some file systems do not report the type in the directory entry. lstat does not follow
    // links, so a symbolic link is left out here just as DT_REG leaves it out above.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular || !has_screenshot_extension(path) || !(whole_folder || named_like_a_screenshot(path))) continue;
    // Comes after the cheaper tests because canonical_text goes to the disk. The set must hold
    // canonical texts, as remember writes them.
    if (imported && imported->contains(canonical_text(path))) {
      ++found.already_imported;
      continue;
    }
    listed.push_back(std::move(path));
    // Files already imported do not use up this limit, since they are counted and passed over
    // above.
    if (listed.size() >= max_found) break;
  }
  ::closedir(dir);
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(listed.begin(), listed.end());
  found.paths.reserve(listed.size());
  for (const auto& path : listed) found.paths.push_back(text_of(path));
  return found;
}

std::expected<json::Value, std::string> find_screenshots(const window_shell::AppHandle& app, const std::string& path) {
  if (!fs::path(path).is_absolute()) return std::unexpected(std::string("Choose a folder by its full path."));
  // The task borrows app and path by reference, so this function has to wait for it in get()
  // before returning.
  auto work = core::blocking_pool().submit([&]() -> std::expected<json::Value, std::string> {
    // Without a ledger or an active library nothing counts as already imported.
    std::set<std::string> imported;
    auto ledger = ledger_file(app);
    if (ledger && app.try_state<library_service::LibraryState>())
      if (auto active = library_service::active_library(app)) imported = imported_in(*ledger, active->path);
    auto found = screenshots_in(path, imported);
    if (!found) return std::unexpected(found.error());
    json::Value v = json::Value::object();
    v["paths"] = found->paths;
    v["already_imported"] = found->already_imported;
    return v;
  });
  try {
    return work.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quorbit::desktop::imports::screenshots
