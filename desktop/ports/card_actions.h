#pragma once
// What the preview cards' native view asks of the cards behind it: the card column's
// buttons, drags, hint and share link (CardActions), and what the keys over a card or a
// preview window and a drag past the screen's edge do (CardKeys). The preview's managed
// state offers both; each operation does what the preview's function of that name does.
// When the preview's state is not managed, the view does what the preview does without
// it: each operation below says that answer after "absent:".
//
// Threading: any thread; the operations block (files, the clipboard, the preview state),
// so the native view calls them off the main loop, but for CardKeys', which read the
// preview state only and answer the key handling on the main thread.
#include <expected>
#include <optional>
#include <string>

#include "desktop/records/card.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

struct CardActions {
  virtual ~CardActions() = default;
  // Runs a card button's action; what the card shows afterwards ("Copied", closing, the
  // error). absent: the card closes (its entry is gone).
  virtual records::CardFeedback perform_card_action(const window_shell::AppHandle& app, const std::string& label,
                                                    records::PreviewAction action) = 0;
  // Writes the file a card drags out; its path. absent: "Previews are unavailable.".
  virtual std::expected<std::string, std::string> card_drag_file(const window_shell::AppHandle& app,
                                                                 const std::string& label) = 0;
  // Closes every closable card (the Close All control); a failure is printed. absent: nothing.
  virtual void close_all_cards(const window_shell::AppHandle& app) = 0;
  // Counts one showing of "Kept in your library"; false once it has been shown three
  // times. absent: false.
  virtual bool take_library_hint(const window_shell::AppHandle& app) = 0;
  // Whether the user chose "Don’t ask again" before a share link. absent: false.
  virtual bool sharing_consented(const window_shell::AppHandle& app) = 0;
  // Makes and copies the share link of the card's content, keeping the consent first
  // when remember_consent is set: "Link copied", "Link created. …" or why not.
  // absent: "Sharing is unavailable. Restart Quorbit and try again.".
  virtual records::CardFeedback share_card_link(const window_shell::AppHandle& app, const std::string& label,
                                                bool remember_consent) = 0;
};

struct CardKeys {
  virtual ~CardKeys() = default;
  // The card's full PNG, for the quick preview under Space. absent: none.
  virtual std::optional<std::string> card_png(const window_shell::AppHandle& app, const std::string& label) = 0;
  // Space over a pinned window: its edit; whether it started. absent: false.
  virtual bool edit_pinned_card(const window_shell::AppHandle& app, const std::string& label) = 0;
  // Escape over a card: its dismissal, started in the background; whether there was a
  // card to dismiss. absent: false.
  virtual bool dismiss_card_by_key(const window_shell::AppHandle& app, const std::string& label) = 0;
  // Alt+Escape: every closable card closes, in the background; whether any could.
  // absent: false.
  virtual bool dismiss_all_cards_by_key(const window_shell::AppHandle& app) = 0;
  // A card's drag ended past the right edge of its screen: the card goes, in the
  // background. absent: nothing.
  virtual void card_dropped_off_screen(const window_shell::AppHandle& app, const std::string& label) = 0;
};

}  // namespace quorbit::desktop::ports
