// Discarding captures into Trash. See trash.h.
#include "desktop/library_service/trash.h"

#include "desktop/library_service/saving.h"

namespace quorbit::desktop::library_service {

// Discards a capture in three layers: trash_item marks one stored item, trash_referenced_capture
// finds where the capture is and calls it for stored ones, and trash_capture runs that with the
// slot and tells the windows. Errors pass up unchanged, and the event is sent only after success.
std::expected<void, std::string> trash_item(library::Library& library, const std::string& id) {
  auto item = library.get(id);
  if (!item) return std::unexpected(item.error().message);
  if (item->trashed_at) return {};
  // Passes the revision just read, so the change is tied to the state that was checked above.
  if (auto trashed = library.set_trashed(id, item->revision_id, true); !trashed)
    return std::unexpected(trashed.error().message);
  return {};
}

std::expected<void, std::string> trash_referenced_capture(LibrarySlot& slot, const std::string& capture_id) {
  if (slot.held.erase(capture_id) != 0) return {};
  if (auto pending = slot.pending.find(capture_id); pending != slot.pending.end()) {
    // The mark is set before the save, which has to see it. The entry is erased only after the
    // save succeeds, so a failure loses nothing.
    slot.discarded.insert(capture_id);
    PendingCapture copy = pending->second;
    if (auto saved = persist_pending(slot, copy); !saved) return saved;
    slot.pending.erase(capture_id);
    return {};
  }
  auto trashed = with_reference(
      slot, capture_id, "The capture's original library is unavailable. Reconnect its drive before discarding it.",
      [](library::Library& library, const std::string& item) -> std::expected<std::string, std::string> {
        // There is no value to hand back, so success is an empty string that the caller ignores.
        if (auto done = trash_item(library, item); !done) return std::unexpected(done.error());
        return std::string();
      });
  if (!trashed) return std::unexpected(trashed.error());
  return {};
}

std::expected<void, std::string> trash_capture(const window_shell::AppHandle& app, const std::string& capture_id) {
  auto trashed = with_slot(app, [capture_id](LibrarySlot& slot) { return trash_referenced_capture(slot, capture_id); });
  if (!trashed) return trashed;
  window_shell::AppHandle(app).emit("library-changed", nullptr);
  return {};
}

}  // namespace quorbit::desktop::library_service
