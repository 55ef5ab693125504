// The clipboard of a platform without a display: an in-memory one of its own.
//
// Threading: as the interface (pasteboard.h); thread-safe.
#pragma once

#include <mutex>

#include "desktop/platform/pasteboard.h"

namespace quorbit::platform::null {

class Pasteboard : public platform::Pasteboard {
 public:
  std::optional<std::uint64_t> pasteboard_change_count() override;
  PasteboardSnapshot read_pasteboard() override;
  Result<> write_pasteboard(const PasteboardContent& content, std::string_view source_marker, bool concealed) override;
  Result<> clipboard_write_image(std::string_view png) override;
  Result<> clipboard_write_files(const std::vector<std::string>& paths) override;

 private:
  std::mutex mutex_;  // guards pasteboard_
  // The in-memory clipboard: what the last write put there, and its change count (one
  // more per write).
  PasteboardSnapshot pasteboard_ = [] {
    PasteboardSnapshot empty;
    empty.change_count = 0;
    return empty;
  }();
};

}  // namespace quorbit::platform::null
