// The screenshot folder the setup offers to import, the screenshots in it that the
// active library has not taken in yet, and the ledger of screenshots imported into
// each library.
//
// Where screenshots are on Linux: <Pictures>/Screenshots (where GNOME and KDE save
// them) when it is a folder, else <Pictures> itself; <Pictures> is XDG_PICTURES_DIR of
// user-dirs.dirs, default ~/Pictures. A file is a screenshot when it lies directly in
// <Pictures>/Screenshots or its name starts with "Screenshot" (ASCII case ignored: the
// GNOME, KDE and Xfce default names), and it has a picture extension. When neither
// folder exists there is no screenshot folder to offer.
//
// screenshot-imports.json, in the application data folder (beside active-library.json):
//
//   {"libraries":{"<library key>":["<screenshot path>", …], …}}
//
//   library key       canonical path of a library's root (the path unchanged when it
//                     cannot be resolved), lossy UTF-8
//   screenshot path   canonical path of a screenshot imported into that library, oldest
//                     first, no duplicates, at most 50,000 per library
//
// Written compactly (no white space, library keys in byte order) by one atomic replace.
// A missing file reads as empty. A file that exists but cannot be read as a ledger
// also reads as empty, and is moved aside as screenshot-imports.unreadable-<secs>.json
// (never over another) before the next write, with one stderr line, so what it held
// can still be recovered by hand.
//
// Threading: every read and every read-modify-write of the ledger holds one global
// lock for its whole duration; the commands do their file work on the blocking pool.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/imports/library_import/library_import.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::imports::screenshots {

namespace fs = std::filesystem;
inline constexpr std::size_t max_found = 20'000;
inline constexpr std::size_t max_ledger_paths = 50'000;

struct ScreenshotFolder {
  std::string path;           // lossy UTF-8
  bool is_custom = false;     // user-dirs.dirs moves Pictures away from ~/Pictures
  bool is_protected = false;  // always false on Linux: no per-application folder guard
};
core::json::Value to_json(const ScreenshotFolder& folder);

struct FoundScreenshots {
  std::vector<std::string> paths;      // sorted, at most 20,000
  std::uint64_t already_imported = 0;  // left out because the active library has them
};

using Ledger = std::map<std::string, std::vector<std::string>>;  // library key → paths

// ---- commands ---------------------------------------------------------------------------
// {"path", "is_custom", "is_protected"}; null when the home folder cannot be determined
// or the folder does not exist.
std::optional<core::json::Value> screenshot_folder();
std::expected<core::json::Value, std::string> find_screenshots(const window_shell::AppHandle& app,
                                                               const std::string& path);

// Notes the screenshots an import job stored into the library (called at the end of
// every job). Failures are one stderr line; the import is not affected.
void record_imported(const window_shell::AppHandle& app, const fs::path& library_root,
                     const std::vector<library_import::FileResult>& results);

// ---- parts, for tests and the benchmark -------------------------------------------------
std::optional<ScreenshotFolder> locate_screenshot_folder();
bool is_screen_capture(const fs::path& path);
bool has_screenshot_extension(const fs::path& path);
std::string library_key(const fs::path& path);
// The ledger file of this application, or none when the data folder is unknown.
std::optional<fs::path> ledger_file(const window_shell::AppHandle& app);
// Reads the ledger; anything unusable reads as empty (`unreadable` then says so).
Ledger read_ledger(const fs::path& path, bool* unreadable = nullptr);
std::expected<void, std::string> write_ledger(const fs::path& path, const Ledger& ledger);
std::set<std::string> imported_in(const fs::path& ledger, const fs::path& library_root);
std::expected<FoundScreenshots, std::string> screenshots_in(const fs::path& folder,
                                                            const std::optional<std::set<std::string>>& imported);
// Adds the paths to the library's list in the ledger file; nothing written when none is new.
std::expected<void, std::string> remember(const fs::path& ledger, const fs::path& library_root,
                                          const std::vector<fs::path>& paths);

}  // namespace quorbit::desktop::imports::screenshots
