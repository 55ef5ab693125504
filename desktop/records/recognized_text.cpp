// The recognised-text check. See recognized_text.h.
#include "desktop/records/recognized_text.h"

#include "library/validate.h"

namespace quorbit::desktop::records {

// Checks size before content, so an over-long blank text gets the size sentence; the limit counts
// bytes, and exactly 4,194,304 still passes.
std::expected<void, std::string> validate_recognized_text(std::string_view text) {
  if (text.size() > max_text_bytes) return std::unexpected(std::string(text_too_large));
  if (!library::has_non_space(text)) return std::unexpected(std::string(no_text_found));
  return {};
}

}  // namespace quorbit::desktop::records
