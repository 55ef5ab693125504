// Text delivery on X11: the dictation target over AT-SPI (atspi/fields.h) and the paste
// into it, as the Applications backend's operations focused_text_target, prepare_text_target,
// insert_text, selected_text, replace_selection and secure_keyboard_entry_active
// (text_delivery.cpp). This header holds the parts with a life of their own: the saved
// clipboard and the one pending restore.
//
// A delivery saves the user's clipboard (every target the owner offers, with its data),
// writes the text as a transient item ("org.nspasteboard.TransientType", own-write class
// 1), presses Ctrl+V (Ctrl+Shift+V in a terminal) through XTest while the target still
// has the keyboard, and 0.9 s later puts the user's clipboard back unless someone wrote
// to it since. Saved data beyond 32 targets or 32 MiB goes to a file of its own under
// $XDG_RUNTIME_DIR (mode 0600) until the restore, so a large clipboard is not lost.
//
// One pending restore for the process: a delivery that finds the clipboard still at the
// change count of the previous delivery's transient write (its text is on the clipboard,
// not the user's) takes over that delivery's saved clipboard instead of saving its own
// text; the earlier restore then finds the slot taken and does nothing.
//
// Threading: thread-safe; the slot has its own mutex, held across a restore's write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/window_shell/clipboard.h"

namespace quorbit::platform::linux_platform {

// A saved clipboard: the owner's targets, in memory or (past the limits) in a file.
class SavedClipboard {
 public:
  static constexpr std::size_t kMostTargets = 32;
  static constexpr std::size_t kMostBytes = 33'554'432;  // 32 MiB

  ~SavedClipboard();
  // Adds one target; past the limits everything moves to the spill file. False when
  // the spill file cannot be made or written (the save is then incomplete).
  bool add(const std::string& name, std::string data);
  // The saved targets, read back from the spill file when there is one; none when the
  // file cannot be read.
  std::optional<std::vector<desktop::window_shell::ClipboardTarget>> targets() const;
  bool spilled() const { return spill_.has_value(); }
  const std::optional<std::filesystem::path>& spill_file() const { return spill_; }

 private:
  bool spill_all();
  std::vector<desktop::window_shell::ClipboardTarget> memory_;
  std::size_t bytes_ = 0;
  std::size_t count_ = 0;
  std::optional<std::filesystem::path> spill_;
  int fd_ = -1;
};

}  // namespace quorbit::platform::linux_platform
