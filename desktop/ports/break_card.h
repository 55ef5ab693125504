#pragma once
// The break reminders as the card column (the break card's buttons) and the tray reach them. The break reminders'
// managed state offers it; each operation does what the break reminders' function of that
// name does. When that state is not managed (before start), a caller does what those
// functions do without it: each operation below says that answer after "absent:".
//
// Threading: any thread.
#include <optional>

#include "desktop/records/card.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"

namespace quorbit::desktop::ports {

struct BreakCard {
  virtual ~BreakCard() = default;
  // Whether the break card is shown, taking a place in the card column. absent: false.
  [[nodiscard]] virtual bool card_shown(const window_shell::AppHandle& app) const = 0;
  // The tray's Breaks submenu, when a kind is on and breaks are supported here. absent: none.
  [[nodiscard]] virtual std::optional<window_shell::MenuItem> tray_menu(const window_shell::AppHandle& app) const = 0;
  // Pauses for an hour (0), until tomorrow (1), or resumes (2). absent: nothing.
  virtual void pause(const window_shell::AppHandle& app, int mode) = 0;
  // A button of the break card was pressed: what the card shows afterwards (a notice,
  // or closing when the button ended or snoozed the break). absent: nothing changes.
  virtual records::CardFeedback card_action(const window_shell::AppHandle& app, records::PreviewAction action) = 0;
};

}  // namespace quorbit::desktop::ports
