// How a native card answers the pointer: hover, tooltips, button presses, the swipe
// that throws it away, the drag that carries its file out, two-finger swipes, actions
// and automatic dismissal. See card_view.h.
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

#include "core/tasks/tasks.h"
#include "desktop/platform/main_thread.h"
#include "desktop/ports/break_card.h"
#include "desktop/ports/card_actions.h"
#include "desktop/ports/cards.h"
#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/preview_keys.h"

namespace quorbit::desktop::preview::x11::cards {

namespace {

using core::geometry::Point;

constexpr double drag_threshold = 4;      // points before a press becomes a gesture
constexpr double throw_distance = 70;     // points of rightward travel that throw a card away
constexpr double tooltip_delay = 0.65;    // seconds over a button before its tooltip
constexpr double swipe_end_delay = 0.24;  // seconds without scroll events that end a swipe

// The right and bottom edges are outside, so x equal to card_width is no longer on the card.
bool in_card(Point p) { return p.x >= 0 && p.x < card_width && p.y >= 0 && p.y < card_height; }

// The far edges are excluded here too, so two buttons that touch never both claim the line between
// them. Gives the index into card.buttons, or nothing between buttons.
std::optional<std::size_t> button_at(const CardView& card, Point p) {
  for (std::size_t i = 0; i < card.buttons.size(); ++i) {
    const auto& f = card.buttons[i].frame;
    if (p.x >= f.min_x() && p.x < f.max_x() && p.y >= f.min_y() && p.y < f.max_y()) return i;
  }
  return std::nullopt;
}

records::CardFeedback error_feedback(std::string sentence) {
  records::CardFeedback outcome;
  outcome.error = std::move(sentence);
  return outcome;
}

bool controls_visible(const CardView& card) { return card.drawn && card.drawn->controls; }

// Fetches the file off the main thread and hands it back on it. The tasks carry the id and not the
// card, which may be gone by then; the counter ties the answer to this one gesture.
void prepare_drag_file(CardView& card) {
  const auto counter = ++card.drag_counter;
  const std::string id = card.id;
  const window_shell::AppHandle app = card.app;
  (void)core::blocking_pool().post([app, id, counter] {
    auto cards = app.try_state<ports::CardActions>();
    auto file = cards
                    ? cards->card_drag_file(app, id)
                    : std::expected<std::string, std::string>(std::unexpect, std::string(ports::previews_unavailable));
    platform::post_to_main(app, [id, counter, file](platform::MainThreadToken) {
      CardView* c = find(id);
      // Drops an answer that comes too late: the card is gone, or the button was released, which
      // raises the counter and resets the phase.
      if (!c || c->drag_counter != counter || c->phase != Phase::dragging_out) return;
      if (file)
        c->drag_file = *file;
      else
        feedback(id, error_feedback(file.error()));
    });
  });
}

}  // namespace

// An empty location means that the pointer has left, and a point outside the card is treated the
// same way.
void pointer_update(CardView& card, std::optional<Point> location) {
  const bool was_hovered = card.hovered;
  if (location && in_card(*location)) {
    card.hovered = true;
    // Voids the pending dismissal, so the card stays while the pointer is on it. A fresh full
    // delay starts below once the pointer is off.
    ++card.auto_dismiss_counter;
    auto over = button_at(card, *location);
    if (over != card.hovered_button && (over || card.hovered_button)) {
      card.hovered_button = over;
      // Voids the timer of the button just left, whose tooltip would otherwise appear over the
      // wrong place.
      ++card.tooltip_counter;
      card.tooltip_shown = false;
      if (over) {
        const auto counter = card.tooltip_counter;
        const auto index = *over;
        after(
            card.id,
            [counter, index](CardView& c) {
              // The situation is checked again when the delay ends, since the pointer may have
              // moved on, the strip may be hidden or an action may be running.
              if (c.tooltip_counter != counter || c.hovered_button != index || !controls_visible(c) || c.busy) return;
              show_tooltip(c, index);
            },
            tooltip_delay);
      }
      invalidate(card);
    }
  } else {
    card.hovered = false;
    if (card.hovered_button) {
      card.hovered_button.reset();
      ++card.tooltip_counter;
      card.tooltip_shown = false;
      invalidate(card);
    }
    // A half-finished scroll swipe goes back when the pointer leaves, unless the card has already
    // been thrown.
    if (was_hovered && card.scroll_offset != 0 && !card.swiped && !card.sliding_away) {
      card.scroll_offset = 0;
      settle(card);
    }
  }
  if (was_hovered != card.hovered) x11::pointer_over(card.app, card.id, card.hovered);
  refresh(card);
  if (!card.hovered) schedule_auto_dismiss(card);
  if (was_hovered != card.hovered) update_close_all();
}

void show_tooltip(CardView& card, std::size_t index) {
  if (index >= card.buttons.size()) return;
  card.tooltip_shown = true;
  card.tooltip_button = index;
  invalidate(card);
}

void press(CardView& card, Point location, Point root) {
  if (card.busy || card.closing) return;
  // A press on the visible strip never starts a swipe or a drag. Between the buttons
  // pressed_button stays empty and the phase stays idle, so the release does nothing.
  if (controls_visible(card) && location.x >= 0 && location.x < card_width && location.y >= strip_top &&
      location.y < card_height) {
    card.pressed_button = button_at(card, location);
    return;
  }
  card.scroll_offset = 0;
  // Kept in root coordinates, because the card moves under the pointer during a swipe and a
  // position relative to it would shift as well.
  card.press = root;
  card.phase = Phase::pressed;
  stop_x(card);
}

// The first movement past the threshold settles what the gesture is, and it does not change
// afterwards. A move of (5, 2) is 5.4 long and mostly rightward, so it swipes; (-5, 2) or (2, 5)
// drags the file out.
void drag(CardView& card, Point root, GdkEvent* event) {
  const double dx = root.x - card.press.x, dy = root.y - card.press.y;
  switch (card.phase) {
    case Phase::idle:
      return;
    case Phase::pressed:
      if (std::hypot(dx, dy) < drag_threshold) return;
      if (dx > 0 && std::abs(dy) < std::abs(dx)) {
        card.phase = Phase::swiping;
        break;
      }
      card.phase = Phase::dragging_out;
      if (card.content.drags_out) prepare_drag_file(card);
      return;
    case Phase::swiping:
      break;
    case Phase::dragging_out: {
      if (!card.content.drags_out) return;
      // Taken out of the card, so that one prepared file starts one drag. Until it arrives, each
      // further movement comes back here and tries again.
      auto file = std::exchange(card.drag_file, std::nullopt);
      if (!file) return;  // still being written
      card.dragging_out = true;
      refresh(card);
      if (auto started = drag_card(card, *file, event); !started) {
        card.dragging_out = false;
        feedback(card.id, error_feedback(started.error().display()));
      }
      return;
    }
  }
  // Only a swipe gets this far; the other phases have returned above.
  follow(card, dx);
}

void release(CardView& card, Point location, Point root) {
  if (card.pressed_button) {
    auto pressed = std::exchange(card.pressed_button, std::nullopt);
    auto over = button_at(card, location);
    // A button acts only when it is released over the one that was pressed; sliding off cancels
    // it. As pressed is not empty here, equality also means that over holds an index.
    if (controls_visible(card) && over == pressed) press_button(card, *over, gtk_get_current_event_time());
    return;
  }
  const Phase phase = std::exchange(card.phase, Phase::idle);
  if (phase == Phase::idle) return;
  card.drag_file.reset();
  // Voids a file that is still being prepared, so it cannot reach a later drag.
  ++card.drag_counter;
  if (phase == Phase::swiping) {
    if (root.x - card.press.x >= throw_distance)
      slide_away(card);
    else
      settle(card);
  } else if (phase == Phase::pressed) {
    // Still pressed means that the pointer stayed within the threshold, so this was a click and
    // not a gesture.
    if (card.click_count >= 2 && card.content.double_click_edits) perform(card, records::PreviewAction::edit);
  }
}

void scroll(CardView& card, double dx, double dy, bool precise) {
  // Imprecise steps count as 16 points each, so five of them to the right make 80 and throw the
  // card, while four make 64 and do not.
  const double unit = precise ? 1 : 16;
  dx *= unit;
  dy *= unit;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (card.busy || card.closing || card.dragging_out || card.phase != Phase::idle) return;
  // Each event starts a new timer and outdates the earlier ones, so only the timer of the last
  // event acts, 0.24 seconds after it.
  const auto counter = ++card.scroll_counter;
  after(
      card.id,
      [counter](CardView& c) {
        if (c.scroll_counter != counter) return;
        c.scroll_offset = 0;
        c.swiped = false;
        if (!c.busy && !c.closing && !c.sliding_away) settle(c);
      },
      swipe_end_delay);
  // Events that keep coming after a throw are ignored until the timer clears the flag, so one
  // swipe throws only once.
  if (card.swiped) return;
  // A leftward or mainly vertical movement gives up the swipe and discards the distance gathered
  // so far.
  if (dx <= 0 || std::abs(dy) >= std::abs(dx)) {
    const bool moved = card.scroll_offset != 0;
    card.scroll_offset = 0;
    if (moved) settle(card);
    return;
  }
  card.scroll_offset += dx;
  if (card.scroll_offset >= throw_distance) {
    card.swiped = true;
    slide_away(card);
    return;
  }
  follow(card, card.scroll_offset);
}

void slide_away(CardView& card) {
  // Set before anything else, because the scroll timer and a leaving pointer check it and would
  // otherwise bring the card back.
  card.sliding_away = true;
  slide_x(card, curves::snap, column_width() + 8, 0.12);
  perform(card, records::PreviewAction::dismiss);
}

void schedule_auto_dismiss(CardView& card) {
  // Raised before the auto_close check, so a card that no longer closes by itself also loses its
  // old timer.
  const auto counter = ++card.auto_dismiss_counter;
  if (!card.content.auto_close) return;
  after(
      card.id,
      [counter](CardView& c) {
        if (c.auto_dismiss_counter != counter) return;
        // While close_all_hovered holds, the wait starts again at its full length instead of
        // dismissing.
        if (close_all_hovered()) {
          schedule_auto_dismiss(c);
          return;
        }
        // If any of these fails, the card stays and no new timer is set here; a later call has to
        // start one, such as when the pointer leaves.
        if (!c.hovered && !c.busy && !c.dragging_out && !c.closing && !c.status_text && c.home_x)
          perform(c, records::PreviewAction::dismiss);
      },
      *card.content.auto_close);
}

void press_button(CardView& card, std::size_t index, std::uint32_t event_time) {
  if (index >= card.buttons.size()) return;
  const auto& button = card.buttons[index].button;
  // Sharing comes before the button's action. A button with neither does nothing.
  if (button.shares_link)
    share_link(card, event_time);
  else if (button.action)
    perform(card, *button.action);
}

void perform(CardView& card, records::PreviewAction action) {
  if (card.busy || card.closing) return;
  // Set before the work is posted, so a second press or a timer that fires in the meantime is
  // turned away by the check above.
  card.busy = true;
  card.status_text.reset();
  refresh(card);
  const std::string id = card.id;
  const window_shell::AppHandle app = card.app;
  (void)core::task_pool().post([app, id, action] {
    // The break card's buttons are the break reminders'; every other card's, the cards'.
    // Without either, the card closes, as for an entry that is gone.
    records::CardFeedback outcome;
    outcome.closing = true;
    if (id == break_card_id) {
      if (auto breaks = app.try_state<ports::BreakCard>()) outcome = breaks->card_action(app, action);
    } else if (auto cards = app.try_state<ports::CardActions>()) {
      outcome = cards->perform_card_action(app, id, action);
    }
    // The outcome travels back with the id alone, because the card may have been removed while the
    // action ran.
    platform::post_to_main(app, [id, outcome](platform::MainThreadToken) { feedback(id, outcome); });
  });
}

}  // namespace quorbit::desktop::preview::x11::cards
