// The cards offered to the other features: each operation calls the preview's function of
// its name. See ports/cards.h.
#include <algorithm>
#include <cstdio>

#include "core/tasks/tasks.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/preview.h"

namespace quorbit::desktop::preview {

// Adapts the card ports to the free functions of the preview namespace, so that callers holding
// only a port reach the same code as the preview itself. Most methods pass their arguments
// straight on and return the result unchanged; a few answer from the entries, drop or log a
// result, or move work to another thread. The preview:: prefix is needed throughout: inside a
// member, the bare name would find the member first and call itself without end.
PreviewState::Reveal PreviewState::show_new_capture(const window_shell::AppHandle& app,
                                                    const records::EditorCapture& capture, records::Png png,
                                                    std::optional<std::shared_future<records::CardImageResult>> job) {
  return preview::show_new_capture(app, capture, std::move(png), std::move(job));
}

// The result has three states: no value means no card was wanted, a value holding an error means
// the card failed, and a value without one means it succeeded. Test the optional before the
// Outcome inside it.
std::optional<Outcome> PreviewState::show_new_capture_card(
    const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
    std::optional<std::shared_future<records::CardImageResult>> job) {
  return preview::show_new_capture_card(app, capture, std::move(png), std::move(job));
}

// The second step after show_new_capture_card. with_card tells it whether that step gave the
// capture a card, which decides the reveal flag it returns.
bool PreviewState::deliver_new_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png,
                                       bool with_card) {
  return preview::deliver_new_capture(app, id, std::move(png), with_card);
}

// The shared future can be copied, and it is the type that the job parameter of show_new_capture
// and show_new_capture_card takes, so the image can be started before the card is asked for.
std::shared_future<records::CardImageResult> PreviewState::prepare_card_image(const window_shell::AppHandle& app,
                                                                              records::Png png,
                                                                              records::Pixels pixels) {
  return preview::prepare_card_image(app, std::move(png), std::move(pixels));
}

PreviewState::Reveal PreviewState::show_text(const window_shell::AppHandle& app, const std::string& id,
                                             const std::string& text) {
  return preview::show_text(app, id, text);
}

PreviewState::Reveal PreviewState::show_color(const window_shell::AppHandle& app, const std::string& id,
                                              const std::string& hex, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return preview::show_color(app, id, hex, r, g, b);
}

PreviewState::Reveal PreviewState::show_voice_capture(const window_shell::AppHandle& app,
                                                      records::PreviewContent content,
                                                      records::VoiceCardContext voice) {
  return preview::show_voice_capture(app, std::move(content), std::move(voice));
}

// The three records are taken by value and moved on, so a caller that moves its own in hands them
// over without a copy. An empty voice or assets is passed on as empty.
Outcome PreviewState::show_prepared_card(const window_shell::AppHandle& app, records::PreviewContent content,
                                         std::optional<records::VoiceCardContext> voice,
                                         std::optional<records::ImagePreviewAssets> assets) {
  return preview::show_prepared_card(app, std::move(content), std::move(voice), std::move(assets));
}

bool PreviewState::shows_quick_preview(const window_shell::AppHandle& app) { return preview::shows_quick_preview(app); }

Outcome PreviewState::restore_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) {
  return preview::restore_text(app, id, text);
}

Outcome PreviewState::restore_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex,
                                    std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return preview::restore_color(app, id, hex, r, g, b);
}

void PreviewState::update_content(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  preview::update_content(app, content);
}

Outcome PreviewState::dismiss_capture(const window_shell::AppHandle& app, const std::string& id) {
  return preview::dismiss_capture(app, id);
}

// Returns nothing, so a caller cannot learn from it whether an entry with this id was found.
void PreviewState::forget_destroyed_editor(const window_shell::AppHandle& app, const std::string& id) {
  preview::forget_destroyed_editor(app, id);
}

Outcome PreviewState::mark_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  return preview::mark_saved(app, content);
}

bool PreviewState::is_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  return preview::is_saved(app, content);
}

bool PreviewState::card_saved(const window_shell::AppHandle& app, const records::EditorCapture& picture) {
  return preview::card_saved(app, picture);
}

// Answered here from the entries themselves, under their lock. It must not be called by code
// already holding entries_mutex, which is not recursive.
bool PreviewState::shows_capture(const std::string& id) {
  std::lock_guard lock(entries_mutex);
  // Matches on the content id alone and ignores the flags, so a pinned card, one not yet drawn and
  // one hidden behind its editor all count. With no entries the answer is false.
  return std::ranges::any_of(entries, [&](const PreviewEntry& e) { return e.content.id() == id; });
}

// Takes the window's label as well as the capture id, the two keys that together address a card.
std::expected<records::share::ShareContent, std::string> PreviewState::content_for_sharing(
    const window_shell::AppHandle& app, const std::string& window, const std::string& id) {
  return preview::content_for_sharing(app, window, id);
}

Outcome PreviewState::relayout(const window_shell::AppHandle& app) { return preview::relayout(app); }

Outcome PreviewState::dismiss_all(const window_shell::AppHandle& app) { return preview::dismiss_all(app); }

bool PreviewState::has_closable_cards(const window_shell::AppHandle& app) { return preview::has_closable_cards(app); }

// Blocks until the action is done, so the caller must be off the main loop; the same holds for
// share_card_link below.
records::CardFeedback PreviewState::perform_card_action(const window_shell::AppHandle& app, const std::string& label,
                                                        records::PreviewAction action) {
  return preview::perform_card_action(app, label, action);
}

std::expected<std::string, std::string> PreviewState::card_drag_file(const window_shell::AppHandle& app,
                                                                     const std::string& label) {
  return preview::card_drag_file(app, label);
}

// The port returns nothing, so a failure of dismiss_all can only be written to stderr here.
// Callers that need the error use the dismiss_all method instead.
void PreviewState::close_all_cards(const window_shell::AppHandle& app) {
  if (auto done = preview::dismiss_all(app); !done)
    std::fprintf(stderr, "Could not close the cards: %s\n", done.error().c_str());
}

// Asking changes the count: a call that returns true uses up one showing, so call it only when the
// hint will really be shown.
bool PreviewState::take_library_hint(const window_shell::AppHandle& app) { return preview::take_library_hint(app); }

bool PreviewState::sharing_consented(const window_shell::AppHandle& app) { return preview::sharing_consented(app); }

records::CardFeedback PreviewState::share_card_link(const window_shell::AppHandle& app, const std::string& label,
                                                    bool remember_consent) {
  return preview::share_card_link(app, label, remember_consent);
}

// Goes to quick_preview_png, so a pinned card, one that is opening and one whose capture is in an
// editor give no value.
std::optional<std::string> PreviewState::card_png(const window_shell::AppHandle& app, const std::string& label) {
  return preview::quick_preview_png(app, label);
}

// Goes to edit_hovered_card under another name; the label alone chooses the card.
bool PreviewState::edit_pinned_card(const window_shell::AppHandle& app, const std::string& label) {
  return preview::edit_hovered_card(app, label);
}

// The result says whether there was a card to close, not whether it has closed: the dismissal
// itself runs later on the task pool.
bool PreviewState::dismiss_card_by_key(const window_shell::AppHandle& app, const std::string& label) {
  return preview::dismiss_card_by_key(app, label);
}

bool PreviewState::dismiss_all_cards_by_key(const window_shell::AppHandle& app) {
  return preview::dismiss_all_cards_by_key(app);
}

// Returns at once and removes the card on the blocking pool, with discard set. The lambda copies
// app and label because it may run after the caller's references have ended. The outcome of the
// removal is dropped, as no caller is left waiting for it.
void PreviewState::card_dropped_off_screen(const window_shell::AppHandle& app, const std::string& label) {
  (void)core::blocking_pool().post([app, label] { (void)preview::remove_card(app, label, true); });
}

}  // namespace quorbit::desktop::preview
