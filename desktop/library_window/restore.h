// Restoring a backup as a new library that becomes the active one. The previous library
// is closed and left untouched on disk; pending saves are retried into the new one at
// once. A restore that fails at any step leaves the previous library active (a new
// folder already built stays on disk, complete and unused).
//
// Threading: the restore task builds and opens the new library without the slot, so the
// previous library stays usable meanwhile; only the switch holds the slot.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_window {

namespace fs = std::filesystem;
// With the slot held: records the new library in the location file, makes it the open
// active library, keeps only discarded ids still pending, retries the pending saves and
// answers the lines of those that failed again. On error nothing changes.
std::expected<std::vector<std::string>, std::string> activate_restored_library(library_service::LibrarySlot& slot,
                                                                               library::Library restored,
                                                                               const fs::path& location);

// Restores the backup into destination, opens it and activates it; the user's text
// "Restored {n} items to {path}. Your previous library is unchanged." (with the
// captures that still need saving), or one sentence.
std::expected<std::string, std::string> restore_task(const window_shell::AppHandle& app, const fs::path& backup,
                                                     const fs::path& destination);

// The command: two folder pickers attached to the calling window (the backup, then where
// the new library goes), a new "Quorbit-library-{uuid}" folder there, the restore and
// "library-changed" after success. Null when a picker was cancelled. One activity lease
// is held for the whole command, dialogs included.
std::expected<core::json::Value, std::string> library_restore(const window_shell::AppHandle& app,
                                                              const std::string& window);

}  // namespace quorbit::desktop::library_window
