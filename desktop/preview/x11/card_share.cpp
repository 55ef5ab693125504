// "Copy share link" on a native card: the consent question (a GTK dialog beside the
// card, asked until the user ticks "Don’t ask again"), then the upload on the task pool
// while the card says "Creating link…", then the outcome on the card. See card_view.h.
//
// The card stays busy from the press to the outcome, so its buttons, its automatic
// dismissal and a second share wait; at most one question is open at a time.
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>

#include "core/tasks/tasks.h"
#include "desktop/platform/main_thread.h"
#include "desktop/ports/card_actions.h"
#include "desktop/ports/shares.h"
#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/cards.h"

namespace quorbit::desktop::preview::x11::cards {

using core::geometry::Rect;

namespace {

constexpr double question_gap = 12;  // px between the question and the card's left edge

// The open question, main thread only.
struct Question {
  std::string card_id;
  GtkWidget* dialog = nullptr;
  GtkWidget* dont_ask = nullptr;  // the "Don’t ask again" check box
};
std::optional<Question>& open_question() {
  static std::optional<Question> question;
  return question;
}

bool shows_text(const CardView& card) { return std::holds_alternative<records::TextFace>(card.content.face); }

void upload(CardView& card, bool remember_consent) {
  card.busy = true;
  card.status_text.reset();
  card.say_text = "Creating link…";
  ++card.say_counter;
  refresh(card);
  const std::string id = card.id;
  const window_shell::AppHandle app = card.app;
  (void)core::task_pool().post([app, id, remember_consent] {
    records::CardFeedback outcome;
    if (auto cards = app.try_state<ports::CardActions>())
      outcome = cards->share_card_link(app, id, remember_consent);
    else
      outcome.error = std::string(ports::sharing_unavailable);
    platform::post_to_main(app, [id, outcome](platform::MainThreadToken) {
      if (CardView* c = find(id)) {
        c->say_text.reset();
        ++c->say_counter;
      }
      feedback(id, outcome);
    });
  });
}

// The card no longer waits: its buttons and its automatic dismissal come back.
void release_card(const std::string& id) {
  CardView* card = find(id);
  if (!card || card->closing) return;
  card->busy = false;
  refresh(*card);
  schedule_auto_dismiss(*card);
}

void on_response(GtkDialog* dialog, gint response, gpointer) {
  auto& question = open_question();
  if (!question || question->dialog != GTK_WIDGET(dialog)) return;
  const bool remember = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(question->dont_ask));
  const std::string id = question->card_id;
  question.reset();
  gtk_widget_destroy(GTK_WIDGET(dialog));
  CardView* card = find(id);
  if (!card || card->closing) return;
  if (response == GTK_RESPONSE_ACCEPT)
    upload(*card, remember);
  else
    release_card(id);
}

// Beside the card, to its left, its middle level with the card's; kept on the monitor.
void place_beside(GtkWidget* dialog, const CardView& card) {
  const Rect frame = screen_frame(card);
  gint w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(dialog), &w, &h);
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, int(frame.center().x), int(frame.center().y));
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  double x = frame.min_x() - question_gap - w;
  double y = frame.center().y - h / 2.0;
  if (area.width > 0) {
    x = std::clamp(x, double(area.x), std::max(double(area.x), double(area.x + area.width - w)));
    y = std::clamp(y, double(area.y), std::max(double(area.y), double(area.y + area.height - h)));
  }
  gtk_window_move(GTK_WINDOW(dialog), int(x), int(y));
}

void ask(CardView& card, std::uint32_t event_time) {
  const bool text = shows_text(card);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             "Create a share link?");
  gtk_window_set_title(GTK_WINDOW(dialog), "Create a share link?");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Quorbit uploads %s and copies a link. Anyone with the link can view and download it until the link "
      "expires.\n\n%s Stop sharing anytime from Shared in the Library.",
      text ? "this text" : "the finished image",
      text ? "Source details stay on this device."
           : "Your original, edit history and captured text stay on this device.");
  GtkWidget* dont_ask = gtk_check_button_new_with_label("Don’t ask again");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dont_ask), TRUE);
  gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), dont_ask, FALSE, FALSE,
                     0);
  gtk_widget_show(dont_ask);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Create Link", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Above the card column, which is kept above the other windows itself.
  if (GtkWidget* column = column_window()) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(column));
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  open_question() = Question{card.id, dialog, dont_ask};
  gtk_widget_realize(dialog);
  place_beside(dialog, card);
  // The press on the card is the user's action that raises the question, so the window
  // manager lets it take the focus (Escape answers Cancel, Return "Create Link").
  gtk_window_present_with_time(GTK_WINDOW(dialog), event_time);
}

}  // namespace

void share_link(CardView& card, std::uint32_t event_time) {
  if (card.busy || card.closing || open_question()) return;
  if (!card.app.try_state<ports::CardActions>()) return;  // no cards behind the view to share from
  card.busy = true;
  card.status_text.reset();
  refresh(card);
  const std::string id = card.id;
  const window_shell::AppHandle app = card.app;
  // The consent is kept in the settings file: read it off the main loop.
  (void)core::task_pool().post([app, id, event_time] {
    auto cards = app.try_state<ports::CardActions>();
    const bool consented = cards && cards->sharing_consented(app);
    platform::post_to_main(app, [id, consented, event_time](platform::MainThreadToken) {
      CardView* c = find(id);
      if (!c || c->closing) return;
      if (consented)
        upload(*c, false);
      else if (open_question())
        release_card(id);
      else
        ask(*c, event_time);
    });
  });
}

bool asking_share(std::string_view id) { return open_question() && open_question()->card_id == id; }

void forget_share_question(std::string_view id) {
  auto& question = open_question();
  if (!question || question->card_id != id) return;
  GtkWidget* dialog = question->dialog;
  question.reset();
  gtk_widget_destroy(dialog);
}

}  // namespace quorbit::desktop::preview::x11::cards
