// Captures on their way into the library. A new capture is registered in the slot's
// `pending` table before its save starts and stays there until the store has it, so a
// failed save loses nothing: the user is told ("Capture not saved") and can retry from
// that dialog, from the library window (`library_retry_saves`), when quitting, or when a
// restored library becomes active. Pictures opened in the editor from outside the
// library wait in `held` until their edits are saved; `references` remembers which
// library and item every saved capture became; `discarded` makes a capture discarded
// before its save finished end up in Trash.
//
// Life of a capture: registered (pending) → saved (reference recorded, "library-changed")
// or failed (still pending, reported) → retried. A second registration under the same
// id replaces the first, so the content a save reports as stored is the newest. A new
// screenshot is registered while its PNG is still being encoded: its save waits for the
// encoder without holding the slot, and a failed encode drops the registration (there
// is nothing a retry could store).
//
// Threading: the slot operations take the locked LibrarySlot (their callers run them in
// with_slot); the app-level routines may be called from any thread but the main one,
// because they wait for the library. begin_save returns once the capture is registered.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "desktop/library_service/state.h"
#include "desktop/records/editor_capture.h"

namespace quorbit::desktop::library_service {

using SaveResult = std::expected<void, std::string>;

// ---- building a pending capture -----------------------------------------------------

// The context to store: system overlays dropped, at most 100 sources of at most 10,000
// elements, texts cut at a character boundary (16 MiB texts, 1,000-byte application
// names, 16,000-byte window titles), visible fractions clamped to 0..1 (not finite:
// absent), elements with a non-finite or negative frame dropped, an empty time made now
// and an empty mode "unknown". Applying it twice changes nothing.
library::CaptureContext normalize_context(std::optional<library::CaptureContext> context);
// The first source's window title when it is not blank, else "{kind} · {application}",
// else the kind title; cut to 160 characters.
std::string capture_title(const library::CaptureContext& context, std::string_view kind_title);

PendingCapture text_pending(std::string id, std::string text, std::optional<library::CaptureContext> context,
                            std::string note);
PendingCapture image_pending(const records::EditorCapture& capture, std::shared_ptr<const std::string> png,
                             std::optional<library::CaptureContext> context, std::string note);

// ---- on the locked slot ---------------------------------------------------------------

// Stores one capture in the active library (its id becomes the item id) and links it
// in `references`; moves it to Trash at once when its id was discarded. Leaves the
// tables `pending` and `held` to its callers.
SaveResult persist_pending(LibrarySlot& slot, const PendingCapture& capture);
// Registers the capture in `pending` (replacing an earlier one under its id), fires the
// signal, stores it and removes it from `pending` on success.
SaveResult persist_registered_pending(LibrarySlot& slot, PendingCapture capture, std::promise<void>* registered);
// Stores every pending capture, in ascending id order; "{id}: {sentence}" per failure.
std::vector<std::string> retry_pending(LibrarySlot& slot);

enum class HeldOutcomeKind { unsaved, saved, unavailable };
struct HeldOutcome {
  HeldOutcomeKind kind = HeldOutcomeKind::unsaved;
  std::string item_id;  // for saved
  friend bool operator==(const HeldOutcome&, const HeldOutcome&) = default;
};
HeldOutcome held_outcome_in(LibrarySlot& slot, const std::string& id);

// Runs work(library, item id) on the library the capture was saved in: a held or
// pending capture is stored first; another library than the active one is opened for
// the call and closed again.
std::expected<std::string, std::string> referenced_library(
    LibrarySlot& slot, const std::string& id,
    const std::function<std::expected<std::string, std::string>(library::Library&, const std::string&)>& work);

// Runs work(library, item id) on the library the capture's reference names, without
// storing held or pending captures first: "This capture is no longer linked to its
// library." without one, `unavailable` when another library's folder has no
// "library.json" (its drive is gone).
std::expected<std::string, std::string> with_reference(
    LibrarySlot& slot, const std::string& id, std::string_view unavailable,
    const std::function<std::expected<std::string, std::string>(library::Library&, const std::string&)>& work);

// ---- from the application ----------------------------------------------------------------

// "Library save failed: {}" on stderr and the dialog "Capture not saved", whose "Retry
// saves" retries every pending save (and reports what still fails). Returns at once.
void report_save_error(const window_shell::AppHandle& app, const std::string& error);

// Holding and forgetting a capture are blocking steps (desktop/library_service/steps.h).
bool is_held_capture(const window_shell::AppHandle& app, const std::string& id);
std::expected<HeldOutcome, std::string> held_outcome(const window_shell::AppHandle& app, const std::string& id);

// The save of one registered capture, waited for: "library-changed" after success.
// A lease refused by the updater drops the capture unregistered.
SaveResult persist_registered(const window_shell::AppHandle& app, PendingCapture capture,
                              std::shared_ptr<std::promise<void>> registered = nullptr);
// Starts the save and returns once the capture is registered (or its save has ended).
std::shared_future<SaveResult> begin_save(const window_shell::AppHandle& app, PendingCapture capture);
std::shared_future<SaveResult> begin_capture_png_save(const window_shell::AppHandle& app,
                                                      const records::EditorCapture& capture,
                                                      std::shared_ptr<const std::string> png,
                                                      std::optional<library::CaptureContext> context, std::string note);
// The same for a picture whose PNG is still being encoded: it is registered at once and
// stored when the encoder has finished; a failed encode answers the encoder's sentence
// and leaves nothing pending.
std::shared_future<SaveResult> begin_capture_png_save(const window_shell::AppHandle& app,
                                                      const records::EditorCapture& capture,
                                                      std::shared_ptr<const records::PendingPng> png,
                                                      std::optional<library::CaptureContext> context, std::string note);
std::shared_future<SaveResult> begin_text_save(const window_shell::AppHandle& app, std::string id, std::string text,
                                               std::optional<library::CaptureContext> context, std::string note);
SaveResult save_capture_png(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                            std::shared_ptr<const std::string> png, std::optional<library::CaptureContext> context,
                            std::string note);
// The capture's data URL must be a PNG data URL with valid Base64.
SaveResult save_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                        std::optional<library::CaptureContext> context, std::string note);
SaveResult save_color(const window_shell::AppHandle& app, std::string id, std::string hex,
                      std::optional<library::CaptureContext> context, std::string note);

// The lines joined by line feeds, none after the last.
std::string join_lines(const std::vector<std::string>& lines);

// Retries every pending save; "library-changed" after the attempt; "{n} captures remain
// unsaved:\n{lines}" when some still fail.
SaveResult library_retry_saves(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::library_service
