// Background text and labels for library items. See enrichment.h.
#include "desktop/library_service/enrichment.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <semaphore>
#include <thread>

#include "desktop/image_labels/image_labels.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/support.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::library_service {

namespace {

// Finds text and labels in saved pictures and writes them into the library, keeping the slow
// recognition outside the library slot. A new capture goes through enrich_capture_in_background,
// which waits, analyses and then merges the result with enrich_referenced_capture. Older items go
// through backfill_text, which takes the slot briefly for each step: start_step lists the items,
// read_step and fill_step surround the recognition of each one, and finish_step writes the marker.
// Because the slot is free in between, the steps check again that the same library is active, and
// writes compare picture hashes where one is known.
constexpr std::size_t max_backfill_text = 16 * 1024 * 1024;
constexpr std::uint64_t filled_per_event = 5;

// Analyses run two at a time: recognition uses every core by itself.
std::counting_semaphore<2>& analysis_slots() {
  // A function-local static is built once even when threads race to it, so both kinds of work
  // share the same two places.
  static std::counting_semaphore<2> slots(2);
  return slots;
}

core::Clock& clock_of(const window_shell::AppHandle& app) {
  // A managed EnrichmentClock without a clock in it falls back to the system clock as well.
  if (auto managed = app.try_state<EnrichmentClock>(); managed && managed->clock) return *managed->clock;
  return core::system_clock();
}

std::stop_token stop_of(const window_shell::AppHandle& app) {
  return app.state<LibraryState>().background_stop.get_token();
}

// Whether the item shows another picture than the one with this hash; an item that is
// gone shows none.
bool shows_other_picture(library::Library& library, const std::string& item, const std::string& hash) {
  // Any failed read answers false, not only a missing item, which leaves it to the write that
  // follows to report the error. An item that holds no image answers false too.
  auto current = library.get(item);
  if (!current) return false;
  const auto* image = std::get_if<library::ImagePayload>(&current->payload.value);
  return image && image->asset.hash != hash;
}

std::expected<void, std::string> enrich_in(library::Library& library, const std::string& item,
                                           const library::CaptureContext& saved,
                                           const library::CaptureContext& analysed,
                                           const std::vector<std::string>& labels,
                                           const std::optional<std::string>& picture_hash) {
  // A replaced picture counts as success: the result describes the old picture, so there is
  // nothing to write and nothing to report.
  if (picture_hash && shows_other_picture(library, item, *picture_hash)) return {};
  auto enriched = library.enrich(item, saved, analysed, labels);
  // An item removed meanwhile has nothing left to enrich.
  if (!enriched && enriched.error().kind != library::ErrorKind::not_found)
    return std::unexpected(enriched.error().message);
  return {};
}

// ---- the backfill's steps --------------------------------------------------------------

struct BackfillList {
  // The root is kept with the ids because they mean something only in that library; each later
  // step compares it with the slot's path.
  fs::path root;
  std::vector<std::string> ids;
};

struct BackfillItem {
  std::string png;
  std::string hash;  // the item's picture when it was read
  bool labels_wanted = false;
};

enum class Ending { quiet, failed };

// None means that the marker is already there. An empty list is different: the backfill then goes
// straight on to writing the marker.
std::expected<std::optional<BackfillList>, std::string> start_step(LibrarySlot& slot) {
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  if ((*library)->has_finished(backfill_marker)) return std::nullopt;
  auto ids = (*library)->images_without_text();
  if (!ids) return std::unexpected(ids.error().message);
  return BackfillList{(*library)->root(), std::move(*ids)};
}

// None: skip the item; an unexpected Ending::quiet stands for "another library is active".
std::expected<std::optional<BackfillItem>, std::string> read_step(LibrarySlot& slot, const fs::path& root,
                                                                  const std::string& id, bool& switched) {
  // This comes before the store is opened, or the id would be looked up in the wrong library. The
  // flag is needed because None alone means "skip this item".
  if (!same_path(slot.path, root)) {
    switched = true;
    return std::nullopt;
  }
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  auto item = (*library)->get(id);
  if (!item && item.error().kind == library::ErrorKind::not_found) return std::nullopt;
  if (!item) return std::unexpected(item.error().message);
  // The list may be many minutes old by now: with 400 ms between items, 1,000 items take at least
  // 400 seconds. An item trashed since then, or given text by its own enrichment, is skipped
  // before its file is read.
  if (item->trashed_at || !item->context.ocr_text.empty()) return std::nullopt;
  auto path = (*library)->asset_path(id);
  if (!path) return std::unexpected(path.error().message);
  std::ifstream in(*path, std::ios::binary);
  std::string png(std::istreambuf_iterator<char>(in), {});
  // Reaching the end of the file sets only the eof and fail bits, so bad() singles out a real read
  // error, and is_open() catches a file that never opened.
  if (!in.is_open() || in.bad())
    return std::unexpected(fmt::format("Could not read {}: {}", path->string(), std::strerror(errno)));
  const auto* image = std::get_if<library::ImagePayload>(&item->payload.value);
  return BackfillItem{std::move(png), image ? image->asset.hash : std::string(), item->kind() == "image"};
}

std::expected<bool, std::string> fill_step(LibrarySlot& slot, const fs::path& root, const std::string& id,
                                           const std::string& hash, const std::string& text,
                                           const std::vector<std::string>& labels) {
  // The slot was free during recognition, so the library may have been switched since read_step.
  // False ends the run without the marker.
  if (!same_path(slot.path, root)) return false;
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  if (shows_other_picture(**library, id, hash)) return true;  // read again after its save
  // The text is cut to max_backfill_text, which is 16 * 1024 * 1024 = 16,777,216, before it is
  // stored.
  if (auto filled = (*library)->fill_missing_text(id, support::cut_text(text, max_backfill_text), labels); !filled)
    return std::unexpected(filled.error().message);
  return true;
}

std::expected<bool, std::string> finish_step(LibrarySlot& slot, const fs::path& root) {
  // Without this check, a switch after the last item would mark a library whose items were never
  // read.
  if (!same_path(slot.path, root)) return false;
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  if (auto marked = (*library)->mark_finished(backfill_marker); !marked) return std::unexpected(marked.error().message);
  return true;
}

// With the marker gone, start_step at the next launch lists the images without text again,
// including the capture that was cut short.
std::expected<void, std::string> reopen_backfill(LibrarySlot& slot) {
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  if (auto forgot = (*library)->forget_finished(backfill_marker); !forgot)
    return std::unexpected(forgot.error().message);
  return {};
}

void stopped(const std::string& sentence) {
  std::fprintf(stderr, "Reading older captures' text stopped: %s\n", sentence.c_str());
}

// Recognises one item's text (and labels). Unsupported ends the backfill quietly; any
// other failure skips the item with a line.
std::expected<std::optional<Enrichment>, Ending> recognise(platform::ImageAnalysis& platform,
                                                           const BackfillItem& item) {
  analysis_slots().acquire();
  auto text = platform.recognize_text(item.png);
  std::vector<std::string> labels;
  // Labels are tried only after the text succeeded, because a failed item is dropped as a whole
  // below. Both analyses run under the one place taken above.
  if (text && item.labels_wanted) labels = image_labels::capture_tags(platform, item.png);
  analysis_slots().release();
  if (!text && text.error().kind() == platform::PlatformError::Kind::unsupported) return std::unexpected(Ending::quiet);
  if (!text) {
    std::fprintf(stderr, "Could not read an older capture's text: %s\n", text.error().display().c_str());
    return std::nullopt;
  }
  library::CaptureContext recognised;
  // Only the text is filled in; the other fields keep their defaults, and fill_step is given
  // nothing but this text and the labels.
  recognised.ocr_text = std::move(*text);
  return Enrichment{std::move(recognised), std::move(labels)};
}

}  // namespace

std::expected<void, std::string> enrich_referenced_capture(LibrarySlot& slot, const std::string& capture_id,
                                                           const library::CaptureContext& saved,
                                                           const library::CaptureContext& analysed,
                                                           const std::vector<std::string>& labels,
                                                           const std::optional<std::string>& picture_hash) {
  // Both contexts are normalised first, so that the comparison with pending entries below is not
  // upset by differences in form alone.
  auto stored = normalize_context(saved);
  auto merged = normalize_context(analysed);
  for (auto* table : {&slot.pending, &slot.held}) {
    auto found = table->find(capture_id);
    // An entry whose context no longer equals the one the analysis started from was changed in the
    // meantime. It is left alone, so an older result can't overwrite the newer context.
    if (found == table->end() || found->second.item.context != stored) continue;
    found->second.item.context = merged;
    // Kept apart from the capture's own tags: they become model labels after its ingest.
    auto& kept = found->second.labels;
    // Labels are added to those already kept for the entry, not put in their place.
    kept.insert(kept.end(), labels.begin(), labels.end());
  }
  // This runs even when a pending entry was updated above, since the capture may also have an item
  // in a library. The string handed back is not used; only an error matters.
  auto enriched = with_reference(
      slot, capture_id, "The original library is unavailable.",
      [&](library::Library& library, const std::string& item) -> std::expected<std::string, std::string> {
        if (auto done = enrich_in(library, item, stored, merged, labels, picture_hash); !done)
          return std::unexpected(done.error());
        return std::string();
      });
  if (!enriched) return std::unexpected(enriched.error());
  return {};
}

void enrich_capture_in_background(const window_shell::AppHandle& app, const std::string& capture_id,
                                  const library::CaptureContext& saved, Analysis analysis,
                                  std::shared_ptr<const std::string> picture) {
  // The guard is taken before the task is posted, so the library counts as busy through the delay
  // as well. The task shares ownership of it, and the count falls when the last owner lets go.
  auto busy = std::make_shared<BusyGuard>(app.state<LibraryState>().count_busy());
  bool posted = core::blocking_pool().post([app, capture_id, saved, analysis = std::move(analysis), busy, picture] {
    if (!clock_of(app).sleep_for(enrichment_delay, stop_of(app))) {
      // The program ends before the picture is read: the next launch's backfill reads it,
      // or the capture would never be found by its words.
      auto reopened = with_slot(app, reopen_backfill);
      if (!reopened)
        std::fprintf(stderr, "Could not keep a capture's text for the next launch: %s\n", reopened.error().c_str());
      return;
    }
    std::optional<Enrichment> result;
    std::optional<std::string> hash;
    analysis_slots().acquire();
    // A std::exception is caught here so that the release below is still reached; otherwise one
    // failed analysis would cost a place for good.
    try {
      result = analysis();
      // The hash is taken from the bytes that were analysed, not from the item as it is now, since
      // the later comparison depends on that difference. Hashing here also keeps it out of the
      // time the slot is held.
      if (picture) hash = library::digest(*picture);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Capture metadata worker stopped: %s\n", e.what());
    }
    analysis_slots().release();
    if (!result) return;
    // The slot is entered only after the analysis place is free again, so waiting for the library
    // does not hold up another picture.
    auto written = with_slot(app, [&](LibrarySlot& slot) {
      return enrich_referenced_capture(slot, capture_id, saved, result->first, result->second, hash);
    });
    if (written)
      support::library_changed(app);
    else
      std::fprintf(stderr, "Could not enrich capture metadata: %s\n", written.error().c_str());
  });
  if (!posted) std::fprintf(stderr, "Capture metadata worker stopped: The task pool has stopped.\n");
}

// The context is returned even when recognition fails, then with its text as it came in, and
// labels are still tried. The failure text is printed with an explicit length because a
// string_view need not end in a null character.
Enrichment read_image(platform::ImageAnalysis& platform, std::string_view png, library::CaptureContext context,
                      bool labels, std::string_view ocr_failure) {
  if (auto text = platform.recognize_text(png))
    context.ocr_text = std::move(*text);
  else
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(ocr_failure.size()), ocr_failure.data(),
                 text.error().display().c_str());
  std::vector<std::string> tags;
  if (labels) tags = image_labels::capture_tags(platform, png);
  return {std::move(context), std::move(tags)};
}

void read_image_in_background(const window_shell::AppHandle& app, const std::string& capture_id,
                              std::shared_ptr<const std::string> png, const library::CaptureContext& context,
                              bool labels) {
  auto shell = app.try_state<platform::Shell>();
  if (!shell) return;  // nothing to read pictures with (a program without a platform)
  auto platform = shell->image_analysis;
  // The same context serves as the saved one and as the start of the analysis, so the merge can
  // tell what recognition added. The lambda holds its own copies because it runs after this
  // function has returned.
  enrich_capture_in_background(
      app, capture_id, context,
      [platform, png, context, labels] { return read_image(*platform, *png, context, labels); }, png);
}

// Every early return leaves report.marked false. The loop runs one item at a time, so a stop
// request takes effect at the next wait and not in the middle of an item.
BackfillReport backfill_text(const window_shell::AppHandle& app, std::stop_token stop) {
  BackfillReport report;
  auto& clock = clock_of(app);
  auto changed = [&](std::uint64_t filled) {
    support::library_changed(app);
    report.events_after.push_back(filled);
  };
  if (!clock.sleep_for(backfill_delay, stop)) return report;
  auto list = with_slot(app, start_step);
  // The comma operator logs the reason and then returns the report in a single statement; stopped
  // itself returns nothing.
  if (!list) return stopped(list.error()), report;
  if (!*list) return report;
  // The ids are fixed from here on. Captures saved during the run are not added.
  const auto [root, ids] = std::move(**list);
  // Unlike read_image_in_background, this requires a managed platform::Shell as soon as there is a
  // list to work through.
  auto platform = app.state<platform::Shell>().image_analysis;
  std::uint64_t filled = 0;
  for (const auto& id : ids) {
    if (!clock.sleep_for(backfill_item_delay, stop)) return report;
    bool switched = false;
    auto item = with_slot(app, [&](LibrarySlot& slot) { return read_step(slot, root, id, switched); });
    if (switched) return report;
    if (!item) return stopped(item.error()), report;
    if (!*item) continue;
    std::expected<std::optional<Enrichment>, Ending> recognised;
    try {
      // Capturing by reference works because get() waits for the task, and it also rethrows what
      // the task threw. Since this thread blocks here, calling backfill_text from a pool worker
      // would hold one worker while waiting for another.
      recognised = core::blocking_pool().submit([&] { return recognise(*platform, **item); }).get();
    } catch (const std::exception& e) {
      return stopped(e.what()), report;
    }
    if (!recognised) return report;
    // A skipped item does not stop the run, and the marker is still written at the end. Such an
    // item is read again only if the marker is removed, as reopen_backfill does.
    if (!*recognised) continue;
    // The busy count starts only now, so the library does not count as busy for this item while
    // its picture is being recognised.
    auto busy = std::make_shared<BusyGuard>(app.state<LibraryState>().count_busy());
    auto stored = with_slot(app, [&, busy](LibrarySlot& slot) {
      auto result = fill_step(slot, root, id, (*item)->hash, (*recognised)->first.ocr_text, (*recognised)->second);
      // The count is lowered while the slot is still held, so whoever takes the slot next no
      // longer finds this step counted.
      busy->release();
      return result;
    });
    if (!stored) return stopped(stored.error()), report;
    if (!*stored) return report;
    if (++filled % filled_per_event == 0) changed(filled);
  }
  // This reports the remainder: with 12 items filled, events go out after 5, 10 and 12. With
  // exactly 10, the loop has already sent the last one.
  if (filled % filled_per_event != 0) changed(filled);
  auto marked = with_slot(app, [&](LibrarySlot& slot) { return finish_step(slot, root); });
  if (!marked) return stopped(marked.error()), report;
  // False here means that the library was switched just before the marker was due; that is no
  // error, so nothing is logged.
  report.marked = *marked;
  return report;
}

void backfill_text_after_launch(const window_shell::AppHandle& app) {
  // A thread of its own, not a pool worker: it waits most of its life, and a pool that
  // shuts down joins its workers (the 20 s wait would hold up the end of the program).
  // Exit stops it through the service's stop source and waits for its end, which it
  // signals after letting go of the application.
  auto ended = std::make_shared<std::promise<void>>();
  // The future is registered before the thread starts, so an exit that follows at once already has
  // something to wait for.
  app.state<LibraryState>().add_background_thread(ended->get_future().share());
  // The handle sits in an optional, and the lambda is mutable, so that it can be dropped before
  // the promise is set. Destroying the lambda would release it only after the waiting exit had
  // gone on.
  std::thread([handle = std::optional<window_shell::AppHandle>(app), stop = stop_of(app), ended]() mutable {
    (void)backfill_text(*handle, stop);
    handle.reset();
    ended->set_value();
  }).detach();
}

}  // namespace quorbit::desktop::library_service
