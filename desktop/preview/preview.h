// The preview cards: the managed state with one entry per card, the entry points other
// features hand captures to, the card windows (prepared ahead, made on demand, pinned),
// the card actions, removal and the window events of card windows.
//
// A card is addressed by two keys together: its label (its window's label on the web
// path) and its content id (the capture id). Labels:
//   "preview-{id}-{uuid}"        a card window made on demand
//   "preview-prepared-{uuid}"    the hidden window loaded ahead, then a card's
//   "pinned-{id}-{uuid}"         a pinned window
// Every pin and unpin makes a new label; the old one is never reused.
//
// Flags of an entry (all false when it is made): shown (its window exists and is
// configured), ready (its page drew), pinned, opening (an edit is starting), with_editor
// (its capture is open in an editor; the card is hidden and waits). A card is visible
// when shown and ready and neither pinned nor with an editor; closable when visible and
// not opening.
//
// Threading: PreviewState's mutexes are held only to read or change its lists, never
// across a platform call, a window operation, an event or a wait; every later step looks
// the entry up again by label. The only nested locking takes `prepared` inside
// `entries`. Everything here may be called from any thread except where a function says
// "main thread"; window work goes to the main thread through the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/ports/card_actions.h"
#include "desktop/ports/cards.h"
#include "desktop/preview/content.h"
#include "desktop/window_shell/window.h"

namespace quorbit::desktop::preview {

using Outcome = std::expected<void, std::string>;

inline constexpr std::string_view unavailable_sentence = "Previews are unavailable.";
inline constexpr std::string_view dismissed_sentence = "This preview has been dismissed.";

struct PreviewEntry {
  records::PreviewContent content;
  std::optional<records::ImagePreviewAssets> image_assets;
  std::optional<records::VoiceCardContext> voice;
  std::string label;
  std::string file_name;  // default name for saving or dragging, from the platform
  std::optional<std::string> saved_fingerprint;
  // The content's fingerprint once computed (off the main loop): an image's needs a
  // full decode, which a window's close must not wait for.
  std::optional<std::string> fingerprint;
  bool pinned = false;
  bool shown = false;
  bool opening = false;
  bool with_editor = false;
  bool ready = false;

  bool visible() const { return shown && ready && !pinned && !with_editor; }
  bool closable() const { return visible() && !opening; }
};

struct PreparedWindow {
  std::string label;
  bool ready = false;
};

// Offers the cards to the other features, and to their own native view (the card column,
// the keys over cards, the drags); each operation calls the function of its name below.
class PreviewState : public ports::CardShow,
                     public ports::CardState,
                     public ports::CardColumn,
                     public ports::CardActions,
                     public ports::CardKeys {
 public:
  using provides =
      window_shell::Offers<ports::CardShow, ports::CardState, ports::CardColumn, ports::CardActions, ports::CardKeys>;
  using Outcome = preview::Outcome;
  using Reveal = std::expected<bool, std::string>;

  std::mutex entries_mutex;
  std::vector<PreviewEntry> entries;  // under entries_mutex; oldest first

  std::mutex prepared_mutex;
  std::optional<PreparedWindow> prepared;  // under prepared_mutex; at most one

  // Card images of voice captures whose card is not shown yet; at most two, newest last.
  std::mutex voice_images_mutex;
  std::vector<records::ImagePreviewAssets> voice_images;  // under voice_images_mutex

  // Destroys a card's window when it is replaced (a pin or unpin); a seam for tests.
  std::function<std::expected<void, std::string>(const window_shell::AppHandle&, const std::string&)>
      destroy_old_window;

  std::atomic<bool> close_all_offered{false};
  std::atomic<bool> shutting_down{false};  // the application is exiting: pins close as asked

  Reveal show_new_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
                          std::optional<std::shared_future<records::CardImageResult>> job) override;
  std::optional<Outcome> show_new_capture_card(
      const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
      std::optional<std::shared_future<records::CardImageResult>> job) override;
  bool deliver_new_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png,
                           bool with_card) override;
  std::shared_future<records::CardImageResult> prepare_card_image(const window_shell::AppHandle& app, records::Png png,
                                                                  records::Pixels pixels) override;
  Reveal show_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) override;
  Reveal show_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex, std::uint8_t r,
                    std::uint8_t g, std::uint8_t b) override;
  Reveal show_voice_capture(const window_shell::AppHandle& app, records::PreviewContent content,
                            records::VoiceCardContext voice) override;
  Outcome show_prepared_card(const window_shell::AppHandle& app, records::PreviewContent content,
                             std::optional<records::VoiceCardContext> voice,
                             std::optional<records::ImagePreviewAssets> assets) override;
  bool shows_quick_preview(const window_shell::AppHandle& app) override;
  Outcome restore_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) override;
  Outcome restore_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex,
                        std::uint8_t r, std::uint8_t g, std::uint8_t b) override;

  void update_content(const window_shell::AppHandle& app, const records::PreviewContent& content) override;
  Outcome dismiss_capture(const window_shell::AppHandle& app, const std::string& id) override;
  void forget_destroyed_editor(const window_shell::AppHandle& app, const std::string& id) override;
  Outcome mark_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) override;
  bool is_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) override;
  bool card_saved(const window_shell::AppHandle& app, const records::EditorCapture& picture) override;
  bool shows_capture(const std::string& id) override;
  bool exiting() const override { return shutting_down.load(); }
  std::expected<records::share::ShareContent, std::string> content_for_sharing(const window_shell::AppHandle& app,
                                                                               const std::string& window,
                                                                               const std::string& id) override;

  Outcome relayout(const window_shell::AppHandle& app) override;
  Outcome dismiss_all(const window_shell::AppHandle& app) override;
  bool has_closable_cards(const window_shell::AppHandle& app) override;

  records::CardFeedback perform_card_action(const window_shell::AppHandle& app, const std::string& label,
                                            records::PreviewAction action) override;
  std::expected<std::string, std::string> card_drag_file(const window_shell::AppHandle& app,
                                                         const std::string& label) override;
  void close_all_cards(const window_shell::AppHandle& app) override;
  bool take_library_hint(const window_shell::AppHandle& app) override;
  bool sharing_consented(const window_shell::AppHandle& app) override;
  records::CardFeedback share_card_link(const window_shell::AppHandle& app, const std::string& label,
                                        bool remember_consent) override;

  std::optional<std::string> card_png(const window_shell::AppHandle& app, const std::string& label) override;
  bool edit_pinned_card(const window_shell::AppHandle& app, const std::string& label) override;
  bool dismiss_card_by_key(const window_shell::AppHandle& app, const std::string& label) override;
  bool dismiss_all_cards_by_key(const window_shell::AppHandle& app) override;
  void card_dropped_off_screen(const window_shell::AppHandle& app, const std::string& label) override;
};

// ---- new content ----------------------------------------------------------------------
// Reveal flag: true when the capture was neither shown as a card nor copied.
using Reveal = std::expected<bool, std::string>;

Reveal show_new_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
                        std::optional<std::shared_future<records::CardImageResult>> job);
// A new screenshot in two steps, so that its card does not wait for its PNG. First its
// card, drawn from the card image (png may be null: the capture's pending PNG is then
// its picture); nothing when no card is wanted (no job, or quick previews off).
std::optional<Outcome> show_new_capture_card(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                                             records::Png png,
                                             std::optional<std::shared_future<records::CardImageResult>> job);
// Then, once the PNG is there, the automatic copy and save; the reveal flag (true when
// there is no card and nothing was copied).
bool deliver_new_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png, bool with_card);
Reveal show_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text);
Reveal show_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b);
// A voice command's capture: its card image is made while the command runs and kept
// until its card is shown (show_voice_capture finds it by the capture id).
void keep_voice_card_image(const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
                           const records::RgbaImage& image);
// The voice command's finished content: an image is saved automatically (not copied:
// the voice command did that or not), then shown. Without a card the flag is true
// unless the voice command copied its result.
Reveal show_voice_capture(const window_shell::AppHandle& app, records::PreviewContent content,
                          records::VoiceCardContext voice);
Outcome show_prepared_card(const window_shell::AppHandle& app, records::PreviewContent content,
                           std::optional<records::VoiceCardContext> voice,
                           std::optional<records::ImagePreviewAssets> assets);
bool deliver_without_preview(const window_shell::AppHandle& app, const std::string& id, records::Png png);
Outcome restore_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text);
Outcome restore_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex, std::uint8_t r,
                      std::uint8_t g, std::uint8_t b);

// Whether new captures get a card (ShowQuickPreviewAfterCapture; true when unreadable).
bool shows_quick_preview(const window_shell::AppHandle& app);

// ---- presenting -----------------------------------------------------------------------
bool has_closable_cards(const window_shell::AppHandle& app);
Outcome present_ready(const window_shell::AppHandle& app, const std::string& label);
Outcome layout(const window_shell::AppHandle& app);
Outcome relayout(const window_shell::AppHandle& app);

// ---- windows --------------------------------------------------------------------------
inline constexpr std::string_view window_title = "Quorbit screenshot";
window_shell::WindowSpec window_spec(const std::string& label, const std::string& url, bool pinned);
Outcome prepare_window(const window_shell::AppHandle& app);
Outcome create_window(const window_shell::AppHandle& app, const PreviewEntry& entry, std::uint32_t cascade);
Outcome commit_window(const window_shell::AppHandle& app, const std::string& label);
Outcome finish_drawing(const window_shell::AppHandle& app, const std::string& label);
void prepare_after_launch(const window_shell::AppHandle& app);

// Commands of the card pages (the calling window is the card's).
Outcome prepared_preview_ready(const window_shell::AppHandle& app, const std::string& window);
Outcome preview_ready(const window_shell::AppHandle& app, const std::string& window);
Outcome preview_entering(const window_shell::AppHandle& app, const std::string& window);

// ---- pins ---------------------------------------------------------------------------
Outcome transition_pin(const window_shell::AppHandle& app, const std::string& label, bool pin);
void rollback_transition(const window_shell::AppHandle& app, const std::string& label,
                         std::optional<PreviewEntry> previous);
Outcome resize_pinned_preview(const window_shell::AppHandle& app, const std::string& window, const std::string& id,
                              double delta);

// ---- removal and updates ---------------------------------------------------------------
Outcome remove_card(const window_shell::AppHandle& app, const std::string& label, bool discard);
Outcome remove_cards(const window_shell::AppHandle& app, const std::vector<std::string>& labels, bool discard);
Outcome dismiss_all(const window_shell::AppHandle& app);
Outcome dismiss_capture(const window_shell::AppHandle& app, const std::string& id);
void forget_destroyed_editor(const window_shell::AppHandle& app, const std::string& id);
void update_content(const window_shell::AppHandle& app, const records::PreviewContent& content);
// Text recognised after a voice card was shown: it replaces the card's recognised text
// and the further texts are appended. The card is not redrawn.
void update_voice_ocr(const window_shell::AppHandle& app, const std::string& id, const std::string& text,
                      const std::vector<std::string>& texts);
// Main thread (the window-event handler): true when the event was a card window's.
bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event);

// ---- native cards ---------------------------------------------------------------------
// The record a native card is drawn from. An image whose pixels cannot be had fails; a
// bookmark without a decodable screenshot gets a card without a picture.
std::expected<records::CardContent, std::string> card_content(const window_shell::AppHandle& app,
                                                              const PreviewEntry& entry);
// Runs a card button's action for the card with this label (blocking: call it off the
// main loop); an entry that is gone gives feedback that closes the card.
records::CardFeedback perform_card_action(const window_shell::AppHandle& app, const std::string& label,
                                          records::PreviewAction action);
// Writes the card's capture into a new drag folder; the file's path.
std::expected<std::string, std::string> card_drag_file(const window_shell::AppHandle& app, const std::string& label);

// How often "Kept in your library" was said on arriving cards (an integer of settings.json).
inline constexpr std::string_view library_hints_key = "QuorbitLibraryHints";
// Counts one more showing of the library hint; false (and nothing counted) after three.
bool take_library_hint(const window_shell::AppHandle& app);
// Whether the user asked not to be asked again before a card's share link (a boolean of
// settings.json; the web pages keep theirs in page storage).
inline constexpr std::string_view sharing_consent_key = "QuorbitSharingConsented";
bool sharing_consented(const window_shell::AppHandle& app);
// Makes the share link of a card's content and copies it (blocking: call it off the main
// loop), first keeping the consent when asked: "Link copied", "Link created. Copy it
// from Library → Shared." or the sentence; an entry that is gone closes the card.
records::CardFeedback share_card_link(const window_shell::AppHandle& app, const std::string& label,
                                      bool remember_consent);
// Escape over a card window or a native card: its dismissal, started on the task pool;
// whether there was a closable (or shown pinned) card of that label.
bool dismiss_card_by_key(const window_shell::AppHandle& app, const std::string& label);
// Alt+Escape: every closable card closes, on the blocking pool; whether any could.
bool dismiss_all_cards_by_key(const window_shell::AppHandle& app);

// ---- quick preview --------------------------------------------------------------------
// The full PNG of a shown, unpinned card that is neither opening nor with an editor.
std::optional<std::string> quick_preview_png(const window_shell::AppHandle& app, const std::string& label);

}  // namespace quorbit::desktop::preview
