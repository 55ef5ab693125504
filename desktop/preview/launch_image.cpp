// The image opened at launch. See launch_image.h.
#include "desktop/preview/launch_image.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/tasks/tasks.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/shell.h"
#include "desktop/preview/preview.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::preview {

namespace json = core::json;
using records::EditorCapture;

namespace {

// The capture time is the moment of the import, not a date taken from the file.
library::CaptureContext imported_context() {
  library::CaptureContext context;
  context.capture_mode = "imported";
  context.captured_at = library_service::now();
  return context;
}

// read_image on the pool for blocking work, waited for; a job the pool drops unrun
// fails instead of leaving the task waiting.
std::expected<records::EditorCapture, std::string> read_on_blocking_pool(const std::string& path) {
  // The promise is shared between this function and the job, so that its lifetime can tell whether
  // the job ever ran.
  auto read = std::make_shared<std::promise<std::expected<records::EditorCapture, std::string>>>();
  auto reading = read->get_future();
  bool posted = core::blocking_pool().post([read, path] { read->set_value(preview::read_image(path)); });
  // Leaves the job as the only owner of the promise. If the pool destroys the job unrun, the
  // promise breaks and get() throws future_error; with this reference still held, get() would wait
  // forever.
  read.reset();
  if (!posted) return std::unexpected(std::string("The image could not be read: Quorbit is shutting down."));
  try {
    return reading.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("The image could not be read: Quorbit is shutting down."));
  }
}

// Only the presence of a variable counts, so a value of 0 turns the check on as well.
bool resize_check_requested() {
  for (const char* name : {"QUORBIT_PIN_RESIZE_CHECK", "TALVENMARK_PIN_RESIZE_CHECK", "TALVEN_PIN_RESIZE_CHECK"})
    if (std::getenv(name) != nullptr) return true;
  return false;
}

// The first card of the capture, copied under the lock; none when no card matches.
std::optional<preview::PreviewEntry> card_of(preview::PreviewState& state, const std::string& id,
                                             bool pinned_and_ready) {
  std::lock_guard lock(state.entries_mutex);
  // pin_card passes false to find the card that was just shown; resize_check passes true and so
  // skips the card until it is both pinned and ready.
  for (const auto& e : state.entries)
    if (e.content.id() == id && (!pinned_and_ready || (e.pinned && e.ready))) return e;
  return std::nullopt;
}

// Polls for the ready pin, then sends it the resize gestures and stops at the first one that
// fails. A full run sleeps at least 4.8 seconds (3 cycles of 8 gestures, 200 ms each), and the
// calling thread is held throughout.
std::expected<void, std::string> resize_check(const window_shell::AppHandle& app, preview::PreviewState& state,
                                              const std::string& id) {
  using namespace std::chrono_literals;
  auto clock = window_shell::app_clock(app);
  auto deadline = clock->steady() + 10s;
  std::optional<preview::PreviewEntry> pin;
  while (!(pin = card_of(state, id, true))) {
    // The deadline is tested only after a failed lookup, so a pin that is ready at once passes
    // without any sleep.
    if (clock->steady() >= deadline)
      return std::unexpected(std::string("The pin did not become ready for the resize check."));
    clock->sleep_for(50ms);
  }
  // The fallback size applies to a pin whose content is not an image. Each gesture gets this same
  // base size, not the size reached by the one before.
  double width = 240, height = 160;
  if (const auto* image = pin->content.as_image()) width = image->width, height = image->height;
  auto cards = app.state<platform::Shell>().preview_cards;
  for (int cycle = 1; cycle <= 3; ++cycle) {
    // Three steps up, three down and two smaller ones up: the deltas of one cycle sum to 600, so a
    // cycle does not end on a zero balance.
    for (double delta : {1000.0, 1000.0, 1000.0, -1000.0, -1000.0, -1000.0, 300.0, 300.0}) {
      if (auto resized = cards->resize_pin(app, pin->label, width, height, delta); !resized)
        return std::unexpected(resized.error().display());
      clock->sleep_for(200ms);
    }
    std::fprintf(stderr, "[pin-resize-check] large/small cycle %d complete\n", cycle);
  }
  return {};
}

// Looks the card up by capture id because transition_pin needs its window label. The card must
// therefore already be among the entries. The resize check searches again by id, since the copy
// taken here predates the pinning.
std::expected<void, std::string> pin_card(const window_shell::AppHandle& app, const std::string& id) {
  auto state = app.try_state<preview::PreviewState>();
  if (!state) return std::unexpected(std::string(preview::unavailable_sentence));
  auto card = card_of(*state, id, false);
  if (!card) return std::unexpected(std::string("The image preview is unavailable."));
  if (auto pinned = preview::transition_pin(app, card->label, true); !pinned) return pinned;
  if (resize_check_requested()) return resize_check(app, *state, id);
  return {};
}

// The line on standard error comes first and does not depend on the dialog, whose result is
// ignored.
void show_failure(const window_shell::AppHandle& app, const std::string& text) {
  std::fprintf(stderr, "Could not open screenshot: %s\n", text.c_str());
  window_shell::DialogOptions options;
  options.title = "Could not open screenshot";
  options.message = text;
  options.level = window_shell::DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(options));
}

}  // namespace

// The steps sit in a lambda so that every early return reaches the single show_failure call below,
// which keeps a failure from being shown twice. The lease is local to the lambda and is gone
// before the failure is shown.
std::expected<void, std::string> open_image(const window_shell::AppHandle& app, const std::string& path, bool pin) {
  auto run = [&]() -> std::expected<void, std::string> {
    auto lease = core::activity::begin_activity();
    if (!lease) return std::unexpected(lease.error());
    auto capture = read_on_blocking_pool(path);
    if (!capture) return std::unexpected(capture.error());

    auto context = imported_context();
    // A save error is reported here and does not return, so the card is shown either way.
    if (auto saved = library_service::save_capture(app, *capture, context, ""); !saved)
      library_service::report_save_error(app, saved.error());
    // The data URL is turned back into PNG bytes for the background reading. If that fails the
    // reading is skipped without a message, and the card still appears.
    if (auto png = export_files::decode_png(capture->data_url))
      library_service::read_image_in_background(app, capture->id, std::make_shared<const std::string>(std::move(*png)),
                                                context, true);
    // The content gets a copy of the capture, because its id is needed afterwards for pinning.
    // Showing must come before pinning, as pin_card searches the entries.
    if (auto shown = preview::show_prepared_card(app, records::PreviewContent{*capture}, std::nullopt, std::nullopt);
        !shown)
      return shown;
    if (pin) return pin_card(app, capture->id);
    return {};
  };
  auto done = run();
  if (!done) show_failure(app, done.error());
  return done;
}

// The task occupies one worker of the blocking pool while read_on_blocking_pool waits for a second
// job there, so the pool must be able to run two jobs at once. The job owns its copies of app and
// path. If the pool refuses the job, nothing is opened and no message appears.
void open_image_at_launch(const window_shell::AppHandle& app, std::string path, bool pin) {
  (void)core::blocking_pool().post([app, path = std::move(path), pin] { (void)open_image(app, path, pin); });
}

}  // namespace quorbit::desktop::preview
