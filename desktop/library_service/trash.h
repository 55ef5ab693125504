// Moving captures to the library's Trash when the user discards them. A capture may be
// in any of four places when it is discarded, tried in this order:
//
//   held in memory, never handed to the library   dropped; nothing is stored
//   registered, its save still pending            marked discarded and stored at once,
//                                                  which puts it straight into Trash; a
//                                                  failed save leaves it pending and
//                                                  marked, so its next retry ends in Trash
//   stored in the active library                  moved to Trash there
//   stored in another library                     that library is opened for the call
//                                                  (when its drive is connected) and the
//                                                  item moved to Trash there
//
// Moving to Trash never deletes: it writes a new revision with the trash time set; an
// item already in Trash is left as it is.
//
// Threading: the slot operations take the locked slot; trash_capture waits for the
// library (never call it on the main thread).
#pragma once

#include <expected>
#include <string>

#include "desktop/library_service/state.h"
#include "desktop/library_service/video.h"

namespace quorbit::desktop::library_service {

std::expected<void, std::string> trash_item(library::Library& library, const std::string& id);
std::expected<void, std::string> trash_referenced_capture(LibrarySlot& slot, const std::string& capture_id);

// A card's or editor's discard: "library-changed" after success, nothing after a failure.
std::expected<void, std::string> trash_capture(const window_shell::AppHandle& app, const std::string& capture_id);

}  // namespace quorbit::desktop::library_service
