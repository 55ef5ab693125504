// Which copies are kept: copies from excluded applications are dropped, and copies that
// look like passwords, keys, tokens, card numbers or identity numbers (or come from a
// sensitive application, or carry a concealed mark) are kept as secrets for a short
// time only. Pure; the patterns are compiled once per process. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorbit::clipboard::capture_policy {

// Bundle identifiers (desktop-file ids on Linux), already trimmed and lower-cased.
using AppSet = std::unordered_set<std::string>;

// False without an identifier; otherwise whether its lower-case form is in the set.
bool is_excluded(const std::optional<std::string>& bundle_id, const AppSet& apps);
bool is_excluded(std::string_view bundle_id, const AppSet& apps);

// The clipboard targets that mark a copy as concealed: the two macOS pasteboard types,
// and on X11 the target "x-kde-passwordManagerHint" whose content is "secret" (what
// password managers on Linux set).
bool marks_concealed(std::string_view target, std::string_view content);

bool looks_like_a_generated_password(std::string_view text);
bool looks_like_a_secret(std::string_view text);

}  // namespace quorbit::clipboard::capture_policy
