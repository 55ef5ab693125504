// The screenshot feature's managed state: the registry of editor windows (one record per
// editor window, in memory only), the capture metadata caches, the focus stamps and the
// flag that lets one capture run at a time.
//
// Editor window labels: "editor" (the fixed label, used while it is free) or "editor-"
// followed by a lower-case UUID. A command that must come from an editor accepts exactly
// "editor" or a label of 7 characters or more that begins with "editor-".
//
// An entry's life: made when its window is opened or reused for a capture (from a card:
// from_preview set; from the library: opened edits possibly filled); focus takes a fresh
// stamp; the page's previews replace `preview`, `current`, `edits` and `revision`; a
// close request toggles `close_held` while the page owes its card a preview; closing
// back to the card sets `parked`; showing it again clears it; discarding sets
// `discarded`; the window's destruction removes the entry.
//
// Wire forms read from the editor page (keys and words exactly):
//   PreviewBase   "opened" | "original" | "edited"
//   EditsBase     "opened" | "original" | "opened_edits" | {"edited": {"data_url": text}}
//                 (other keys inside "edited" are ignored)
//   PreviewEdits  {"base": EditsBase, "document": any} (other keys ignored), or the
//                 array [base, document]
// and written to it:
//   EditorEdits   {"capture_id", "base_data_url", "document"}
//
// Threading: thread-safe. `editors_mutex` guards the registry and is held only for one
// operation; the lock order is the registry, then the metadata caches (each its own
// mutex), then the preview cards' lock (a preview refreshes its card under the registry
// lock). Callers must not hold the preview cards' lock when they call in here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "desktop/capture/editor_capture.h"
#include "desktop/platform/types.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/capture_metadata.h"
#include "desktop/ports/captures.h"
#include "desktop/ports/editors.h"
#include "desktop/records/capture_context.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::capture {

inline constexpr std::string_view not_an_editor_sentence = "This window is not an editor.";
inline constexpr std::string_view state_unavailable_sentence = ports::capture_state_unavailable_sentence;
inline constexpr std::string_view editor_gone_sentence = "This editor is no longer available.";

// "editor", or "editor-" and anything after it (7 characters at least).
bool is_editor_label(std::string_view label);

// What planning needs to ground an editor request (records/capture_context.h).

// Which version of the picture a card shows: as opened, the original capture, or a new
// rendering (its PNG data URL). Equal when the same kind and, for edited, the same URL.
struct PreviewVersion {
  enum class Kind { opened, original, edited };
  Kind kind = Kind::opened;
  std::string data_url;  // only for edited
  static PreviewVersion edited(std::string url) { return {Kind::edited, std::move(url)}; }
  friend bool operator==(const PreviewVersion&, const PreviewVersion&) = default;
};

enum class PreviewBase { opened, original, edited };
core::json::Result<void> decode(const core::json::Value& value, PreviewBase& out);

struct EditsBase {
  enum class Kind { opened, original, opened_edits, edited };
  Kind kind = Kind::opened;
  std::string data_url;  // only for edited
  friend bool operator==(const EditsBase&, const EditsBase&) = default;
};
core::json::Result<void> decode(const core::json::Value& value, EditsBase& out);
void to_json(core::json::Value& out, const EditsBase& base);

struct PreviewEdits {
  EditsBase base;
  core::json::Value document;  // the editor's own document, passed through unread
  friend bool operator==(const PreviewEdits&, const PreviewEdits&) = default;
};
core::json::Result<void> decode(const core::json::Value& value, PreviewEdits& out);

// The stored edits an editor was opened with (records/editor_capture.h).

// What one save of an editor hands to the library.
struct UnsavedEdits {
  std::string capture_id;
  std::string data_url;                  // the capture's own picture
  std::optional<std::string> base_path;  // of the opened edits
  PreviewVersion previous;               // `saved` before this save, restored when it fails
  PreviewVersion version;                // the version being saved
  std::optional<PreviewEdits> edits;
};

struct EditorEntry {
  records::EditorCapture capture;                 // what the window was opened with; never changes
  std::optional<records::EditorCapture> preview;  // the page's latest rendering for the card
  std::optional<records::OpenedEdits> opened;
  PreviewVersion current;  // what the card shows now
  PreviewVersion saved;    // last handed to the library
  std::optional<PreviewEdits> edits;
  std::uint64_t revision = 0;  // of the latest accepted preview
  std::uint64_t focus = 0;     // stamp of the last focus (or of the opening)
  bool discarded = false;      // nothing of this editor is saved any more
  bool from_preview = false;   // opened from a card; returns to it on close
  bool parked = false;         // hidden and kept while its card is shown again
  bool preview_owed = false;   // the page still owes its card a preview
  bool close_held = false;     // one close was held back for that preview

  // The picture its card shows: the latest preview, else the capture.
  const records::EditorCapture& card_picture() const { return preview ? *preview : capture; }
};

class CaptureState : public ports::Editors,
                     public ports::CaptureMetadataCache,
                     public ports::RunningCapture<ports::CaptureKind::screenshot>,
                     public ports::Captures {
 public:
  using provides = window_shell::Offers<ports::Editors, ports::CaptureMetadataCache,
                                        ports::RunningCapture<ports::CaptureKind::screenshot>, ports::Captures>;
  // A screenshot, window or text capture is being taken (what `busy` says).
  bool running() const override { return busy.load(std::memory_order_acquire); }
  // The guards of one capture at a time, then the action's capture (dispatch.cpp).
  std::expected<void, std::string> capture(const window_shell::AppHandle& app, platform::HotkeyAction action) override;

  // ---- what other features ask of the capture (ports/): editors.h, context.h
  std::expected<bool, std::string> show_open_editor(const window_shell::AppHandle& app,
                                                    const std::vector<std::string>& capture_ids) override;
  Outcome set_editor_capture_with_edits(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                                        std::optional<records::OpenedEdits> edits) override;
  Outcome edit_preview_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture) override;
  void discard_parked_editors(const window_shell::AppHandle& app, const std::string& capture_id) override;
  std::string editor_file_name(const window_shell::AppHandle& app, const std::string& label) override;
  Outcome mark_editor_saved(const window_shell::AppHandle& app, const std::string& label,
                            const std::string& data_url) override;
  std::optional<records::CaptureMetadata> metadata_for_capture(const window_shell::AppHandle& app,
                                                               const std::string& id) override;
  std::optional<records::CaptureMetadata> metadata_for_image(const window_shell::AppHandle& app,
                                                             const std::string& key) override;
  void release_metadata_if_unused(const window_shell::AppHandle& app, const std::string& id) override;

  // ---- the registry ------------------------------------------------------------------
  void note_focus(const std::string& label);
  // Parks an editor opened from a card; its card picture, or none (and no change).
  std::optional<records::EditorCapture> park_editor(const std::string& label);
  struct Opened {
    std::string capture_id;
    records::OpenedEdits edits;
  };
  std::optional<Opened> opened_edits(const std::string& label);
  // The version to save (marked saved at once), or none when nothing changed.
  std::optional<UnsavedEdits> take_unsaved(const std::string& label);
  // After a failed save: `saved` goes back to `previous` unless a newer save took over.
  // False for an unknown label.
  bool restore_unsaved(const std::string& label, const PreviewVersion& previous, const PreviewVersion& expected);
  // A metadata entry for the capture when it has none: no area, no windows, its size.
  void ensure_source(const std::string& id, std::uint32_t width, std::uint32_t height) override;
  void ensure_source(const records::EditorCapture& capture) {
    ensure_source(capture.id, capture.width, capture.height);
  }
  std::optional<records::EditorCapture> remove_editor(const std::string& label);
  // Prefers an editor of the capture that is not parked; clears `parked`. (label, was parked).
  std::optional<std::pair<std::string, bool>> resume_editor(const std::string& capture_id);
  // Sets discarded, clears from_preview; answers the old from_preview.
  bool discard_editor(const std::string& label);
  // Accepts the page's preview unless stale (false); refreshes the capture's card.
  std::expected<bool, std::string> update_preview(const window_shell::AppHandle& app, const std::string& label,
                                                  const std::string& data_url, std::uint32_t width,
                                                  std::uint32_t height, std::uint64_t revision,
                                                  std::optional<PreviewBase> base, std::optional<PreviewEdits> edits);
  bool has_open_editor(const std::string& capture_id) override;
  // The most recently focused editor, not parked, showing one of the captures.
  std::optional<std::string> open_editor_for(const std::vector<std::string>& capture_ids);
  // The most recently focused editor, preferring those not parked; unparks it.
  std::optional<std::string> resume_current_editor() override;
  // With a debt: true, false, true… on successive calls; without one always false.
  bool hold_close_for_preview(const std::string& label);
  std::expected<std::optional<records::EditorCapture>, std::string> editor(const std::string& label) override;

  // ---- what the editor lifecycle needs besides -------------------------------------
  // Sets the page's debt; an unknown label is ignored.
  void set_preview_owed(const std::string& label, bool owed);
  // Under one lock: an editor not parked that shows the capture is reused (added false);
  // otherwise a new entry under "editor" when free, else "editor-{uuid}".
  struct Placed {
    std::string label;
    bool added = false;
  };
  Placed place_editor(const records::EditorCapture& capture, bool from_preview);
  // Replaces the opened edits when the label still shows that capture.
  void set_opened_edits(const std::string& label, const std::string& capture_id, records::OpenedEdits edits);
  // Whether the entry never handed anything to the library (saved still "opened").
  std::optional<bool> never_saved(const std::string& label);
  std::optional<records::EditorCapture> card_picture(const std::string& label);
  void set_from_preview(const std::string& label);
  // Removes the parked entries of the capture; their labels.
  std::vector<std::string> take_parked(const std::string& capture_id);
  std::vector<std::string> labels();
  bool shows_capture(const std::string& capture_id);
  // Refreshes the capture's card with the entry's card picture, under the registry lock,
  // so a preview accepted meanwhile is not lost; false for an unknown label.
  bool refresh_card(const window_shell::AppHandle& app, const std::string& label);

  // ---- the metadata caches -------------------------------------------------------------
  std::mutex metadata_by_capture_mutex;
  std::map<std::string, records::CaptureMetadata> metadata_by_capture;  // capture id → metadata; guarded by its mutex
  std::mutex metadata_by_image_mutex;
  // (SHA-256 of the PNG, metadata), oldest first, at most 20; guarded by its mutex
  std::deque<std::pair<std::string, records::CaptureMetadata>> metadata_by_image;

  // ---- one capture at a time -----------------------------------------------------------
  std::atomic<std::uint64_t> focus_counter{0};  // stamps: incremented, never reused
  std::atomic<bool> busy{false};                // a capture is in progress (CaptureGuard)
  // Screenshots being taken or saved, from just before the grab until the library has
  // answered their save: an exit request waits for them.
  // Shared, so a guard on the blocking pool never outlives the count.
  std::shared_ptr<std::atomic<std::size_t>> saving = std::make_shared<std::atomic<std::size_t>>(0);

  // For tests and the lifecycle's look at one entry: a copy, or none.
  std::optional<EditorEntry> entry(const std::string& label);

 private:
  std::uint64_t stamp() { return focus_counter.fetch_add(1) + 1; }
  std::mutex editors_mutex_;
  std::map<std::string, EditorEntry> editors_;  // by window label; guarded by editors_mutex_
};

// The claim that one capture runs at a time: a compare-and-exchange of `busy` from false
// to true; released (false) when the guard goes. A second capture is refused, never queued.
class CaptureGuard {
 public:
  static std::optional<CaptureGuard> acquire(std::atomic<bool>& busy);
  CaptureGuard(CaptureGuard&& other) noexcept : busy_(std::exchange(other.busy_, nullptr)) {}
  CaptureGuard& operator=(CaptureGuard&&) = delete;
  ~CaptureGuard() {
    if (busy_) busy_->store(false, std::memory_order_release);
  }

 private:
  explicit CaptureGuard(std::atomic<bool>* busy) : busy_(busy) {}
  std::atomic<bool>* busy_;
};

// The command `get_editor_capture`: the calling window's capture (any window may ask),
// or null.
std::expected<core::json::Value, std::string> get_editor_capture(CaptureState& state, const std::string& window);

}  // namespace quorbit::desktop::capture
