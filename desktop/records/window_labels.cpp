// Window label rules. See window_labels.h.
#include "desktop/records/window_labels.h"

namespace quorbit::desktop::records {

// Classifies windows by case-sensitive label or prefix: "editor-2" is an editor, "text-editor-1"
// is foreground only, and a bare "text-editor" is neither.
bool is_editor(std::string_view label) { return label == "editor" || label.starts_with("editor-"); }

bool is_foreground(std::string_view label) {
  return label == "library" || label == "settings" || label == "onboarding" || is_editor(label) ||
         label.starts_with("text-editor-");
}

}  // namespace quorbit::desktop::records
