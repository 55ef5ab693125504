// Page bookmarks: the page open in the front browser window kept as a library item of
// kind bookmark, with its address, its title and a picture of it.
//
// The page window is chosen from the windows under the display, front to back: the
// first document window (an ordinary window, or one whose page address is valid) that
// is not ours and not a system overlay. A short untitled window without an address in
// front of a page window of the same browser (a separate tab strip) gives way to that
// page window. The address comes from the accessibility tree (the document's DocURL,
// the web area or the address field, read by the screen reading of the platform).
//
// Sentences: "No page window was found. Bring the page to the front and try again.";
// "The front window did not expose a full page URL. Focus the browser page and try
// again. This browser may not provide page URLs through Accessibility." (accessibility
// on, no address); "Enable Quorbit in system settings → Privacy & Security →
// Accessibility, then bookmark the page again." (accessibility off: at once, no
// retries); the library's sentence for an address it refuses.
//
// Threading: page_source and front_source are pure; retry_missing_url blocks (its
// reads run one at a time on the calling thread, which must not be the main thread);
// save waits for the library's blocking task.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/types.h"
#include "desktop/records/preview_content.h"
#include "desktop/window_shell/app.h"
#include "library/types.h"

namespace quorbit::desktop::bookmark {

// One bookmarked page: the picture (the id the item will carry), the address, the title
// and the last save's failure. The preview card shows it as it is.

// What a voice take leaves with its bookmark: when it was taken (seconds since the Unix
// epoch), the windows under it and the note it carries into the item.
struct VoiceBookmarkContext {
  double taken_at = 0;
  std::vector<records::CaptureSource> sources;
  std::optional<std::string> note;
};

inline constexpr std::string_view no_page_window =
    "No page window was found. Bring the page to the front and try again.";
inline constexpr std::string_view no_full_url =
    "The front window did not expose a full page URL. Focus the browser page and try again. This browser may not "
    "provide page URLs through Accessibility.";
inline constexpr std::string_view enable_accessibility =
    "Enable Quorbit in system settings \u2192 Privacy & Security \u2192 Accessibility, then bookmark the page again.";

// The page window's source, or none. own_pid: this program's process id.
const records::CaptureSource* front_source(const records::SourceContext& context, std::int32_t own_pid);
// The page's source with a valid address, or the sentence why there is none.
std::expected<records::CaptureSource, std::string> page_source(const records::SourceContext& context,
                                                               std::int32_t own_pid);

// A fresh reading of the display: its picture, the windows under it (the page window's
// accessibility read again) and when it was taken (seconds since the Unix epoch).
struct Reading {
  platform::Capture picture;
  records::SourceContext snapshot;
  double taken_at = 0;
};
// Some browsers publish the page address a moment after their window comes to the
// front: while accessibility is on and the chosen window has no address, reads the
// display again (at most twice, 100 ms apart) as long as the same window stays in
// front. The last reading, none when none was made or the window changed, or the
// sentence of a failed picture or clock. `notes`, when given, gets one line per attempt
// ("Bookmark URL retry 1: page URL recovered." / "… page URL still unavailable.") and
// "Bookmark URL retry stopped because the foreground window changed." when it stopped so.
std::expected<std::optional<Reading>, std::string> retry_missing_url(const window_shell::AppHandle& app,
                                                                     const records::SourceContext& snapshot,
                                                                     const platform::VoiceDisplay& display,
                                                                     std::vector<std::string>* notes = nullptr);

// The library item of a bookmark: id and picture from its capture, title cut to 500
// characters, kind bookmark with the address; the voice take's context and note when
// it came from one. Nothing is stored for a refused address or a picture that is no PNG.
std::expected<library::NewItem, std::string> new_item(const records::BookmarkContent& bookmark,
                                                      const std::optional<VoiceBookmarkContext>& voice);
// Stores the bookmark like every held capture (kept and retried until stored;
// "library-changed" once it is); the library service's sentence on failure.
std::expected<void, std::string> save(const window_shell::AppHandle& app, const records::BookmarkContent& bookmark,
                                      const std::optional<VoiceBookmarkContext>& voice = std::nullopt);

}  // namespace quorbit::desktop::bookmark
