// The editor windows of captures, seen from the back end: opening an editor for a card or
// a library item (reusing a window that already shows the capture), the page's previews
// for its card, the close held once while the page owes its card that preview, saving
// the edits on close, on demand and at exit, returning an editor opened from a card to
// its card (the window hidden and parked for reuse), tearing parked windows down when
// their card goes, and cleaning up when a window is destroyed. The records live in
// CaptureState (state.h).
//
// Events to an editor window (to it only):
//   "capture-ready"          the window's EditorCapture; when an already loaded, empty
//                            "editor" window is given a capture
//   "editor-close-requested" null; its close was held for the page's last preview
//   "editor-hidden"          null; it is being closed, sent before its edits are saved
// and "library-changed" (all windows) after edits were saved, "clipboard-edit-saved"
// (to "library") when the capture was still held in memory then.
//
// Limits of a page's preview: a data URL of at most 134,217,728 bytes, a PNG whose header
// declares a non-zero size of at most 200,000,000 pixels; the rows are checked without
// decoding the whole picture at once.
//
// Threading: the commands run on the task pool and do their PNG checks and library work
// on the blocking pool; the window events run on the main thread and only start saves,
// so the main loop never waits for the library. No window, platform or library call is
// made while the registry's lock is held (except refreshing a card, which comes after it
// in the lock order).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/capture/state.h"

namespace quorbit::desktop::capture {

using Outcome = std::expected<void, std::string>;

inline constexpr std::uint64_t max_preview_data_url = 134'217'728;
inline constexpr std::uint64_t max_preview_pixels = 200'000'000;

// ---- opening -----------------------------------------------------------------------------
// A card's Edit: the editor that shows the capture (a parked one is taken back), else a
// new one ("editor" when free, else "editor-{uuid}").
Outcome edit_preview_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture);
// A library item, a clipboard image or an imported image: a parked editor of the capture
// is not reused; the opened edits go to the editor that shows it.
Outcome set_editor_capture_with_edits(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                                      std::optional<records::OpenedEdits> edits);
// Shows the most recently focused open editor of one of the captures; false when none.
std::expected<bool, std::string> show_open_editor(const window_shell::AppHandle& app,
                                                  const std::vector<std::string>& capture_ids);

// ---- closing -----------------------------------------------------------------------------
// True when the window was hidden and parked and must stay; false lets it be destroyed.
std::expected<bool, std::string> return_editor_to_preview(const window_shell::AppHandle& app, const std::string& label);
// Starts the save of the editor's unsaved edits; false when there is nothing to save.
bool save_editor_edits(const window_shell::AppHandle& app, const std::string& label);
// Starts the saves of every editor; true when any started (the exit then waits).
bool save_all_editor_edits(const window_shell::AppHandle& app);
void editor_destroyed(const window_shell::AppHandle& app, const std::string& label);
// The capture's card went: its parked editors are torn down.
void discard_parked_editors(const window_shell::AppHandle& app, const std::string& capture_id);
// The closing step of a discard: marks the editor discarded, closes it and dismisses the
// capture's cards when given one.
Outcome close_discarded_editor(const window_shell::AppHandle& app, const std::string& label,
                               const std::optional<std::string>& capture_id);

// The name to save the editor's picture under; the platform's default name when the
// library has none. Never fails.
std::string editor_file_name(const window_shell::AppHandle& app, const std::string& label);
// The editor's picture was saved to a file: its card is dismissed instead of shown again
// when the editor closes on that picture.
Outcome mark_editor_saved(const window_shell::AppHandle& app, const std::string& label, const std::string& data_url);

// ---- commands of the editor page (window: the calling window's label) --------------------
Outcome update_editor_preview(const window_shell::AppHandle& app, const std::string& window,
                              const std::string& data_url, std::uint64_t revision,
                              const std::optional<PreviewBase>& base, const std::optional<PreviewEdits>& edits);
std::expected<core::json::Value, std::string> editor_opened_edits(const window_shell::AppHandle& app,
                                                                  const std::string& window);
std::expected<bool, std::string> save_editor_now(const window_shell::AppHandle& app, const std::string& window);
Outcome set_editor_preview_owed(CaptureState& state, const std::string& window, bool owed);
Outcome close_editor(const window_shell::AppHandle& app, const std::string& window);

}  // namespace quorbit::desktop::capture
