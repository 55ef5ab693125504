// Checking a screenshot save folder; see save_directory.h.
#include "core/export/save_directory.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include <fmt/format.h>

namespace quorbit::core::export_files {

// Uses stat rather than lstat, so a link to a folder passes the check below, while a link whose
// target is gone fails here as unavailable.
std::expected<void, std::string> validate_save_directory(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    // Copied at once, because building the message calls functions that may change errno.
    const int err = errno;
    return std::unexpected(
        fmt::format("The screenshot save folder is unavailable: {} ({}). Choose another folder in Settings.",
                    folder.string(), std::strerror(err)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(fmt::format(
        "The screenshot save location is not a folder: {}. Choose another folder in Settings.", folder.string()));
  }
  return {};
}

}  // namespace quorbit::core::export_files
