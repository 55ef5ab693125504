// Saving an editor window's edits into the library. One save writes two things into the
// library the capture belongs to: the flattened edited picture becomes the item's new
// picture (a new revision, unless it already is the current one), and the annotation
// document with the picture it was drawn on is kept as the item's stored edits, so the
// annotations can be reopened and changed later. A capture still held in memory or
// still pending is stored first.
//
// Pictures that pages hand over as data URLs are checked from their PNG header (a
// non-zero size of at most 200,000,000 pixels) and then row by row, never decoded whole
// at once, so a picture bomb is refused before it costs memory.
//
// When the picture is saved but its annotations cannot be kept, the save still succeeds
// (the picture is what the user sees), the stored edits are removed so stale ones never
// come back, one stderr line is written, and the result carries a warning sentence for
// the editor to show: the user is never told "saved" for annotations that were lost.
//
// Threading: save_edits_in and editor_image_bytes run with the slot locked;
// save_editor_edits waits for the library (call it on the blocking pool).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "desktop/capture/state.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::capture {

// A picture the save stored as the item's new one: read again in the background for its
// text and labels (the old picture's were dropped with it).
struct NewPicture {
  std::shared_ptr<const std::string> png;
  library::CaptureContext context;  // the item's context as stored with the new picture
};

struct EditsSaved {
  bool was_held = false;               // the capture was held in memory when the save began
  std::optional<std::string> warning;  // the picture is saved but its annotations were not kept
  std::optional<NewPicture> picture;   // none when the library already had this picture
};

// The PNG bytes of a page's "data:image/png;base64," picture, checked as above.
std::expected<std::string, std::string> page_png(std::string_view data_url);

// The PNG bytes of one version of the editor's picture.
std::expected<std::string, std::string> editor_image_bytes(library_service::LibrarySlot& slot,
                                                           const capture::UnsavedEdits& edits,
                                                           const capture::PreviewVersion& version);

// Stores the edits (was_held is left to the caller).
std::expected<EditsSaved, std::string> save_edits_in(library_service::LibrarySlot& slot,
                                                     const capture::UnsavedEdits& edits);

// The whole save under the slot frame, counted busy from the call; a new picture is then
// read again in the background (enrichment.h) before "library-changed" tells of its text.
std::expected<EditsSaved, std::string> save_editor_edits(const window_shell::AppHandle& app,
                                                         const capture::UnsavedEdits& edits);

}  // namespace quorbit::desktop::capture
