#pragma once
// The preview cards as the other features reach them: handing a new capture to its card,
// what the cards know of a capture, and the card column as a whole. The preview's managed
// state offers them; each operation does what the preview's function of that name does.
// When the preview's state is not managed, a caller does what the preview does without
// it: each operation below says that answer after "absent:".
//
// Threading: any thread, as the preview's functions.
#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/records/editor_capture.h"
#include "desktop/records/preview_content.h"
#include "desktop/records/share_content.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

// What an operation that needs the cards answers when there are none.
inline constexpr std::string_view previews_unavailable = "Previews are unavailable.";

struct CardShow {
  using Outcome = std::expected<void, std::string>;
  // True when the capture was neither shown as a card nor copied.
  using Reveal = std::expected<bool, std::string>;

  virtual ~CardShow() = default;
  // A new capture's card and its automatic copy and save. absent: true (no card, nothing copied).
  virtual Reveal show_new_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                                  records::Png png,
                                  std::optional<std::shared_future<records::CardImageResult>> job) = 0;
  // A new screenshot's card, drawn from its card image; none when no card is wanted.
  // absent: none (a caller without the cards has no card image job).
  virtual std::optional<Outcome> show_new_capture_card(
      const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
      std::optional<std::shared_future<records::CardImageResult>> job) = 0;
  // The automatic copy and save once the PNG is there; true when there is no card and
  // nothing was copied. absent: true.
  virtual bool deliver_new_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png,
                                   bool with_card) = 0;
  // Starts a new capture's card image on the blocking pool. absent: not asked (callers keep no job).
  virtual std::shared_future<records::CardImageResult> prepare_card_image(const window_shell::AppHandle& app,
                                                                          records::Png png, records::Pixels pixels) = 0;
  // A recognised text's or a picked colour's card after its automatic copy.
  // absent: "Previews are unavailable.".
  virtual Reveal show_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) = 0;
  virtual Reveal show_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex,
                            std::uint8_t r, std::uint8_t g, std::uint8_t b) = 0;
  // A voice command's finished content. absent: "Previews are unavailable.".
  virtual Reveal show_voice_capture(const window_shell::AppHandle& app, records::PreviewContent content,
                                    records::VoiceCardContext voice) = 0;
  // Shows this content in a card now. absent: "Previews are unavailable.".
  virtual Outcome show_prepared_card(const window_shell::AppHandle& app, records::PreviewContent content,
                                     std::optional<records::VoiceCardContext> voice,
                                     std::optional<records::ImagePreviewAssets> assets) = 0;
  // Whether new captures get a card (the quick-preview setting). absent: false.
  virtual bool shows_quick_preview(const window_shell::AppHandle& app) = 0;
  // A library item's text or colour shown again as its card. absent: "Previews are unavailable.".
  virtual Outcome restore_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) = 0;
  virtual Outcome restore_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex,
                                std::uint8_t r, std::uint8_t g, std::uint8_t b) = 0;
};

struct CardState {
  using Outcome = std::expected<void, std::string>;

  virtual ~CardState() = default;
  // The capture's card shows this content from now on. absent: nothing.
  virtual void update_content(const window_shell::AppHandle& app, const records::PreviewContent& content) = 0;
  // Removes the capture's cards. absent: "Previews are unavailable.".
  virtual Outcome dismiss_capture(const window_shell::AppHandle& app, const std::string& id) = 0;
  // Removes the cards that waited for this capture's editor, now gone. absent: nothing.
  virtual void forget_destroyed_editor(const window_shell::AppHandle& app, const std::string& id) = 0;
  // The capture's card was saved as this content. absent: "Previews are unavailable.".
  virtual Outcome mark_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) = 0;
  // Whether exactly this content of its card was saved to a file. absent: false.
  virtual bool is_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) = 0;
  // Whether a card of this picture was saved to a file as the picture is now (the picture
  // is decoded only when one of its cards was saved). absent: false.
  virtual bool card_saved(const window_shell::AppHandle& app, const records::EditorCapture& picture) = 0;
  // Whether a card shows this capture. absent: false.
  virtual bool shows_capture(const std::string& id) = 0;
  // Whether the application is exiting (pins close as asked). absent: false.
  virtual bool exiting() const = 0;
  // What a share link of the card of this window and id uploads. absent: "Previews are unavailable.".
  virtual std::expected<records::share::ShareContent, std::string> content_for_sharing(
      const window_shell::AppHandle& app, const std::string& window, const std::string& id) = 0;
};

struct CardColumn {
  using Outcome = std::expected<void, std::string>;

  virtual ~CardColumn() = default;
  // Places the visible cards again. absent: "Previews are unavailable.".
  virtual Outcome relayout(const window_shell::AppHandle& app) = 0;
  // Closes every card that can be closed. absent: "Previews are unavailable.".
  virtual Outcome dismiss_all(const window_shell::AppHandle& app) = 0;
  // Whether a card can be closed now. absent: false.
  virtual bool has_closable_cards(const window_shell::AppHandle& app) = 0;
};

}  // namespace quorbit::desktop::ports
