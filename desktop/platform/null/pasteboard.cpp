// The null pasteboard. See pasteboard.h.
#include "desktop/platform/null/pasteboard.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Keeps a clipboard in memory: a write replaces the whole snapshot and a read returns a copy, both
// under mutex_, so a reader never sees half a write. Image and file writes touch neither the
// snapshot nor its count.
std::optional<std::uint64_t> Pasteboard::pasteboard_change_count() {
  std::lock_guard lock(mutex_);
  return pasteboard_.change_count;
}

PasteboardSnapshot Pasteboard::read_pasteboard() {
  std::lock_guard lock(mutex_);
  return pasteboard_;
}

Result<> Pasteboard::write_pasteboard(const PasteboardContent& content, std::string_view source_marker,
                                      bool concealed) {
  std::lock_guard lock(mutex_);
  PasteboardSnapshot next;
  // The dereference relies on the count being set: it starts at 0 and each write stores a number,
  // so the first write gives 1.
  next.change_count = *pasteboard_.change_count + 1;
  next.content = content;
  next.concealed = concealed;
  // An empty marker leaves the field as a fresh snapshot has it; the previous write's source is
  // not carried over.
  if (!source_marker.empty()) next.source_bundle_id = std::string(source_marker);
  pasteboard_ = std::move(next);
  return {};
}

Result<> Pasteboard::clipboard_write_image(std::string_view png) {
  (void)png;
  return nothing<Result<>>("clipboard_write_image");
}

Result<> Pasteboard::clipboard_write_files(const std::vector<std::string>& paths) {
  (void)paths;
  return nothing<Result<>>("clipboard_write_files");
}

}  // namespace quorbit::platform::null
