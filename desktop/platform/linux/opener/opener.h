// Opening files, folders and addresses in the user's applications, and showing a file
// in the file manager.
//
// Opening runs `xdg-open` with the target as its one argument, never through a shell,
// so a path with spaces, quotes, `;` or `$(…)` is a name and nothing else. A path is
// made absolute first, so one that begins with "-" cannot be read as an option. The
// opened application is started in a session of its own and outlives us.
//
// Revealing asks the file manager over the session bus
// (org.freedesktop.FileManager1.ShowItems with the file's URI); when no file manager
// answers, the file's folder is opened instead.
//
// Blocking (waits for xdg-open for at most a few seconds, and for the bus): call from a
// blocking task, never from the main loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"

namespace quorbit::platform::linux_platform::opener {

// The program and its arguments, for a test's recording opener: $QUORBIT_OPENER when
// set (tests), else "xdg-open".
std::string program();

// Runs the opener with exactly these arguments and waits for its status (at most
// `wait`; an opener still running then counts as having opened).
Result<> run(const std::vector<std::string>& arguments,
             std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

Result<> open_path(const std::filesystem::path& path);
// An address with a scheme ("https:", "mailto:", "file:"…).
Result<> open_uri(std::string_view uri);
// Shows the file (or folder) selected in the file manager, else opens the file's folder
// (or the folder itself).
Result<> reveal(const std::filesystem::path& path);

}  // namespace quorbit::platform::linux_platform::opener
