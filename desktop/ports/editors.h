#pragma once
// The editor windows of captures, as other features reach them: opening one for a card, a
// library item or a clipboard image, finding the one that shows a capture, and what a save
// to a file needs of it. Offered by the capture feature's state; absent when that state is
// not managed, so no editor can be open. Thread-safe; the operations that open or show a
// window do their window work on the main thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/records/editor_capture.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

inline constexpr std::string_view capture_state_unavailable_sentence = "Capture state is unavailable.";

struct Editors {
  using Outcome = std::expected<void, std::string>;
  virtual ~Editors() = default;

  // Shows the most recently focused open editor of one of the captures; false when none.
  // Absent: false.
  virtual std::expected<bool, std::string> show_open_editor(const window_shell::AppHandle& app,
                                                            const std::vector<std::string>& capture_ids) = 0;
  // Opens a library item, clipboard image or imported image in an editor with its stored
  // edits. Absent: "Capture state is unavailable.".
  virtual Outcome set_editor_capture_with_edits(const window_shell::AppHandle& app,
                                                const records::EditorCapture& capture,
                                                std::optional<records::OpenedEdits> edits) = 0;
  // A card's Edit: the editor that shows the capture, else a new one. Absent: "Capture
  // state is unavailable.".
  virtual Outcome edit_preview_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture) = 0;
  // The capture's card went: its parked editors are torn down. Absent: nothing.
  virtual void discard_parked_editors(const window_shell::AppHandle& app, const std::string& capture_id) = 0;
  // The name to save the editor's picture under; the platform's default name when the
  // library has none. Absent: the consumer asks the platform for its default name.
  virtual std::string editor_file_name(const window_shell::AppHandle& app, const std::string& label) = 0;
  // The editor's picture was saved to a file (its card is dismissed when the editor closes
  // on it). Absent: success, there is no editor to mark.
  virtual Outcome mark_editor_saved(const window_shell::AppHandle& app, const std::string& label,
                                    const std::string& data_url) = 0;
  // A metadata entry for the capture when it has none (no area, no windows, its size).
  // Absent: nothing.
  virtual void ensure_source(const std::string& id, std::uint32_t width, std::uint32_t height) = 0;
  // The most recently focused editor, preferring those not parked; unparks it. Absent: none.
  virtual std::optional<std::string> resume_current_editor() = 0;
  // Whether an editor shows the capture. Absent: false.
  virtual bool has_open_editor(const std::string& capture_id) = 0;
  // The capture the editor window shows; none for an empty editor or another window.
  // Absent: none.
  virtual std::expected<std::optional<records::EditorCapture>, std::string> editor(const std::string& label) = 0;
};

}  // namespace quorbit::desktop::ports
