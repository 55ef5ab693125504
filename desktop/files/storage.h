// Which folder holds the application's data and settings: the current product's
// folder, or the earlier product's folder for as long as only that one holds the data.
// Nothing here creates, moves or copies anything; every call looks at the disk again.
//
//   | current folder name | earlier folder name |
//   |---------------------|---------------------|
//   | quorbit             | quorbit.voice       |
//   | quorbit.dev         | quorbit.voice.dev   |
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::storage {

// Markers that show a folder holds the data, in the order they are looked for.
inline const std::vector<std::string> data_markers{"active-library.json", "Library"};
inline const std::vector<std::string> settings_markers{"settings.json", "activity.json"};

// F when any marker exists in F; else the earlier product's sibling of F when any marker
// exists there; else F. A marker that cannot be examined counts as absent.
std::filesystem::path existing_directory(std::filesystem::path folder, const std::vector<std::string>& markers);

// The platform's data folder passed through existing_directory with the data markers;
// the platform error's sentence when there is none.
std::expected<std::filesystem::path, std::string> data_directory(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::storage
