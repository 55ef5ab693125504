// Text capture after its shutter. See text_capture.h.
#include "desktop/capture/text_capture.h"

#include <exception>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/capture/context.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/cards.h"
#include "desktop/records/recognized_text.h"

namespace quorbit::desktop::capture {

namespace {

// The text of the picture, read on the blocking pool.
std::expected<std::string, std::string> recognize(const window_shell::AppHandle& app,
                                                  const platform::Capture& picture) {
  auto image_analysis = app.state<platform::Shell>().image_analysis;
  // `picture` is captured by reference, which holds because the get() below keeps this call
  // waiting until the task has ended.
  auto task = [image_analysis, &picture]() -> std::expected<std::string, std::string> {
    std::string encoded;
    // Points at the capture's own PNG, or at `encoded` when there are just pixels; `encoded` is
    // declared outside the branch so that it outlives the pointer's use.
    const std::string* png = &picture.png;
    if (png->empty() && picture.pixels) {
      auto made = platform::encode_capture_png(*picture.pixels);
      if (!made) return std::unexpected(made.error().display());
      encoded = std::move(*made);
      png = &encoded;
    }
    auto text = image_analysis->recognize_text(*png);
    if (!text) return std::unexpected(text.error().display());
    return std::move(*text);
  };
  // get() rethrows what the task threw; it leaves as an error sentence like the other failures.
  try {
    return core::blocking_pool().submit(std::move(task)).get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<std::string, std::string> finish_text_capture(const window_shell::AppHandle& app,
                                                            const platform::Capture& picture,
                                                            library::CaptureContext context,
                                                            records::SourceContext sources) {
  // Held until this function returns, so it spans recognition, the save and the card.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto text = recognize(app, picture);
  if (!text) return std::unexpected(text.error());
  // Checked before the id, the save and the card, so refused text leaves none of them behind.
  if (auto valid = records::validate_recognized_text(*text); !valid) return std::unexpected(valid.error());
  const std::string id = core::new_uuid();
  context.ocr_text = *text;
  // The save runs while the card is shown; both carry the id made above, so the card need not wait
  // for the library.
  auto saving = library_service::begin_text_save(app, id, *text, context, "");
  auto cards = app.try_state<ports::CardShow>();
  // Stays this error when no card service is registered.
  ports::CardShow::Reveal shown = std::unexpected(std::string(ports::previews_unavailable));
  if (cards) shown = cards->show_text(app, id, *text);
  library_service::SaveResult saved;
  try {
    saved = saving.get();
  } catch (const std::exception& e) {
    saved = std::unexpected(std::string(e.what()));
  }
  if (!saved) library_service::report_save_error(app, saved.error());
  if (shown && *shown) (void)library_search::send(app, {records::LibraryRequest::Kind::reveal, id});
  // The background work can outlast this call, so it owns its sources and context and takes the
  // rectangle out of `picture`, not a reference to it.
  library_service::enrich_capture_in_background(
      app, id, context,
      [screen_reading = app.state<platform::Shell>().screen_reading, sources = std::move(sources), area = picture.rect,
       context] { return read_text_capture(*screen_reading, sources, area, context); });
  // Returned last: a card that could not be shown makes the capture end with an error, though the
  // save has been waited for and the enrichment started.
  if (!shown) return std::unexpected(shown.error());
  return id;
}

}  // namespace quorbit::desktop::capture
