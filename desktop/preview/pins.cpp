// Pinning a card and back, the undoing of a move that failed, and resizing a pin. See
// preview.h.
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/ports/capture_metadata.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/support.h"

namespace quorbit::desktop::preview {

// Swaps a card's entry for one under a new label, builds the new window from it, takes the old
// window or native card away, then commits and lays out. When the new window cannot be made or the
// old one cannot be removed, rollback_transition finds the entry by its new label and puts the
// saved copy back. Resizing only checks the entry and passes its picture size to the platform. The
// entries are touched only under entries_mutex, and window work runs after it is released.
Outcome transition_pin(const window_shell::AppHandle& app, const std::string& label, bool pin) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  PreviewEntry old;
  PreviewEntry entry;
  // Counted before the flag changes, so a card being pinned does not count itself: with two pins
  // open, the third gets 2 as its cascade.
  std::uint32_t pinned_before = 0;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries) pinned_before += e.pinned ? 1 : 0;
    auto it = std::find_if(state->entries.begin(), state->entries.end(), [&](auto& e) { return e.label == label; });
    // A label that is already gone counts as success, so a late or repeated request does nothing.
    if (it == state->entries.end()) return {};
    if (pin) {
      const auto* image = it->content.as_image();
      if (!image) return std::unexpected(std::string(records::image_required_sentence));
      if (image->is_full_page) return std::unexpected(std::string("Full-page screenshots cannot be pinned."));
    }
    // Both copies outlive the lock: old is what a rollback restores and names the window to
    // remove, entry feeds create_window even if the list changes meanwhile.
    old = *it;
    entry = *it;
    entry.label = fmt::format("{}-{}-{}", pin ? "pinned" : "preview", entry.content.id(), core::new_uuid());
    entry.pinned = pin;
    entry.shown = false;
    entry.ready = false;
    *it = entry;
  }
  if (auto made = create_window(app, entry, pinned_before); !made) {
    rollback_transition(app, entry.label, old);
    return made;
  }
  if (window_exists(app, old.label)) {
    // The old window must go before the new one is committed; when it cannot, the move
    // is undone as a whole, so no entry is left that is neither shown nor reachable.
    auto destroyed =
        state->destroy_old_window ? state->destroy_old_window(app, old.label) : destroy_window(app, old.label);
    if (!destroyed) {
      rollback_transition(app, entry.label, old);
      return destroyed;
    }
  } else if (!old.pinned && old.ready && shell_of(app).capabilities.native_cards) {
    // A native card still being drawn (its picture decoded in the background) has
    // nothing to take away yet; its drawing finds the label gone and stops.
    if (auto dismissed = shell_of(app).preview_cards->dismiss_card(app, old.label); !dismissed) {
      rollback_transition(app, entry.label, old);
      return std::unexpected(dismissed.error().display());
    }
  }
  if (auto committed = commit_window(app, entry.label); !committed) return committed;
  return layout(app);
}

void rollback_transition(const window_shell::AppHandle& app, const std::string& label,
                         std::optional<PreviewEntry> previous) {
  auto state = app.try_state<PreviewState>();
  if (!state) return;
  std::optional<std::string> removed;
  {
    std::lock_guard lock(state->entries_mutex);
    // An entry removed in the meantime is not put back, so a card dismissed during the move stays
    // dismissed; the window under this label is still cleaned up below.
    auto it = std::find_if(state->entries.begin(), state->entries.end(), [&](auto& e) { return e.label == label; });
    if (it != state->entries.end()) {
      if (previous) {
        *it = std::move(*previous);
      } else {
        // The id is copied out before the erase destroys the entry that holds it. It stays unset
        // when an entry is restored, so the metadata is then kept.
        removed = it->content.id();
        state->entries.erase(it);
      }
    }
  }
  if (window_exists(app, label))
    (void)destroy_window(app, label);
  else if (shell_of(app).capabilities.native_cards)
    (void)shell_of(app).preview_cards->dismiss_card(app, label);
  if (auto metadata = app.try_state<ports::CaptureMetadataCache>(); removed && metadata)
    metadata->release_metadata_if_unused(app, *removed);
}

Outcome resize_pinned_preview(const window_shell::AppHandle& app, const std::string& window, const std::string& id,
                              double delta) {
  if (!std::isfinite(delta)) return std::unexpected(std::string("The resize gesture is invalid."));
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  double width = 0, height = 0;
  {
    std::lock_guard lock(state->entries_mutex);
    // The label and the id must both match, so a page cannot resize another card's pin.
    auto it = std::find_if(state->entries.begin(), state->entries.end(), [&](auto& e) {
      return e.label == window && e.content.id() == id && e.pinned && e.shown && !e.with_editor;
    });
    if (it == state->entries.end()) return std::unexpected(std::string("Only a pinned preview can be resized."));
    // The comma puts both assignments under the if; without an image both sizes stay 0.
    if (const auto* image = it->content.as_image()) width = image->width, height = image->height;
  }
  if (auto resized = shell_of(app).preview_cards->resize_pin(app, window, width, height, delta); !resized)
    return std::unexpected(resized.error().display());
  return {};
}

}  // namespace quorbit::desktop::preview
