// The editor windows of captures. See editors.h.
#include "desktop/capture/editors.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/activity/state.h"
#include "core/png/png.h"
#include "core/tasks/tasks.h"
#include "desktop/capture/context.h"
#include "desktop/capture/editor_saving.h"
#include "desktop/capture/png_check.h"
#include "desktop/dispatch/blocking.h"
#include "desktop/library_service/file_names.h"
#include "desktop/library_service/steps.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/cards.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::capture {

namespace {

namespace json = core::json;

// The editors' records live in this one app-wide CaptureState, keyed by window label. The
// functions below change a record there and then move a window or card to match; where that second
// step can fail, they put the record back.
CaptureState& registry(const window_shell::AppHandle& app) { return app.state<CaptureState>(); }

Outcome from_shell(std::expected<void, window_shell::ShellError> done) {
  if (!done) return std::unexpected(done.error().message);
  return {};
}

// Refuses a calling window whose label is not an editor's, before the command reads the registry
// or asks anything of the window.
Outcome editor_caller(const std::string& window) {
  if (!is_editor_label(window)) return std::unexpected(std::string(not_an_editor_sentence));
  return {};
}

// Whether the fixed window exists and has no capture: it is loaded and waits for one.
std::expected<bool, std::string> fixed_window_empty(const window_shell::AppHandle& app) {
  // A window that does not exist yet is not counted as empty, so open_editor sends it no
  // "capture-ready".
  if (!app.window("editor")) return false;
  auto shown = registry(app).editor("editor");
  if (!shown) return std::unexpected(shown.error());
  return !shown->has_value();
}

// Opens the capture in an editor (steps shared by both openings): the label it went to.
std::expected<std::string, std::string> open_editor(const window_shell::AppHandle& app,
                                                    const records::EditorCapture& capture, bool from_preview,
                                                    std::optional<records::OpenedEdits> edits,
                                                    bool ready_even_when_found) {
  // Read before place_editor, which may give the fixed window this capture; asked afterwards, the
  // window would no longer look empty and its loaded page would never be told.
  auto empty = fixed_window_empty(app);
  if (!empty) return std::unexpected(empty.error());
  auto& state = registry(app);
  auto placed = state.place_editor(capture, from_preview);
  // Stored before the window is shown, so that they are already there when the page asks for them
  // through editor_opened_edits.
  if (edits) state.set_opened_edits(placed.label, capture.id, std::move(*edits));
  if (auto shown = windows::show_window_exact(app, placed.label); !shown) {
    // Takes back just the entry this call added. An entry that was found belongs to an editor that
    // had the capture before, and must outlive this failure.
    if (placed.added) (void)state.remove_editor(placed.label);
    return std::unexpected(shown.error());
  }
  // When the fixed window was empty, a newly placed capture is announced in both openings. If an
  // entry was found instead, a card's Edit passes false and stays quiet, while a library opening
  // passes true, because it may bring new opened edits.
  if (*empty && (placed.added || ready_even_when_found))
    window_shell::AppHandle(app).emit_to(placed.label, "capture-ready", to_json(capture));
  return placed.label;
}

void show_error_dialog(const window_shell::AppHandle& app, std::string title, std::string message) {
  window_shell::DialogOptions dialog;
  dialog.title = std::move(title);
  dialog.message = std::move(message);
  dialog.level = window_shell::DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(dialog));  // not waited for
}

// The library save of one editor's edits, on the blocking pool under an activity lease:
// whether the capture was still held in memory and what was not kept, or the failure's
// sentence.
std::expected<EditsSaved, std::string> save_to_library(const window_shell::AppHandle& app, const UnsavedEdits& edits) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  try {
    // Blocks the calling thread until the pool has finished, with the lease held throughout, so
    // this must not run on the main thread. The job owns copies of the handle and the edits.
    return core::blocking_pool().submit([app, edits] { return save_editor_edits(app, edits); }).get();
  } catch (const std::exception& e) {
    // get() rethrows what the job threw. Turning it into a sentence gives callers one failure
    // path, on which they put the edits back.
    return std::unexpected(fmt::format("The library operation stopped: {}", e.what()));
  }
}

// Runs after a successful save, from the background save and from save_editor_now alike. A warning
// does not hold back the events, since the library's picture has been saved even then.
void announce_saved(const window_shell::AppHandle& app, const EditsSaved& saved) {
  window_shell::AppHandle(app).emit("library-changed", nullptr);
  if (saved.was_held) window_shell::AppHandle(app).emit_to("library", "clipboard-edit-saved", nullptr);
  // The picture is in the library but its annotations are not: the user must not be
  // left believing they can be changed later.
  if (saved.warning) show_error_dialog(app, "Annotations not kept", *saved.warning);
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------

Outcome edit_preview_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture) {
  auto& state = registry(app);
  // An editor that already has the capture wins over a new one, whether it is parked or open;
  // was_parked remembers which, for the way back.
  if (auto resumed = state.resume_editor(capture.id)) {
    const auto& [label, was_parked] = *resumed;
    windows::reopen_editor_work(app, label);
    if (auto shown = windows::show_window_exact(app, label); !shown) {
      // The window did not appear, so a parked editor is parked again and can be resumed later.
      // One that was already open keeps its state.
      if (was_parked) (void)state.park_editor(label);
      return std::unexpected(shown.error());
    }
    return {};
  }
  auto opened = open_editor(app, capture, true, std::nullopt, false);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

Outcome set_editor_capture_with_edits(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                                      std::optional<records::OpenedEdits> edits) {
  auto opened = open_editor(app, capture, false, std::move(edits), true);
  // An entry ensure_source made for an editor that did not open goes again.
  release_metadata_if_unused(app, capture.id);
  // Returned only now, so that the release above runs whether or not the editor opened.
  if (!opened) return std::unexpected(opened.error());
  return {};
}

std::expected<bool, std::string> show_open_editor(const window_shell::AppHandle& app,
                                                  const std::vector<std::string>& capture_ids) {
  auto label = registry(app).open_editor_for(capture_ids);
  // Finding no open editor is an answer, not an error: the caller gets false and can open one
  // itself.
  if (!label) return false;
  if (auto shown = windows::show_window_exact(app, *label); !shown) return std::unexpected(shown.error());
  return true;
}

// ---- closing ---------------------------------------------------------------------------

std::expected<bool, std::string> return_editor_to_preview(const window_shell::AppHandle& app,
                                                          const std::string& label) {
  auto cards = app.try_state<ports::CardState>();
  // While the cards are exiting there is no card to go back to, so the window is left to be
  // destroyed.
  if (cards && cards->exiting()) return false;
  auto& state = registry(app);
  // A picture already saved to a file (see mark_editor_saved) needs no card again: its cards are
  // dismissed, the editor is marked discarded and the window may go. If the dismissal fails, the
  // editor is not marked.
  if (auto picture = state.card_picture(label); picture && cards && cards->card_saved(app, *picture)) {
    if (auto dismissed = cards->dismiss_capture(app, picture->id); !dismissed)
      return std::unexpected(dismissed.error());
    (void)state.discard_editor(label);
    return false;
  }
  // Parking comes before hiding and yields the capture that the card will show. An editor that
  // cannot be parked is left to be destroyed.
  auto parked = state.park_editor(label);
  if (!parked) return false;
  // Reverses the steps below when one fails: the record is resumed, the window's work reopened and
  // the window made visible, so the user never ends up with neither editor nor card. Failures in
  // here are ignored, and the first error is the one reported.
  auto undo = [&](std::string error) -> std::expected<bool, std::string> {
    (void)state.resume_editor(parked->id);
    windows::reopen_editor_work(app, label);
    (void)app.set_visible(label, true);
    return std::unexpected(std::move(error));
  };
  if (auto hidden = app.set_visible(label, false); !hidden) return undo(hidden.error().message);
  auto shown_cards = app.try_state<ports::CardShow>();
  if (!shown_cards) return undo(std::string(ports::previews_unavailable));
  // The card comes last, once the window is hidden. If it cannot be shown, undo brings the editor
  // back.
  if (auto shown = shown_cards->show_prepared_card(app, records::PreviewContent{*parked}, std::nullopt, std::nullopt);
      !shown)
    return undo(shown.error());
  (void)state.refresh_card(app, label);  // a preview accepted meanwhile is not lost
  return true;
}

bool save_editor_edits(const window_shell::AppHandle& app, const std::string& label) {
  // Taken on the caller's thread, before anything is posted: the save then owns the edits and no
  // longer depends on the window, which may be destroyed meanwhile.
  auto unsaved = registry(app).take_unsaved(label);
  if (!unsaved) return false;
  // The task thread does the waiting inside save_to_library, so the caller, often the main thread
  // during a close, returns at once. True therefore means that there were edits to save, not that
  // they are stored.
  bool posted = core::task_pool().post([app, label, edits = std::move(*unsaved)] {
    auto saved = save_to_library(app, edits);
    if (saved) {
      announce_saved(app, *saved);
      return;
    }
    std::fprintf(stderr, "Could not save editor changes: %s\n", saved.error().c_str());
    // Puts the edits back if the editor still exists. The answer picks the sentence: with the
    // editor gone, the user must not be told that the edits are still there.
    bool still_open = registry(app).restore_unsaved(label, edits.previous, edits.version);
    std::string lead = still_open ? "Your edits are still in the editor. Quorbit tries again when you close it, or "
                                    "you can save a copy to a folder."
                                  : "Your edits could not be saved to the library.";
    show_error_dialog(app, "Edits not saved", fmt::format("{}\n\n{}", lead, saved.error()));
  });
  if (!posted) std::fprintf(stderr, "Could not save editor changes: the task pool has stopped.\n");
  return true;
}

bool save_all_editor_edits(const window_shell::AppHandle& app) {
  bool any = false;
  // The call stands left of || on purpose. With `any || save_editor_edits(...)`, the first started
  // save would short-circuit the rest, and of two editors with edits the second would not be
  // saved.
  for (const auto& label : registry(app).labels()) any = save_editor_edits(app, label) || any;
  return any;
}

void editor_destroyed(const window_shell::AppHandle& app, const std::string& label) {
  auto& state = registry(app);
  // Must be asked before remove_editor, since the answer comes from the record that it removes.
  auto never_saved = state.never_saved(label);
  auto removed = state.remove_editor(label);
  // No record means that this window has nothing left to release.
  if (!removed) return;
  // A capture held only for this editor is let go; one that saved keeps it for its save.
  if (never_saved.value_or(false)) library_service::steps::forget_held_capture(app, removed->id);
  if (auto cards = app.try_state<ports::CardState>()) cards->forget_destroyed_editor(app, removed->id);
  release_metadata_if_unused(app, removed->id);
}

void discard_parked_editors(const window_shell::AppHandle& app, const std::string& capture_id) {
  // The records are taken out of the registry first; the windows are destroyed afterwards, from
  // the returned labels, without relying on the registry.
  auto labels = registry(app).take_parked(capture_id);
  auto windows = app.state<platform::Shell>().windows;
  for (const auto& label : labels) {
    if (!app.window(label)) continue;
    // A failure is logged and the loop goes on, so one stubborn window does not keep the others
    // alive.
    if (auto destroyed = windows->destroy_parked_editor(app, label); !destroyed)
      std::fprintf(stderr, "Could not destroy dismissed editor: %s\n", destroyed.error().display().c_str());
  }
}

Outcome close_discarded_editor(const window_shell::AppHandle& app, const std::string& label,
                               const std::optional<std::string>& capture_id) {
  auto& state = registry(app);
  // Marked before the close is requested, so that the close already finds the editor discarded.
  // The result says whether it came from a card, which is set again if the request is refused.
  bool from_preview = state.discard_editor(label);
  if (auto requested = app.request_close(label); !requested) {
    if (from_preview) state.set_from_preview(label);
    return std::unexpected(requested.error().message);
  }
  // The cards are dismissed only after the close request was accepted; a refused close leaves them
  // in place. Without an id the work ends here.
  if (!capture_id) return {};
  auto cards = app.try_state<ports::CardState>();
  if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
  return cards->dismiss_capture(app, *capture_id);
}

std::string editor_file_name(const window_shell::AppHandle& app, const std::string& label) {
  // A failed lookup, an editor without a capture and a capture the library has no name for all
  // fall through to the platform's default name.
  if (auto shown = registry(app).editor(label); shown && *shown) {
    if (auto name = library_service::capture_file_name(app, (*shown)->id, "png")) return *name;
  }
  return app.state<platform::Shell>().programs->screenshot_file_name();
}

Outcome mark_editor_saved(const window_shell::AppHandle& app, const std::string& label, const std::string& data_url) {
  auto shown = registry(app).editor(label);
  if (!shown) return std::unexpected(shown.error());
  // An editor without a capture has no card to mark, which counts as success.
  if (!*shown) return {};
  records::EditorCapture picture = **shown;
  // Changes a copy: the card is told of the picture as it was written to the file, while the
  // registry's own record stays as it is.
  picture.data_url = data_url;
  auto cards = app.try_state<ports::CardState>();
  if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
  return cards->mark_saved(app, records::PreviewContent{std::move(picture)});
}

// ---- commands ---------------------------------------------------------------------------

Outcome update_editor_preview(const window_shell::AppHandle& app, const std::string& window,
                              const std::string& data_url, std::uint64_t revision,
                              const std::optional<PreviewBase>& base, const std::optional<PreviewEdits>& edits) {
  if (auto caller = editor_caller(window); !caller) return caller;
  // Limits the Base64 text, before it is copied into the job. At four characters for three bytes,
  // 134,217,728 characters hold at most 100,663,296 bytes of PNG.
  if (data_url.size() > max_preview_data_url)
    return std::unexpected(std::string("The screenshot preview is too large."));
  auto check = [data_url]() -> std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> {
    auto png = png_data_url_bytes(data_url);
    if (!png) return std::unexpected(png.error());
    auto size = core::png::ihdr_size(*png);
    if (!size) return std::unexpected(std::string("The screenshot preview has no dimensions."));
    auto [width, height] = *size;
    // Widened to 64 bits before multiplying: 65,536 × 65,536 would wrap to 0 in 32 bits and pass.
    // 20,000 × 10,000 is exactly 200,000,000 and is still accepted.
    if (width == 0 || height == 0 || std::uint64_t(width) * height > max_preview_pixels)
      return std::unexpected(std::string("The screenshot preview dimensions are invalid."));
    if (auto rows = check_png_rows(*png, width, height); !rows) return std::unexpected(rows.error());
    return *size;
  };
  std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> size;
  try {
    size = core::blocking_pool().submit(std::move(check)).get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!size) return std::unexpected(size.error());
  // Reached only when the checks passed, so a refused picture leaves the registry unchanged. The
  // size handed on is the one read from the PNG header, not a claim of the page.
  auto accepted = registry(app).update_preview(app, window, data_url, size->first, size->second, revision, base, edits);
  if (!accepted) return std::unexpected(accepted.error());
  return {};
}

std::expected<json::Value, std::string> editor_opened_edits(const window_shell::AppHandle& app,
                                                            const std::string& window) {
  auto opened = registry(app).opened_edits(window);
  // JSON null tells the page that it has no stored edits to reopen; a failure to read them is an
  // error instead.
  if (!opened) return json::Value(nullptr);
  auto edits = dispatch::on_blocking_pool([opened = std::move(*opened)] {
    return library_service::steps::opened_edits(opened.edits.base_path, opened.capture_id, opened.edits.document);
  });
  if (!edits) return std::unexpected(edits.error());
  json::Value out;
  to_json(out, *edits);
  return out;
}

// Unlike save_editor_edits, this waits for the library and returns a failure to the page instead
// of showing a dialog. False means that there was nothing to save.
std::expected<bool, std::string> save_editor_now(const window_shell::AppHandle& app, const std::string& window) {
  if (auto caller = editor_caller(window); !caller) return std::unexpected(caller.error());
  auto& state = registry(app);
  auto edits = state.take_unsaved(window);
  if (!edits) return false;
  auto saved = save_to_library(app, *edits);
  // The edits were taken out above, so they are put back for a later save or the close to try
  // again.
  if (!saved) {
    (void)state.restore_unsaved(window, edits->previous, edits->version);
    return std::unexpected(saved.error());
  }
  announce_saved(app, *saved);
  return true;
}

Outcome set_editor_preview_owed(CaptureState& state, const std::string& window, bool owed) {
  if (auto caller = editor_caller(window); !caller) return caller;
  state.set_preview_owed(window, owed);
  return {};
}

// Success means that the close request was accepted, not that the window is gone: the close may
// still be held for the page's last preview.
Outcome close_editor(const window_shell::AppHandle& app, const std::string& window) {
  if (auto caller = editor_caller(window); !caller) return caller;
  return from_shell(app.request_close(window));
}

}  // namespace quorbit::desktop::capture
