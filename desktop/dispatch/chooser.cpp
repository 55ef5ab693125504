// The window shell's dialogs as a chooser. See chooser.h.
#include "desktop/dispatch/chooser.h"

#include "desktop/window_shell/dialogs.h"

namespace quorbit::desktop::dispatch {

// Turns each request into one native dialog and blocks on its future, so the caller gets a plain
// path, or nullopt when nothing was chosen. The closure keeps its own copy of the application
// handle.
Chooser shell_chooser(const window_shell::AppHandle& app) {
  return [app](const ChooserRequest& request) -> StepResult<std::optional<fs::path>> {
    window_shell::DialogOptions options;
    options.parent = request.parent_label;
    options.title = request.title;
    if (request.start_folder) options.directory = request.start_folder->string();
    // The folder branch returns before the filters are built, so suffixes in a folder request have
    // no effect.
    if (request.folders) {
      auto folder = app.dialogs().choose_folder(options).get();
      if (!folder) return std::nullopt;
      return std::optional<fs::path>(*folder);
    }
    if (!request.filter_suffixes.empty()) {
      window_shell::FileFilter filter{request.filter_name, {}};
      // Extensions are handed over without their leading dot: ".desktop" becomes "desktop", and
      // "desktop" stays as it is.
      for (const auto& suffix : request.filter_suffixes)
        filter.extensions.push_back(suffix.starts_with('.') ? suffix.substr(1) : suffix);
      options.filters.push_back(std::move(filter));
    }
    auto files = app.dialogs().open(options).get();
    if (files.empty()) return std::nullopt;
    return std::optional<fs::path>(files.front());
  };
}

}  // namespace quorbit::desktop::dispatch
