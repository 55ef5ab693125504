// Backing up and checking the active library from the library window.
//
//   library_backup  asks for a folder ("Choose a folder for the backup"), copies the
//                   library into a new folder "Quorbit-backup-{uuid}" inside it and
//                   answers "Backed up {n} items to {folder}"; null when cancelled
//   library_verify  answers "Verified {n} items and {m} media files." or fails with
//                   "Library check found {n} problems:\n{the first 20, one a line}"
//
// Threading: the command bodies run on the task pool; the dialog is waited for on the
// blocking pool, the copy and the check run in with_slot.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_window {

inline constexpr std::size_t max_listed_problems = 20;

// The failure sentence of a check with problems.
std::string problems_sentence(const std::vector<std::string>& problems);

std::expected<core::json::Value, std::string> library_backup(const window_shell::AppHandle& app,
                                                             const std::string& window);
std::expected<core::json::Value, std::string> library_verify(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::library_window
