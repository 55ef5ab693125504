// The library's blocking steps (run on the blocking pool, desktop/dispatch/blocking.h):
// work under the library service's slot, the reads of a library picture for an editor,
// and the two folder choices of a restore.
//
// clang-format off
//   | step                      | takes                                  | answers                                    |
//   |---------------------------|----------------------------------------|--------------------------------------------|
//   | hold_until_edited         | pending capture (its id)               | nothing, or the slot's sentence            |
//   | forget_held_capture       | capture id                             | nothing; not awaited; runs on a broken slot|
//   | quit_check                | patience over?                         | none while work runs, else unsaved count   |
//   | editor_items_of_item      | item id                                | capture ids of editors showing that item   |
//   |                           |                                        | in the active library, or the sentence     |
//   | read_image_for_item       | file path                              | PNG data URL, or "The original is          |
//   |                           |                                        | unavailable: {reason}"                     |
//   | read_unedited_image       | file path                              | PNG data URL, or "The original image is    |
//   |                           |                                        | unavailable: {reason}"                     |
//   | opened_edits              | file path, capture id, document        | EditorEdits, or "The picture beneath the   |
//   |                           |                                        | edits is unavailable: {reason}"            |
//   | restore_folders           | folder chooser, window                 | (backup, destination), none when cancelled,|
//   |                           |                                        | or the chooser's sentence                  |
// clang-format on
//
// The library steps take the slot through with_slot (desktop/library_service/state.h):
// an activity lease taken before the work is queued, "The library worker is
// unavailable." once the slot is broken. The quit check answers none while saves or
// other counted work run, unless its patience is over (the quit then asks about what is
// still pending).
//
// The read steps take the file's bytes only when they are a PNG image: anything else
// is refused with the step's sentence ("… unavailable: the file is not a PNG image."),
// so the editor never gets a picture it cannot show. An opened edit whose picture
// cannot be read is an error, not "no edits": answering nothing there would let the
// next save of the editor drop the stored annotations.
//
// Data URLs are "data:image/png;base64," and the standard Base64 of the bytes as read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/dispatch/blocking.h"
#include "desktop/dispatch/chooser.h"
#include "desktop/library_service/state.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::library_service::steps {

namespace fs = std::filesystem;

// ---- library -----------------------------------------------------------------------
// Keeps a capture in the slot's `held` table until its edits are saved, replacing one
// held under its id.
dispatch::StepResult<void> hold_until_edited(const window_shell::AppHandle& app, PendingCapture capture);
// Drops a held capture unsaved, on the blocking pool, even from a broken slot; returns at once.
void forget_held_capture(const window_shell::AppHandle& app, const std::string& id);
// None while saves or other counted work run (unless patience_over), else the number of
// captures not yet saved.
dispatch::StepResult<std::optional<std::size_t>> quit_check(const window_shell::AppHandle& app, bool patience_over);
// The capture ids of the editors that show the item of the active library (folders
// compared component by component, the id exactly).
dispatch::StepResult<std::vector<std::string>> editor_items_of_item(const window_shell::AppHandle& app,
                                                                    const std::string& item_id);

// ---- images -------------------------------------------------------------------------
struct EditorEdits {
  std::string capture_id;
  std::string base_data_url;
  core::json::Value document;
};
void to_json(core::json::Value& out, const EditorEdits& edits);

dispatch::StepResult<std::string> read_image_for_item(const fs::path& path);
dispatch::StepResult<std::string> read_unedited_image(const fs::path& path);
dispatch::StepResult<EditorEdits> opened_edits(const fs::path& path, std::string capture_id,
                                               core::json::Value document);

// ---- dialogs ------------------------------------------------------------------------
struct RestoreFolders {
  fs::path backup;
  fs::path destination;
};
dispatch::StepResult<std::optional<RestoreFolders>> restore_folders(const dispatch::Chooser& choose,
                                                                    const std::string& window);

}  // namespace quorbit::desktop::library_service::steps
