// One native file or folder dialog as a blocking step: the request, and the window
// shell's dialogs behind it. Steps that ask the user for a path take a Chooser, so their
// tests answer it themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/dispatch/blocking.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::dispatch {

namespace fs = std::filesystem;

// One native file or folder dialog, as the window shell opens it.
struct ChooserRequest {
  static ChooserRequest folder(std::string title, std::string parent_label) {
    ChooserRequest request;
    request.title = std::move(title);
    request.folders = true;
    request.parent_label = std::move(parent_label);
    return request;
  }
  std::string title;
  bool folders = false;                      // choose a folder rather than a file
  std::string filter_name;                   // e.g. "Applications"
  std::vector<std::string> filter_suffixes;  // e.g. {".desktop"}; empty: any file
  std::optional<fs::path> start_folder;
  std::string parent_label;  // the window it belongs to ("" for none)
};
// Opens the dialog and waits: the chosen path, none when cancelled, or a sentence.
using Chooser = std::function<StepResult<std::optional<fs::path>>(const ChooserRequest&)>;
// The window shell's dialogs as a chooser. Waits for the answer: call it on the
// blocking pool only, never on the main thread.
Chooser shell_chooser(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::dispatch
