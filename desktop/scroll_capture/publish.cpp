// The scrolling branch of the capture dispatcher. See publish.h.
#include "desktop/scroll_capture/publish.h"

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/feedback/feedback.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/ports/cards.h"
#include "desktop/records/capture_context.h"
#include "desktop/records/editor_capture.h"
#include "desktop/records/preview_content.h"
#include "desktop/scroll_capture/scroll_capture.h"

namespace quorbit::desktop::scroll_capture {

// Runs a scrolling session and publishes its picture. The PNG moves into one shared buffer that is
// handed to the card job, the library save, the card and the background reading. The save starts
// before the card is shown and is waited for afterwards. A failed save is reported without ending
// the work, and a card failure is returned only at the end.
std::expected<void, std::string> ScrollCaptureState::capture_scrolling(const window_shell::AppHandle& app) {
  // Qualified because the bare name would find this member first and call itself without end.
  return scroll_capture::capture_scrolling(app);
}

std::expected<void, std::string> capture_scrolling(const window_shell::AppHandle& app) {
  // Held until return, so the activity covers publishing as well as the session.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto outcome = begin(app);
  if (!outcome) {
    if (outcome.error().kind() == platform::PlatformError::Kind::cancelled) return {};  // Escape: nothing at all
    return std::unexpected(outcome.error().display());
  }
  auto png = std::make_shared<const std::string>(std::move(outcome->png));
  auto cards = app.try_state<ports::CardShow>();
  std::optional<std::shared_future<records::CardImageResult>> card_job;
  if (auto settings = app.try_state<core::settings::SettingsState>(); cards && settings) {
    // Without cards, settings, a snapshot or the quick preview setting, card_job stays empty and
    // show_new_capture is given none.
    if (auto snapshot = settings->shared_snapshot(); snapshot && (*snapshot)->show_quick_preview_after_capture)
      card_job = cards->prepare_card_image(app, png, outcome->image);
  }
  records::EditorCapture shot{core::new_uuid(), "data:image/png;base64," + core::base64_encode(*png), outcome->width,
                              outcome->height, true};
  auto context = records::library_context("scrolling", library_service::now(), {}, "", std::nullopt);
  const std::string note = partial_note(outcome->partial_note);
  auto save = library_service::begin_capture_png_save(app, shot, png, context, note);
  feedback::play(app, platform::feedback::Sound::Shutter);
  ports::CardShow::Reveal shown = true;  // no cards: nothing shown or copied
  if (cards) shown = cards->show_new_capture(app, shot, png, card_job);
  // Waits only after show_new_capture has returned, so the card is not held up by the save, and
  // before the reveal request, which names the saved capture's id.
  if (auto saved = save.get(); !saved)
    library_service::report_save_error(app, note.empty() ? saved.error() : saved.error() + "\n\n" + note);
  if (shown && *shown) (void)library_search::send(app, {records::LibraryRequest::Kind::reveal, shot.id});
  library_service::read_image_in_background(app, shot.id, png, context, false);
  if (outcome->partial_note) {
    window_shell::DialogOptions dialog;
    dialog.title = "Scrolling capture is incomplete";
    dialog.message = fmt::format(
        "The captured portion has been saved, but the page was not captured to the end.\n\n{}\n\nStart another "
        "scrolling capture from the remaining content to continue.",
        *outcome->partial_note);
    dialog.level = window_shell::DialogOptions::Level::warning;
    (void)app.dialogs().message(std::move(dialog));  // not waited for
  }
  // Returned last, so a card that failed to show does not cost the user the save, the reading or
  // the warning.
  if (!shown) return std::unexpected(shown.error());
  return {};
}

}  // namespace quorbit::desktop::scroll_capture
