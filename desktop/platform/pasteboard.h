// The system clipboard: its change count, reading it, and writing text, images and files.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  /*  33 */ virtual std::optional<std::uint64_t> pasteboard_change_count() = 0;
  /*  34 */ virtual PasteboardSnapshot read_pasteboard() = 0;
  /*  35 */ virtual Result<> write_pasteboard(const PasteboardContent& content, std::string_view source_marker,
                                              bool concealed) = 0;
  /* 139 */ virtual Result<> clipboard_write_image(std::string_view png) = 0;
  /* 140 */ virtual Result<> clipboard_write_files(const std::vector<std::string>& paths) = 0;
};

}  // namespace quorbit::platform
