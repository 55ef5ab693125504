// Discarding an editor's capture and imported images. See discard.h.
#include "desktop/capture/discard.h"

#include <cstdio>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/png/png.h"
#include "core/tasks/tasks.h"
#include "desktop/capture/context.h"
#include "desktop/capture/editors.h"
#include "desktop/capture/png_check.h"
#include "desktop/capture/state.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/trash.h"
#include "desktop/platform/conventions.h"
#include "library/validate.h"

namespace quorbit::desktop::capture {

namespace {

using window_shell::DialogOptions;

// Throws an editor's capture away after a confirmation, and opens a PNG data URL as a new capture.
// Discarding reads what the editor shows, asks, reads it again, moves the capture to the Trash and
// closes the editor last. Importing checks the picture first, then saves it, starts its background
// reading and opens the editor. Dialog answers, decoding and closing pass through
// on_blocking_pool, which waits for the result, and failures travel back as sentences for the
// person.
template <class T, class Step>
std::expected<T, std::string> on_blocking_pool(Step step) {
  try {
    // The caller is held here until the step has finished, which is why a step may refer to the
    // caller's locals, as the one in open_imported_image does. An exception that arrives through
    // get becomes an ordinary error.
    return core::blocking_pool().submit(std::move(step)).get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The platform's one-item trash question about "this {what}".
std::string trash_question(std::string_view what) {
  std::string question = platform::conventions::current().trash.confirm_one;
  // A question without the words "this item" is returned as it is. The 9 is the length of those
  // words, so "this item" becomes "this screenshot" and the text around it stays.
  if (auto at = question.find("this item"); at != std::string::npos)
    question.replace(at, 9, fmt::format("this {}", what));
  return question;
}

// Asks on the blocking pool; Escape and closing the dialog answer false.
std::expected<bool, std::string> ask(const window_shell::AppHandle& app, DialogOptions dialog) {
  return on_blocking_pool<bool>([app, dialog = std::move(dialog)]() mutable -> std::expected<bool, std::string> {
    return app.dialogs().confirm(std::move(dialog)).get();
  });
}

void show_failure(const window_shell::AppHandle& app, const std::string& sentence) {
  std::fprintf(stderr, "Could not discard the capture: %s\n", sentence.c_str());
  DialogOptions dialog;
  dialog.title = "Quorbit capture";
  dialog.message = sentence;
  dialog.level = DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(dialog));  // not waited for
}

// The picture of an imported data URL, checked from its header before anything is
// decoded, then row by row at the size the header declares.
std::expected<records::EditorCapture, std::string> imported_capture(const std::string& data_url,
                                                                    std::shared_ptr<const std::string>& png) {
  auto bytes = png_data_url_bytes(data_url);
  if (!bytes) return std::unexpected(bytes.error());
  auto size = core::png::ihdr_size(*bytes);
  // With no readable size, the signature decides which sentence is given: without it the data is
  // not a PNG at all, while data that has it but no usable header falls through to the missing
  // dimensions.
  if (!size && !bytes->starts_with("\x89PNG\r\n\x1a\n"))
    return std::unexpected(std::string("The exported image is not a valid PNG."));
  // A zero size would leave the capture pending for ever: the library never stores it.
  if (!size || size->first == 0 || size->second == 0)
    return std::unexpected(std::string("The image has no dimensions."));
  if (auto valid = library::validate_png(*bytes, size->first, size->second); !valid)
    return std::unexpected(valid.error().message);
  // Set only once every check has passed, so after a refusal the caller's pointer is still null.
  // The bytes are moved into one shared string that the save and the background reading both use.
  png = std::make_shared<const std::string>(std::move(*bytes));
  return records::EditorCapture{core::new_uuid(), data_url, size->first, size->second, false};
}

}  // namespace

std::string discard_description(std::uint64_t annotation_count, bool was_cropped, bool held) {
  const std::string base =
      held ? std::string("The picture stays in your clipboard history.")
           : fmt::format("The original can be restored {}.", platform::conventions::current().trash.from_library);
  // The crop is named here only together with annotations; a crop alone has its own sentence
  // below. One annotation with a crop gives "Your 1 unsaved annotation and crop will be lost.",
  // and two without a crop give "Your 2 unsaved annotations will be lost."
  if (annotation_count > 0)
    return fmt::format("Your {} unsaved annotation{}{} will be lost. {}", annotation_count,
                       annotation_count == 1 ? "" : "s", was_cropped ? " and crop" : "", base);
  if (was_cropped) return fmt::format("Your unsaved crop will be lost. {}", base);
  return base;
}

std::expected<bool, std::string> discard_capture(const window_shell::AppHandle& app, const std::string& window,
                                                 std::uint64_t annotation_count, bool was_cropped) {
  if (!is_editor_label(window)) return std::unexpected(std::string(not_an_editor_sentence));
  auto& state = app.state<CaptureState>();
  // The result has two layers: an error ends the command, while an editor that shows no capture is
  // allowed and goes on to the question.
  auto shown = state.editor(window);
  if (!shown) return std::unexpected(shown.error());
  const bool held = *shown && library_service::is_held_capture(app, (*shown)->id);
  const auto& trash = platform::conventions::current().trash;
  DialogOptions dialog;
  dialog.parent = window;
  dialog.title = held ? std::string("Discard this picture’s edits?") : trash_question("screenshot");
  dialog.message = discard_description(annotation_count, was_cropped, held);
  dialog.level = DialogOptions::Level::warning;
  dialog.ok_label = held ? std::string("Discard") : trash.move_to;
  dialog.cancel_label = "Cancel";
  auto confirmed = ask(app, std::move(dialog));
  if (!confirmed) return std::unexpected(confirmed.error());
  if (!*confirmed) return false;

  // Read again because the dialog can stay open for a long time, and the editor may show another
  // capture by then or be gone. The capture moved to the Trash is the one shown now.
  shown = state.editor(window);
  if (!shown) return std::unexpected(shown.error());
  std::optional<std::string> capture_id;
  if (*shown) {
    capture_id = (*shown)->id;
    // The move comes before the closing: with the order reversed, a failed move would leave the
    // person without the editor and its unsaved edits.
    if (auto trashed = library_service::trash_capture(app, *capture_id); !trashed) {
      show_failure(app, trashed.error());
      return std::unexpected(trashed.error());
    }
  }
  // Runs for an editor without a capture too; capture_id is then empty and nothing was moved to
  // the Trash.
  auto closed =
      on_blocking_pool<void>([app, window, capture_id] { return close_discarded_editor(app, window, capture_id); });
  if (!closed) return std::unexpected(closed.error());
  return true;
}

std::expected<core::json::Value, std::string> open_imported_image(const window_shell::AppHandle& app,
                                                                  const std::string& data_url) {
  // Held in a local until the function returns, so the activity covers the checks, the save and
  // the opening. When it is refused, nothing has been decoded yet.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  std::shared_ptr<const std::string> png;
  auto capture = on_blocking_pool<records::EditorCapture>([&] { return imported_capture(data_url, png); });
  if (!capture) return std::unexpected(capture.error());
  auto context = records::library_context("imported", library_service::now(), {}, "", std::nullopt);
  // A capture the library could not store stays held (the report offers to retry) and
  // opens all the same; the page is answered why it is not in the library.
  std::optional<std::string> unsaved;
  if (auto saved = library_service::save_capture_png(app, *capture, png, context, ""); !saved) {
    library_service::report_save_error(app, saved.error());
    unsaved = saved.error();
  }
  library_service::read_image_in_background(app, capture->id, png, context, true);
  // An opening failure is answered first, even when the save failed too; the save's own failure
  // has already gone to report_save_error.
  if (auto opened = set_editor_capture_with_edits(app, *capture, std::nullopt); !opened)
    return std::unexpected(opened.error());
  if (unsaved)
    return std::unexpected(fmt::format("The capture is open, but it has not been saved to the library: {}", *unsaved));
  return core::json::Value(nullptr);
}

}  // namespace quorbit::desktop::capture
