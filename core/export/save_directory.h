// Checking a folder chosen for saved screenshots.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quorbit::core::export_files {

// Succeeds when the path (symbolic links followed) is an existing folder; otherwise
// the sentence that tells the user to choose another folder.
[[nodiscard]] std::expected<void, std::string> validate_save_directory(const std::filesystem::path& folder);

}  // namespace quorbit::core::export_files
