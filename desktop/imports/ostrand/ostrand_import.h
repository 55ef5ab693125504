// The import from Ostrand, another screenshot and clipboard application: what can be
// imported from its data folder, and one import at a time of its clipboard history
// (into the clipboard history), its library (into the active library), or both, ending
// in one message for the user.
//
// Ostrand's data root on Linux: $XDG_DATA_HOME/<its bundle identifier>, default
// ~/.local/share/<its bundle identifier>. Below it:
//
//   ClipboardHistory/index.json, ClipboardHistory/Images/, ClipboardHistory/Thumbnails/
//   Library/ (ostrand_library.h), ostrand.sqlite3
//
// Nothing in Ostrand's folder is written.
//
// Clipboard import: entries of excluded applications are left out; entries of sensitive
// applications and secret-looking texts become secrets, imported only while secrets
// are recorded and younger than the secret lifetime; an entry imported before is not
// imported again (and one deleted since stays deleted); when the imported entries would
// not fit the retention limits, the limits are raised first through the settings.
// "clipboard-history-changed" follows whenever an entry was inserted, also when a later
// store step failed.
//
// Threading: the commands run their work on the blocking pool. One Ostrand import at a
// time (a process-wide flag); the clipboard history carries its own importing flag
// while the clipboard part writes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::imports::ostrand {

namespace fs = std::filesystem;
enum class OstrandImportScope { clipboard, clipboard_and_library, library };
core::json::Result<void> decode(const core::json::Value& v, OstrandImportScope& out);

// What the clipboard import did.
struct ImportSummary {
  std::optional<std::int64_t> retention_days;  // raised to
  std::optional<std::int64_t> max_entries;     // raised to (0: no limit)
  std::optional<std::int64_t> max_storage_mb;  // raised to (0: no limit)
  bool keep_forever = false;                   // switched on
  std::uint64_t excluded = 0, secrets = 0, deleted = 0, duplicates = 0, unreadable = 0, over_limits = 0;
  std::uint64_t imported = 0;  // inserted and still present
  std::uint64_t skipped = 0;   // excluded + secrets + deleted + duplicates + unreadable
};

// The data root, or none without a home folder.
std::optional<fs::path> ostrand_directory();

// ---- commands ---------------------------------------------------------------------------
core::json::Value ostrand_import_available(const window_shell::AppHandle& app);
std::expected<core::json::Value, std::string> ostrand_import(const window_shell::AppHandle& app,
                                                             OstrandImportScope scope);

// ---- parts ------------------------------------------------------------------------------
// "1,234 items": the number grouped by threes, a space and the noun.
std::string count(std::uint64_t n, std::string_view singular, std::string_view plural);
// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& phrases);

bool clipboard_present(const fs::path& data_root);
// The clipboard import, on the calling thread.
std::expected<ImportSummary, std::string> import_clipboard(const window_shell::AppHandle& app,
                                                           const fs::path& data_root);
// The whole command's work on the calling thread, with the data root given.
std::expected<core::json::Value, std::string> run(const window_shell::AppHandle& app, const fs::path& data_root,
                                                  OstrandImportScope scope);

}  // namespace quorbit::desktop::imports::ostrand
