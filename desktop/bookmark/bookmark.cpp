// Page bookmarks. See bookmark.h.
#include "desktop/bookmark/bookmark.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/shell.h"
#include "desktop/records/capture_context.h"
#include "desktop/records/capture_sources.h"
#include "desktop/window_shell/clock.h"
#include "library/files.h"
#include "library/validate.h"

namespace quorbit::desktop::bookmark {

namespace {

// Picks the browser page window out of a front-to-back list of windows, recovers its address when
// it is missing and turns the page into a library item. front_source makes the choice, and both
// page_source and retry_missing_url build on it, so a change there alters which page is bookmarked
// and when a retry gives up. new_item checks and fills the item, and save adds the decoded picture
// and hands both to the library service. No state is kept between calls; the retry reaches the
// screen through the app's platform::Shell.
constexpr double tab_strip_height = 160;  // points; a taller untitled window is a page of its own
constexpr std::size_t title_characters = 500;

// front_source applies this both to the front window and to the one behind it, so one of our
// windows or an overlay lying between a tab strip and its page is stepped over.
bool usable(const records::CaptureSource& source, std::int32_t own_pid) {
  return records::is_document(source) && source.pid != own_pid &&
         !library::sources::is_system_overlay_source(source.app, source.bundle_id);
}

// The page window that a short window in front of it belongs to: the same browser
// process, a web page with an address, at the same place within 3 points, as wide within
// 5 points and at least four times as tall.
bool is_page_behind(const records::CaptureSource& front, const records::CaptureSource& page) {
  // The differences must stay strictly below the limits. For a strip at (100, 100) of 800 × 40, a
  // page at the same place of 802 × 600 fits: 2 is below 5, and 600 is at least 160. With the page
  // at y = 103 the difference is 3 and it no longer fits.
  return page.pid == front.pid && page.bundle_id == front.bundle_id && page.web_page && page.url &&
         std::fabs(page.bounds.x - front.bounds.x) < 3 && std::fabs(page.bounds.y - front.bounds.y) < 3 &&
         std::fabs(page.bounds.width - front.bounds.width) < 5 && page.bounds.height >= 4 * front.bounds.height;
}

// A null a, meaning that no window was found, counts as a different window. Title and bounds are
// not compared, so a page that changes its title or size while it loads is still the same window.
bool same_window(const records::CaptureSource* a, const records::CaptureSource& b) {
  return a && a->window_id == b.window_id && a->pid == b.pid && a->bundle_id == b.bundle_id;
}

// Works in whole milliseconds: 1714550400.25 gives 1714550400250 ms, written as
// 2024-05-01T08:00:00.250Z. A negative or non-finite time falls back to library::now() without a
// given clock.
std::string rfc3339(double seconds) {
  auto ms = std::llround(seconds * 1000);
  if (!std::isfinite(seconds) || seconds < 0 || ms < 0) return library::now();
  return library::now(core::ManualClock(core::SystemTime{std::chrono::milliseconds(ms)}));
}

}  // namespace

// The result points into context.sources and is valid only as long as that vector is unchanged.
const records::CaptureSource* front_source(const records::SourceContext& context, std::int32_t own_pid) {
  const auto& sources = context.sources;
  auto front = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return usable(s, own_pid); });
  if (front == sources.end()) return nullptr;
  // An address, a title or a height above 160 points makes the window a page in its own right; at
  // exactly 160 it may still be a tab strip.
  if (front->url || !front->window_title.empty() || front->bounds.height > tab_strip_height) return &*front;
  // Only the next usable window is looked at. If it does not match, the strip itself is returned,
  // even when a matching page lies further back.
  auto behind = std::find_if(front + 1, sources.end(), [&](const auto& s) { return usable(s, own_pid); });
  if (behind != sources.end() && is_page_behind(*front, *behind)) return &*behind;
  return &*front;
}

std::expected<records::CaptureSource, std::string> page_source(const records::SourceContext& context,
                                                               std::int32_t own_pid) {
  const auto* source = front_source(context, own_pid);
  if (!source) return std::unexpected(std::string(no_page_window));
  // Without an address the trust flag picks the sentence: a permission the user can grant, or a
  // browser that gave nothing.
  if (!source->url)
    return std::unexpected(std::string(context.accessibility_trusted ? no_full_url : enable_accessibility));
  if (auto valid = library::validate_bookmark_url(*source->url); !valid) return std::unexpected(valid.error().message);
  return *source;
}

std::expected<std::optional<Reading>, std::string> retry_missing_url(const window_shell::AppHandle& app,
                                                                     const records::SourceContext& snapshot,
                                                                     const platform::VoiceDisplay& display,
                                                                     std::vector<std::string>* notes) {
  const std::int32_t own = ::getpid();
  const auto& shell = app.state<platform::Shell>();
  const core::geometry::Rect& area = display.bounds;
  auto note = [&](std::string line) {
    if (notes) notes->push_back(std::move(line));
  };
  auto changed = [&] { note("Bookmark URL retry stopped because the foreground window changed."); };
  std::optional<Reading> latest;
  // Starts at the caller's snapshot and moves to the newest reading after each attempt, so a
  // second attempt is made only if the first still found no address.
  const records::SourceContext* current = &snapshot;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const auto* chosen = front_source(*current, own);
    if (!current->accessibility_trusted || !chosen || chosen->url) break;
    // All three checks in this attempt compare with this window: before the picture, after it, and
    // after the accessibility read.
    const records::CaptureSource window = *chosen;
    window_shell::app_clock(app)->sleep_for(std::chrono::milliseconds(100));
    if (!same_window(front_source(shell.screen_reading->capture_source_snapshot(area), own), window)) {
      changed();
      break;
    }
    auto picture = shell.screenshots->capture_voice_display(app, display);
    if (!picture) return std::unexpected(picture.error().display());
    // Read right after the picture, so that taken_at belongs to the picture and not to the slower
    // reads that follow.
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return std::unexpected(std::string("The system clock is set before 1970."));
    // Read again after the picture: the same window in front on both sides of it ties the picture
    // to that window.
    auto again = shell.screen_reading->capture_source_snapshot(area);
    if (!same_window(front_source(again, own), window)) {
      changed();
      break;
    }
    // Leaves only the windows of the page's own browser process, so the enrichment below gets no
    // others and the returned snapshot holds no others.
    std::erase_if(again.sources, [&](const records::CaptureSource& s) {
      return s.pid != window.pid || s.bundle_id != window.bundle_id;
    });
    auto enriched = shell.screen_reading->enrich_capture_sources(std::move(again), area);
    if (!same_window(front_source(shell.screen_reading->capture_source_snapshot(area), own), window)) {
      changed();
      break;
    }
    // read points into enriched, so the note is written before enriched is moved into the reading.
    const auto* read = front_source(enriched, own);
    note(fmt::format("Bookmark URL retry {}: {}.", attempt,
                     read && read->url ? "page URL recovered" : "page URL still unavailable"));
    latest = Reading{std::move(*picture), std::move(enriched), std::chrono::duration<double>(since_epoch).count()};
    current = &latest->snapshot;
  }
  // After a changed window this is the reading of the earlier attempt, or none if the first
  // attempt was cut short.
  return latest;
}

std::expected<library::NewItem, std::string> new_item(const records::BookmarkContent& bookmark,
                                                      const std::optional<VoiceBookmarkContext>& voice) {
  if (auto valid = library::validate_bookmark_url(bookmark.url); !valid) return std::unexpected(valid.error().message);
  std::optional<library::CaptureContext> context;
  library::NewItem item;
  if (voice) {
    context = records::library_context("bookmark", rfc3339(voice->taken_at), voice->sources, "", std::nullopt);
    if (voice->note) item.note = *voice->note;
  }
  item.id = bookmark.screenshot.id;
  // The limit counts characters, not bytes: 500 characters that alternate between one and two
  // bytes take 750 bytes.
  item.title = library::char_prefix(bookmark.title, title_characters);
  item.context = library_service::normalize_context(std::move(context));
  item.payload = library::NewBookmark{bookmark.url, bookmark.screenshot.width, bookmark.screenshot.height};
  return item;
}

std::expected<void, std::string> save(const window_shell::AppHandle& app, const records::BookmarkContent& bookmark,
                                      const std::optional<VoiceBookmarkContext>& voice) {
  // Address and picture are both checked before the library service hears of the capture, so a
  // refusal leaves nothing pending.
  auto item = new_item(bookmark, voice);
  if (!item) return std::unexpected(item.error());
  auto png = export_files::decode_png(bookmark.screenshot.data_url);
  if (!png) return std::unexpected(png.error().message);
  library_service::PendingCapture pending{std::move(*item), std::make_shared<const std::string>(std::move(*png)), {}};
  return library_service::persist_registered(app, std::move(pending));
}

}  // namespace quorbit::desktop::bookmark
