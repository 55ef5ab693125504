// The checks every stored record obeys, tag normal forms, derived tags and two small
// helpers (colour as rgb text, system overlay sources). Pure functions; any thread.
//
// Limits: title ≤ 500 characters; note ≤ 16 MiB; ≤ 100 visible tags of 1–100 printable
// characters (display form); capture mode 1–100 bytes; ≤ 100 sources; OCR text ≤ 16 MiB;
// rectangles finite with non-negative sizes; app ≤ 1,000 bytes; window title ≤ 16,000
// bytes; ≤ 10,000 elements per source; element text ≤ 16 MiB; visible fraction 0..1;
// text payload 1 byte – 16 MiB; colours "#RRGGBB"; PNG ≤ 512 MiB and ≤ 200,000,000
// pixels; recordings ≤ 200,000,000 pixels and 0 < duration ≤ 7 days.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/error.h"
#include "library/types.h"

namespace quorbit::library {

// The largest text an item, a note or a recognised text may hold, in bytes.
inline constexpr std::uint64_t kMaxText = 16'777'216;

[[nodiscard]] Result<void> validate_item(const Item& item);
[[nodiscard]] Result<void> validate_edit(std::string_view title, std::uint64_t note_bytes,
                                         const std::vector<std::string>& tags);
[[nodiscard]] Result<void> validate_context(const CaptureContext& context);
[[nodiscard]] Result<void> validate_color(std::string_view color);
// Checks sizes, the header against the expected dimensions, then decodes every row
// (one row at a time) so that damaged image data is found.
[[nodiscard]] Result<void> validate_png(std::string_view bytes, std::uint32_t width, std::uint32_t height);
// The width and height of a PNG's header ("Invalid PNG: {}" when it cannot be read).
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view bytes);
// An absolute http or https address with a host and no user name or password. The
// address is checked, never rewritten.
[[nodiscard]] Result<void> validate_bookmark_url(std::string_view url);

// True when RFC 3339 (any offset).
bool is_rfc3339(std::string_view text);

namespace video {
[[nodiscard]] Result<void> validate_asset(const Asset& asset);
[[nodiscard]] Result<void> validate_dimensions(std::uint32_t width, std::uint32_t height, double duration_seconds);
}  // namespace video

// NFKC, then Unicode white space trimmed at both ends.
std::string display_tag(std::string_view name);
// The display form in Unicode lower case: two tags are the same when their keys are.
std::string tag_key(std::string_view name);
// Number of Unicode scalar values in UTF-8 text.
std::size_t char_count(std::string_view text);
// The first n scalar values of UTF-8 text.
std::string char_prefix(std::string_view text, std::size_t n);
// Trims Unicode white space at both ends.
std::string trim_unicode(std::string_view text);
// True when the text holds a character that is not Unicode white space.
bool has_non_space(std::string_view text);

// New "model" tags from candidate names, skipping names whose key is already present
// (suppressed tags included) and stopping when 100 tags would be visible.
std::vector<Tag> derived_tags(const std::vector<Tag>& current, const std::vector<std::string>& candidates,
                              std::string_view added_at);

namespace color {
// "rgb(r, g, b)" for "#RRGGBB", nothing otherwise.
std::optional<std::string> rgb_text(std::string_view color);
}  // namespace color

namespace sources {
// The operating system's own overlay processes (Dock, Control Center, …).
bool is_system_overlay_source(std::string_view app, const std::optional<std::string>& bundle_id);
}  // namespace sources

}  // namespace quorbit::library
