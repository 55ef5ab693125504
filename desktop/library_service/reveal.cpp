// Selecting a capture's item in the library window. See reveal.h.
#include "desktop/library_service/reveal.h"

#include "desktop/library_search/library_search.h"
#include "desktop/library_service/saving.h"

namespace quorbit::desktop::library_service {

// Finds the item linked to a capture while the slot is locked, then asks the library window to
// select it. A pending capture is saved first by referenced_library, so this call can write to the
// library and return a save error.
std::expected<void, std::string> reveal_capture(const window_shell::AppHandle& app, const std::string& capture_id) {
  auto item = with_slot(app, [capture_id](LibrarySlot& slot) -> std::expected<std::string, std::string> {
    // Checked first because referenced_library would store a held capture too.
    if (slot.held.contains(capture_id))
      return std::unexpected(
          std::string("This picture isn\u2019t in the library yet. Quorbit adds it when you save edits to it."));
    return referenced_library(slot, capture_id, [](library::Library&, const std::string& item_id) {
      return std::expected<std::string, std::string>(item_id);
    });
  });
  if (!item) return std::unexpected(item.error());
  return library_search::send(app, {records::LibraryRequest::Kind::reveal, *item});
}

}  // namespace quorbit::desktop::library_service
