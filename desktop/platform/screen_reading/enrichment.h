// Accessibility enrichment of capture sources: for each window under a capture, its
// title when the window list had none, its visible text elements and, for browsers, the
// page address, verified against the live window afterwards so that details of a window
// that changed meanwhile are never attributed to the capture. One call takes at most
// 1.4 s plus one request; what had to be given up becomes notes.
//
// Password fields are never read, nor anything inside them; this process's own windows
// are never read. An address that carries a user name or password is never kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/platform/screen_reading/accessibility.h"

namespace quorbit::platform::screen_reading {

// Enriches the sources (same sources, same order; notes only appended). after_preview:
// the preview is already shown and the screen may have changed since the snapshot, so a
// source is read only while its window is provably the same one.
desktop::records::SourceContext enrich_sources(AccessibilityService& service, const core::Clock& clock,
                                               desktop::records::SourceContext context,
                                               const core::geometry::Rect& focus, bool after_preview);

// Enriches one source; returns the note sentence for it, if any.
std::optional<std::string_view> enrich(AccessibilityService& service, const core::Clock& clock,
                                       desktop::records::CaptureSource& source, Instant deadline);

// The page address of a window and where it came from ("Accessibility · document",
// "Accessibility · web area", "Accessibility · address bar").
std::optional<std::pair<std::string, std::string_view>> page_url(const core::Clock& clock, Element& window,
                                                                 Instant deadline);

// An attribute that holds an http(s) address (or a file address for "AXDocument") and no
// user name or password; nullopt otherwise.
std::optional<std::string> url_attribute(const core::Clock& clock, Element& element, std::string_view name,
                                         Instant deadline);

}  // namespace quorbit::platform::screen_reading
