// What the native cards ask of the preview cards: running a button's action, writing
// the file a card drags out, closing every closable card, the library hint's count, and
// making a card's share link with the consent it needs.
// The preview cards set them at launch; until then a card's actions do nothing and it
// drags nothing.
//
// Threading: set and read from any thread; the functions block (files, the clipboard,
// the preview state), so the cards call them off the main loop.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "desktop/records/card.h"

namespace quorbit::platform::native_cards {

using desktop::records::CardFeedback;
using desktop::records::PreviewAction;

struct CardActions {
  std::function<CardFeedback(const std::string& label, PreviewAction action)> perform;
  std::function<std::expected<std::string, std::string>(const std::string& label)> drag_file;
  std::function<void()> dismiss_all;
  // The break card's actions, set by the break reminders.
  std::function<CardFeedback(PreviewAction action)> break_action;
  // Counts one showing of "Kept in your library"; false once it has been shown three times.
  std::function<bool()> take_library_hint;
  // Whether the user chose "Don’t ask again" before a share link.
  std::function<bool()> sharing_consented;
  // Makes and copies the share link of the card's content, keeping the consent first when
  // remember_consent is set; the feedback says "Link copied", "Link created. …" or why not.
  std::function<CardFeedback(const std::string& label, bool remember_consent)> share_link;
};
void set_card_actions(CardActions actions);
CardActions card_actions();

}  // namespace quorbit::platform::native_cards
