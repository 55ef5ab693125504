// Two commands of the editor and of imports: throwing the editor's capture away after a
// confirmation (into the library's Trash), and opening an image from outside the capture
// features as an "imported" capture in an editor.
//
// The discard question (a warning dialog on the editor window; the other button is
// "Cancel", and Escape or closing the dialog is Cancel, never the destructive button):
//   a capture held until edited   "Discard this picture’s edits?" / "Discard"
//   any other capture, or none    the trash question with "this screenshot" / the
//                                 move-to-trash label of the platform's wording
//
// Threading: the commands run on the task pool; dialogs, decoding and the closing step
// run on the blocking pool (the shell shows dialogs on the main thread).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::capture {

// The discard dialog's message: what is lost ("Your 3 unsaved annotations and crop will
// be lost. …"), then where the picture stays (clipboard history when held, else where
// the library's Trash gives it back).
std::string discard_description(std::uint64_t annotation_count, bool was_cropped, bool held);

// True when discarded, false when the person cancelled. A failed Trash move is shown in a
// "Quorbit capture" error dialog and is the result; the editor and its card stay.
std::expected<bool, std::string> discard_capture(const window_shell::AppHandle& app, const std::string& window,
                                                 std::uint64_t annotation_count, bool was_cropped);

// A PNG data URL becomes an "imported" capture in the library and an editor. Refused
// before anything is registered: the decoder's sentence, "The image has no dimensions."
// (no readable header, or a width or height of 0), the library's sentence for a picture
// over its limits or with damaged rows. A failed save is reported, the capture stays held
// and the editor opens; the answer is then "The capture is open, but it has not been
// saved to the library: {why}".
std::expected<core::json::Value, std::string> open_imported_image(const window_shell::AppHandle& app,
                                                                  const std::string& data_url);

}  // namespace quorbit::desktop::capture
