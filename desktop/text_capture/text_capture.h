// The captured-text editor: the window that opens from a text card's Edit, the text it
// holds while open, the commands of its page, and the parking of an unsaved editor
// behind its card.
//
// One editor shows one capture (the id its library item and card share). Edits are
// mirrored into the card as they arrive. Closing an editor whose current text was saved
// to a file ends it; closing one that was not "parks" it: the window is hidden, its
// state kept and the card stays; Edit on the card shows the same window again with the
// edits. Removing the card destroys its parked editors.
//
//   | window                | "text-editor-<uuid>", URL "index.html?surface=text-editor&id=<id>" |
//   | page revisions        | only grow; an update at or below the stored one is ignored         |
//   | text                  | at most 4,194,304 bytes ("4 MB")                                    |
//
// Threading: one mutex over the editors, held only for map operations and, as the one
// exception, across preview::update_content (lock order: this state, then the preview
// state; the preview side never calls in here while holding its own lock). Window
// requests are posted; place_on_display and focus_window go to the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/json/json.h"
#include "desktop/ports/text_editors.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::text_capture {

struct TextCapture {
  std::string id;              // the capture (library item and card)
  std::string text;            // the current text
  std::uint64_t revision = 0;  // the page revision of text
  bool parked = false;         // hidden, with the card standing for it
};

// Also the preview cards' text editors (ports::TextEditors: edit and discard_parked below).
struct TextCaptureState : ports::TextEditors {
  using provides = window_shell::Offers<ports::TextEditors>;
  std::expected<void, std::string> edit(const window_shell::AppHandle& app, const std::string& id,
                                        const std::string& text) override;
  void discard_parked(const window_shell::AppHandle& app, const std::string& id) override;

  std::mutex mutex;                                      // guards editors
  std::unordered_map<std::string, TextCapture> editors;  // by window label
};

inline constexpr std::string_view kEditorPrefix = "text-editor-";

// Opens the editor of capture `id`, or shows its parked one (which keeps its own text).
std::expected<void, std::string> edit(const window_shell::AppHandle& app, const std::string& id,
                                      const std::string& text);
// Destroys and forgets every parked editor of capture `id`.
void discard_parked(const window_shell::AppHandle& app, const std::string& id);
// Window events of text editors; true when the window was one (no later handler runs).
bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event);
// Warms text recognition on the blocking pool and returns at once.
void prepare_after_launch(const window_shell::AppHandle& app);

// ---- commands (each acts on the editor of the calling window) -------------------------
std::expected<core::json::Value, std::string> get_text_capture(const window_shell::AppHandle& app,
                                                               const std::string& window);
std::expected<void, std::string> update_text_capture(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::string& text, std::uint64_t revision);
std::expected<void, std::string> copy_text_capture(const window_shell::AppHandle& app, const std::string& window);
std::expected<std::string, std::string> save_text_capture(const window_shell::AppHandle& app,
                                                          const std::string& window);
std::expected<void, std::string> discard_text_capture(const window_shell::AppHandle& app, const std::string& window);
std::expected<void, std::string> close_text_editor(const window_shell::AppHandle& app, const std::string& window);

}  // namespace quorbit::desktop::text_capture
