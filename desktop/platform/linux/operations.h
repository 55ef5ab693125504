// The 157 platform operations in their order, each with the part of the Linux program
// that builds it: this folder's platform integration (application set-up, presence,
// login item, helper paths, earlier settings, application identity), the window shell,
// the tray, shortcuts, capture, screen understanding, previews, clipboard history,
// export and colour picker, dictation, voice capture, recording and scrolling capture;
// "interface" marks an operation whose default body the Linux platform keeps.
//
// `default_body` says whether the interface gives the operation a body of its own
// (twenty-one do); the Linux platform may still replace it, as it does for the helper
// and folder operations.
//
// LinuxBackend answers an operation whose owner has not landed yet as the headless
// platform does unscripted; the table tells who is to change that.
#pragma once

#include <array>
#include <string_view>

namespace quorbit::platform::linux_platform {

enum class Owner {
  interface,
  integration,
  window_shell,
  tray,
  shortcuts,
  screen_capture,
  screen_understanding,
  preview_cards,
  native_cards,
  clipboard_history,
  export_and_color_picker,
  dictation,
  voice_capture,
  screen_recording,
  scrolling_capture,
};

struct Operation {
  std::string_view name;
  Owner owner;
  bool default_body;  // the interface gives it a body
};

extern const std::array<Operation, 157> operations;

std::string_view owner_name(Owner owner);
const Operation* find_operation(std::string_view name);

}  // namespace quorbit::platform::linux_platform
