// The clipboard history's blocking step. See steps.h.
#include "desktop/clipboard_history/steps.h"

namespace quorbit::desktop::clipboard_history::steps {

namespace fs = std::filesystem;

// Asks the user for a .desktop file and has the platform turn its path into an installed
// application. Chooser errors and platform errors come back as errors.
dispatch::StepResult<std::optional<platform::InstalledApplication>> choose_application(
    const dispatch::Chooser& choose, const std::string& window, platform::Applications& platform) {
  dispatch::ChooserRequest request;
  request.title = "Choose an Application";
  request.filter_name = "Applications";
  request.filter_suffixes = {".desktop"};
  request.parent_label = window;
  std::error_code ec;
  // The error_code overload answers false instead of throwing; the request then names no start
  // folder.
  if (fs::is_directory("/usr/share/applications", ec)) request.start_folder = "/usr/share/applications";
  auto chosen = choose(request);
  if (!chosen) return std::unexpected(chosen.error());
  // Cancelling is a success without a value, distinct from the error above.
  if (!*chosen) return std::nullopt;
  auto application = platform.application_at_path((*chosen)->string());
  if (!application) return std::unexpected(application.error().display());
  return std::optional(std::move(*application));
}

}  // namespace quorbit::desktop::clipboard_history::steps
