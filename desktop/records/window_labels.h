// The label rules of the application's windows. Pure; any thread.
#pragma once

#include <string_view>

namespace quorbit::desktop::records {

// "editor" and every label beginning with "editor-".
bool is_editor(std::string_view label);
// The document-like windows whose focus the platform keeps in order: "editor",
// "library", "settings", "onboarding", editor labels and "text-editor-…".
bool is_foreground(std::string_view label);

}  // namespace quorbit::desktop::records
