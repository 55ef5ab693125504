// Restoring a backup as the active library. See restore.h.
#include "desktop/library_service/restore.h"

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"

namespace quorbit::desktop::library_service {

// Restores a backup into its destination, opens the result and makes it the active library.
// Copying and opening run before the slot is locked; only the switch itself holds it. The new
// location is written first, so a failed write leaves the previous library active. Pending
// captures are then saved into the restored library, and those that fail are listed in the success
// text instead of failing the restore.
std::expected<std::vector<std::string>, std::string> activate_restored_library(LibrarySlot& slot,
                                                                               library::Library restored,
                                                                               const fs::path& location) {
  // Read before the library is moved into the slot below.
  fs::path root = restored.root();
  if (auto written = write_location(location, root); !written) return std::unexpected(written.error());
  slot.library.reset();  // the previous library is closed first: its lock goes with it
  slot.library.emplace(std::move(restored));
  slot.path = root;
  slot.location_error.reset();
  // Discards of captures still pending are kept, because persist_pending reads them to move the
  // item to the trash once stored.
  std::erase_if(slot.discarded, [&](const std::string& id) { return !slot.pending.contains(id); });
  // Must follow the switch: saving goes through the slot's current library and path.
  return retry_pending(slot);
}

std::expected<std::string, std::string> restore_task(const AppHandle& app, const fs::path& backup,
                                                     const fs::path& destination) {
  auto report = library::restore_backup(backup, destination);
  if (!report) return std::unexpected(report.error().message);
  auto opened = library::Library::open(destination);
  if (!opened) return std::unexpected(opened.error().message);
  auto& state = app.state<LibraryState>();
  auto slot = state.lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kWorkerUnavailable));
  auto failed = activate_restored_library(*slot, std::move(*opened), state.location());
  if (!failed) return std::unexpected(failed.error());
  std::string text =
      fmt::format("Restored {} items to {}. Your previous library is unchanged.", report->items, report->path);
  if (!failed->empty())
    text += fmt::format("\n{} captures still need saving. Keep Quorbit open and retry or export them.\n{}",
                        failed->size(), join_lines(*failed));
  return text;
}

}  // namespace quorbit::desktop::library_service
