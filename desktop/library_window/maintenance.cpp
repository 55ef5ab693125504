// Backup and check of the active library. See maintenance.h.
#include "desktop/library_window/maintenance.h"

#include "core/activity/lease.h"
#include "core/ids/ids.h"

namespace quorbit::desktop::library_window {

namespace fs = std::filesystem;
namespace json = core::json;

using library_service::LibrarySlot;
using library_service::store;
using library_service::with_slot;

// Backs up and checks the library, answering with sentences meant for display. The backup holds
// its own lease, asks for a folder, and only then enters the slot to copy, so the library is not
// locked while the dialog is open. The check runs in the slot in one step and reports found
// problems as a failure. The listing is capped while the count is not: 25 problems give the number
// 25 and 20 lines.
std::string problems_sentence(const std::vector<std::string>& problems) {
  std::string listed;
  for (std::size_t i = 0; i < problems.size() && i < max_listed_problems; ++i) {
    if (i > 0) listed += '\n';
    listed += problems[i];
  }
  return fmt::format("Library check found {} problems:\n{}", problems.size(), listed);
}

std::expected<json::Value, std::string> library_backup(const window_shell::AppHandle& app, const std::string& window) {
  // Held through the dialog and the copy, so an update never restarts under either.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  std::optional<std::string> folder;
  try {
    // Two waits are nested: the pool task waits for the dialog, and this thread waits for the
    // task. An exception from either surfaces at the outer get and becomes the error text.
    folder = core::blocking_pool()
                 .submit([app, window] {
                   window_shell::DialogOptions dialog;
                   dialog.parent = window;
                   dialog.title = "Choose a folder for the backup";
                   return app.dialogs().choose_folder(std::move(dialog)).get();
                 })
                 .get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // A cancelled dialog is a success with null, so the window can tell it from a failed backup.
  if (!folder) return json::Value(nullptr);
  // The new UUID gives each backup its own folder name, so repeated backups to one place do not
  // meet.
  fs::path destination = fs::path(*folder) / ("Quorbit-backup-" + core::new_uuid());
  auto report = with_slot(
      app, [destination](library_service::LibrarySlot& slot) -> std::expected<library::BackupReport, std::string> {
        auto library = store(slot);
        if (!library) return std::unexpected(library.error());
        auto copied = (*library)->backup(destination);
        if (!copied) return std::unexpected(copied.error().message);
        return std::move(*copied);
      });
  if (!report) return std::unexpected(report.error());
  return json::Value(fmt::format("Backed up {} items to {}", report->items, report->path));
}

std::expected<json::Value, std::string> library_verify(const window_shell::AppHandle& app) {
  return with_slot(app, [](library_service::LibrarySlot& slot) -> std::expected<json::Value, std::string> {
    auto library = store(slot);
    if (!library) return std::unexpected(library.error());
    auto checked = (*library)->verify();
    if (!checked) return std::unexpected(checked.error().message);
    // The check ran, yet problems are returned as an error; success therefore means that none were
    // found.
    if (!checked->problems.empty()) return std::unexpected(problems_sentence(checked->problems));
    return json::Value(fmt::format("Verified {} items and {} media files.", checked->items, checked->media_files));
  });
}

}  // namespace quorbit::desktop::library_window
