// Restoring a backup as the active library. See restore.h.
#include "desktop/library_window/restore.h"

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"

namespace quorbit::desktop::library_window {

using library_service::join_lines;
using library_service::kWorkerUnavailable;
using library_service::LibraryState;
using library_service::write_location;

// The caller must hold the slot. The location file is written before the slot is touched, so a
// failed write returns with the previous library still open and active.
std::expected<std::vector<std::string>, std::string> activate_restored_library(library_service::LibrarySlot& slot,
                                                                               library::Library restored,
                                                                               const fs::path& location) {
  // Copied now because restored is moved from below, while the path is still needed for slot.path.
  fs::path root = restored.root();
  if (auto written = write_location(location, root); !written) return std::unexpected(written.error());
  slot.library.reset();  // the previous library is closed first: its lock goes with it
  slot.library.emplace(std::move(restored));
  slot.path = root;
  // An earlier location error no longer applies, since the location file has just been written
  // successfully.
  slot.location_error.reset();
  // With discarded {a, b} and pending {b}, only b stays: its save is still outstanding, so its
  // discard mark must survive into the retry. The pruning uses the pending set as it stands before
  // that retry.
  std::erase_if(slot.discarded, [&](const std::string& id) { return !slot.pending.contains(id); });
  // Has to come last, because the retry works on the slot and must find the new library in it.
  return retry_pending(slot);
}

std::expected<std::string, std::string> restore_task(const window_shell::AppHandle& app, const fs::path& backup,
                                                     const fs::path& destination) {
  auto report = library::restore_backup(backup, destination);
  if (!report) return std::unexpected(report.error().message);
  // Opening before the slot is locked means a restored folder that cannot be opened never replaces
  // the active library.
  auto opened = library::Library::open(destination);
  if (!opened) return std::unexpected(opened.error().message);
  auto& state = app.state<LibraryState>();
  auto slot = state.lock_slot();
  // The new library is already built at this point. Refusing leaves its folder on disk, and the
  // opened library is closed when this function returns.
  if (slot.poisoned()) return std::unexpected(std::string(kWorkerUnavailable));
  auto failed = activate_restored_library(*slot, std::move(*opened), state.location());
  if (!failed) return std::unexpected(failed.error());
  std::string text =
      fmt::format("Restored {} items to {}. Your previous library is unchanged.", report->items, report->path);
  // Failed retries do not make the restore a failure. With two failed lines the text gains "2
  // captures still need saving…" and then those lines, and it is still returned as a success.
  if (!failed->empty())
    text += fmt::format("\n{} captures still need saving. Keep Quorbit open and retry or export them.\n{}",
                        failed->size(), join_lines(*failed));
  return text;
}

namespace {

// A folder picker's answer, waited for on the blocking pool (never the main thread).
std::expected<std::optional<std::string>, std::string> pick_folder(const window_shell::AppHandle& app,
                                                                   const std::string& window, std::string title) {
  window_shell::DialogOptions dialog;
  dialog.parent = window;
  dialog.title = std::move(title);
  auto answer = app.dialogs().choose_folder(std::move(dialog));
  try {
    // Blocks until the dialog is answered. An exception from get() becomes an ordinary error
    // sentence, so callers have one kind of failure to check.
    return answer.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

// Ends in one of three ways: null when a picker was cancelled, the text of restore_task on
// success, or an error sentence.
std::expected<core::json::Value, std::string> library_restore(const window_shell::AppHandle& app,
                                                              const std::string& window) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  using Folders = std::optional<std::pair<fs::path, fs::path>>;
  // Both pickers run in one job, so the second opens only after the first has an answer. The
  // handle and window name are captured by value.
  auto picked = core::blocking_pool().submit([app, window]() -> std::expected<Folders, std::string> {
    auto backup = pick_folder(app, window, "Choose a completed Quorbit backup");
    if (!backup) return std::unexpected(backup.error());
    // An empty Folders means cancelled. Returning here also keeps the second picker from opening.
    if (!*backup) return Folders{};
    auto destination = pick_folder(app, window, "Choose where to restore a new library");
    if (!destination) return std::unexpected(destination.error());
    if (!*destination) return Folders{};
    return Folders{{fs::path(**backup), fs::path(**destination)}};
  });
  // A placeholder that lets the result outlive the try block; get() either overwrites it or
  // throws, and the throw returns.
  std::expected<Folders, std::string> folders = std::unexpected(std::string());
  try {
    folders = picked.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!folders) return std::unexpected(folders.error());
  if (!*folders) return core::json::Value(nullptr);
  // The fresh UUID gives each restore its own subfolder, so the picked folder may already hold
  // other files, and restoring twice into /data creates two separate libraries there.
  auto destination = (*folders)->second / ("Quorbit-library-" + core::new_uuid());
  auto restoring = core::blocking_pool().submit(
      [app, backup = (*folders)->first, destination] { return restore_task(app, backup, destination); });
  std::expected<std::string, std::string> restored = std::unexpected(std::string());
  try {
    restored = restoring.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!restored) return std::unexpected(restored.error());
  // Sent after restore_task has returned and released the slot, so a listener that reloads finds
  // the new library. It is also sent when some pending captures failed to save again.
  window_shell::AppHandle(app).emit("library-changed", nullptr);
  return core::json::Value(*restored);
}

}  // namespace quorbit::desktop::library_window
