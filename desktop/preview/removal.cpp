// Ending and changing cards, and the events of card windows. See preview.h.
#include <cstdio>

#include "core/tasks/tasks.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/ports/capture_metadata.h"
#include "desktop/ports/editors.h"
#include "desktop/ports/text_editors.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/support.h"

namespace quorbit::desktop::preview {

namespace {

// Keeps the list of preview entries, the windows or native cards that show them, and the data held
// for each capture in step while cards end or change. The functions copy what they need from the
// entries under entries_mutex, drop the lock, and only then call the platform, the editors or a
// decoder. Removals by label go through remove_cards, while a window that is destroyed from
// outside is tidied up by handle_close. Decoding and drawing after an edit or a close request run
// on the blocking pool, so entries are looked up again by label there.
bool is_card_label(std::string_view label) { return label.starts_with("preview-") || label.starts_with("pinned-"); }

// Parked editors go only when the caller discards; the metadata release is asked for either way. A
// service the app does not manage is simply skipped.
void release_capture(const window_shell::AppHandle& app, const std::string& id, bool discard_parked) {
  if (discard_parked) {
    if (auto editors = app.try_state<ports::Editors>()) editors->discard_parked_editors(app, id);
    if (auto text_editors = app.try_state<ports::TextEditors>()) text_editors->discard_parked(app, id);
  }
  if (auto metadata = app.try_state<ports::CaptureMetadataCache>()) metadata->release_metadata_if_unused(app, id);
}

}  // namespace

// Erases the entries first and takes down their windows afterwards. When a destroyed event then
// reaches handle_close, it finds no entry and does not release the capture a second time.
Outcome remove_cards(const window_shell::AppHandle& app, const std::vector<std::string>& labels, bool discard) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  struct Noted {
    std::string label;
    std::optional<std::string> id;
    bool shown = false;
    bool native = false;
  };
  const bool draws_cards = shell_of(app).capabilities.native_cards;
  std::vector<Noted> noted;
  {
    // One lock covers both the noting and the erasing, so no other thread can change an entry
    // between the two.
    std::lock_guard lock(state->entries_mutex);
    for (const auto& label : labels) {
      // A label without an entry is still noted, with no id: its window is dismissed if it exists,
      // but no capture is released.
      Noted n{label, std::nullopt, false, false};
      for (const auto& e : state->entries) {
        if (e.label != label) continue;
        n.id = e.content.id();
        n.shown = e.shown;
        // Pins and cards tied to an editor are windows even where the platform draws cards itself,
        // so they are not native here.
        n.native = draws_cards && !e.pinned && !e.with_editor;
      }
      noted.push_back(std::move(n));
    }
    std::erase_if(state->entries, [&](const PreviewEntry& e) {
      return std::find(labels.begin(), labels.end(), e.label) != labels.end();
    });
  }
  std::optional<std::string> first_failure;
  for (const auto& n : noted) {
    // A card that was never shown keeps its parked editors, even when the caller asks to discard.
    if (n.id) release_capture(app, *n.id, discard && n.shown);
    // A native card has no window to look up, so it skips this test. For the others a window that
    // is already gone counts as dismissed, not as a failure.
    if (!n.native && !window_exists(app, n.label)) continue;
    // A failure does not stop the loop: the remaining cards are still dismissed, and the first
    // error is reported after the layout.
    if (auto dismissed = shell_of(app).preview_cards->dismiss_card(app, n.label); !dismissed && !first_failure)
      first_failure = dismissed.error().display();
  }
  // The remaining cards are laid out even after a failed dismissal. If the layout fails too, its
  // error is the one returned.
  if (auto laid = layout(app); !laid) return laid;
  if (first_failure) return std::unexpected(*first_failure);
  return {};
}

Outcome remove_card(const window_shell::AppHandle& app, const std::string& label, bool discard) {
  return remove_cards(app, {label}, discard);
}

Outcome dismiss_all(const window_shell::AppHandle& app) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::vector<std::string> labels;
  {
    // The labels are collected in a scope of their own because remove_cards locks the same mutex.
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (e.closable()) labels.push_back(e.label);
  }
  // With nothing closable this succeeds without a new layout.
  if (labels.empty()) return {};
  return remove_cards(app, labels, true);
}

namespace {

// Returns copies of the labels, so that callers can remove the entries without holding the lock or
// walking a list that is changing.
std::vector<std::string> labels_of(PreviewState& state, const std::string& id, bool only_with_editor) {
  std::lock_guard lock(state.entries_mutex);
  std::vector<std::string> labels;
  for (const auto& e : state.entries)
    if (e.content.id() == id && (!only_with_editor || e.with_editor)) labels.push_back(e.label);
  return labels;
}

}  // namespace

// Stops at the first label that fails, leaving the later ones in place. A capture without cards is
// a success.
Outcome dismiss_capture(const window_shell::AppHandle& app, const std::string& id) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  for (const auto& label : labels_of(*state, id, false))
    if (auto removed = remove_card(app, label, true); !removed) return removed;
  return {};
}

// Ends the entries marked with_editor, which handle_close leaves alone when a window is destroyed.
// Failures are dropped, as there is no caller to tell.
void forget_destroyed_editor(const window_shell::AppHandle& app, const std::string& id) {
  auto state = app.try_state<PreviewState>();
  if (!state) return;
  for (const auto& label : labels_of(*state, id, true)) (void)remove_card(app, label, true);
}

// Swaps the content at once and redraws later on a worker, so readers of the entries see the new
// content before the card does.
void update_content(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  auto state = app.try_state<PreviewState>();
  if (!state) return;
  std::vector<std::string> labels;
  {
    std::lock_guard lock(state->entries_mutex);
    for (auto& e : state->entries) {
      if (e.content.id() != content.id()) continue;
      e.content = content;
      // Both values were derived from the old content. Kept, they would make quick_preview_png
      // return the old picture and close_pin compare the wrong fingerprint.
      e.image_assets.reset();
      e.fingerprint.reset();
      labels.push_back(e.label);
    }
  }
  (void)core::blocking_pool().post([app, state, labels, content] {
    for (const auto& label : labels) {
      std::optional<PreviewEntry> entry;
      {
        // The card may have been removed or edited again since the work was posted, so the entry
        // is read afresh and copied; the drawing below then runs without the lock.
        std::lock_guard lock(state->entries_mutex);
        for (const auto& e : state->entries)
          if (e.label == label) entry = e;
      }
      if (!entry) continue;
      if (shell_of(app).capabilities.native_cards && !entry->pinned) {
        auto card = card_content(app, *entry);
        if (!card) {
          std::fprintf(stderr, "Edited thumbnail unavailable: %s\n", card.error().c_str());
          continue;
        }
        if (auto updated = shell_of(app).preview_cards->update_card(app, label, *card); !updated)
          std::fprintf(stderr, "Edited thumbnail unavailable: %s\n", updated.error().display().c_str());
        continue;
      }
      auto shown = display_content(*entry);
      // If the display form cannot be made, the window gets the entry's full content instead.
      core::json::Value payload = shown ? *shown : entry->content;
      bool still_same = false;
      {
        std::lock_guard lock(state->entries_mutex);
        // The content may have been replaced while the display form was made. Then this older
        // payload is not sent; the newer update posts its own.
        for (const auto& e : state->entries)
          if (e.label == label) still_same = records::same_content(e.content, entry->content);
      }
      if (still_same) window_shell::AppHandle(app).emit_to(label, "preview-updated", payload);
    }
  });
}

void update_voice_ocr(const window_shell::AppHandle& app, const std::string& id, const std::string& text,
                      const std::vector<std::string>& texts) {
  auto state = app.try_state<PreviewState>();
  if (!state) return;
  // The recognised text replaces the earlier one, while the list of texts grows: calls with
  // {"Total"} and then {"Due"} leave both. Cards without a voice context are passed over.
  std::lock_guard lock(state->entries_mutex);
  for (auto& e : state->entries) {
    if (e.content.id() != id || !e.voice) continue;
    e.voice->ocr_text = text;
    e.voice->texts.insert(e.voice->texts.end(), texts.begin(), texts.end());
  }
}

namespace {

// The fingerprint of an entry's content, cached in the entry: decoding a large image
// runs here, on a worker, never on the main loop.
std::optional<std::string> current_fingerprint(PreviewState& state, const std::string& label) {
  std::optional<records::PreviewContent> content;
  {
    std::lock_guard lock(state.entries_mutex);
    for (const auto& e : state.entries) {
      if (e.label != label) continue;
      // Once cached, the fingerprint costs no decode until update_content resets it.
      if (e.fingerprint) return e.fingerprint;
      content = e.content;
    }
  }
  if (!content) return std::nullopt;
  auto made = records::content_fingerprint(*content);
  if (!made) return std::nullopt;
  // The lock was free during the decode, so the result is cached only if the entry still holds the
  // same content. The caller gets it in either case.
  std::lock_guard lock(state.entries_mutex);
  for (auto& e : state.entries)
    if (e.label == label && same_content(e.content, *content)) e.fingerprint = *made;
  return *made;
}

// A pinned window asked to close: a saved pin closes; an unsaved one returns to a card.
void close_pin(const window_shell::AppHandle& app, const std::shared_ptr<PreviewState>& state,
               const std::string& label) {
  std::optional<std::string> saved;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (e.label == label) saved = e.saved_fingerprint;
  }
  // Called after the lock above is released, since it takes the same mutex.
  auto fingerprint = current_fingerprint(*state, label);
  // Both fingerprints must exist and match. A pin never saved, edited since its save, or whose
  // image cannot be decoded goes back to a card, so its content is not lost.
  if (saved && fingerprint && *saved == *fingerprint) {
    (void)destroy_window(app, label);
    return;
  }
  if (auto returned = transition_pin(app, label, false); !returned)
    std::fprintf(stderr, "Could not return pinned screenshot: %s\n", returned.error().c_str());
}

}  // namespace

// Returns whether the label belongs to a card, not whether anything was done: false leaves the
// event to other handlers.
bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event) {
  const auto& label = event.label;
  if (!is_card_label(label)) return false;
  auto state = app.try_state<PreviewState>();
  if (!state) return true;
  using Kind = window_shell::WindowEvent::Kind;
  if (event.kind == Kind::close_requested) {
    bool pinned = false;
    {
      std::lock_guard lock(state->entries_mutex);
      for (const auto& e : state->entries)
        if (e.label == label && e.pinned && e.shown && !e.with_editor) pinned = true;
    }
    // Cards close directly, and during shutdown pins do too; otherwise an unsaved pin would open a
    // new card while the application ends.
    if (!pinned || state->shutting_down.load()) return true;
    // The decision needs the pin's fingerprint, which may need a full decode: keep the
    // window now and decide on a worker.
    event.prevent_close = true;
    (void)core::blocking_pool().post([app, state, label] { close_pin(app, state, label); });
    return true;
  }
  if (event.kind == Kind::destroyed) {
    std::optional<std::pair<std::string, bool>> removed;
    {
      // Id and shown flag are copied before the erase, because the release happens after the lock
      // is dropped.
      std::lock_guard lock(state->entries_mutex);
      for (const auto& e : state->entries)
        if (e.label == label && !e.with_editor) removed = {e.content.id(), e.shown};
      std::erase_if(state->entries, [&](const PreviewEntry& e) { return e.label == label && !e.with_editor; });
    }
    if (removed) release_capture(app, removed->first, removed->second);
    // Laying out asks the platform for its window list: off the main loop.
    (void)core::blocking_pool().post([app] { (void)layout(app); });
  }
  return true;
}

// Answers only for a card on show that is not pinned, not tied to an editor and not being opened.
// Text, colours and failed encodings give no value.
std::optional<std::string> quick_preview_png(const window_shell::AppHandle& app, const std::string& label) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::nullopt;
  std::optional<PreviewEntry> entry;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (!entry && e.label == label && e.shown && !e.pinned && !e.with_editor && !e.opening) entry = e;
  }
  if (!entry) return std::nullopt;
  // A new screenshot's card is shown before its PNG is encoded: then its assets hold no
  // bytes and the capture's pending PNG is waited for.
  if (entry->image_assets && entry->image_assets->source) return *entry->image_assets->source;
  const auto* image = entry->content.as_image();
  if (!image) return std::nullopt;
  auto png = records::capture_png(*image);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace quorbit::desktop::preview
