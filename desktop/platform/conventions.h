// The platform conventions: per-platform wording, capability switches and default
// shortcuts, one table carried by the back end and the pages alike. Its text is
// frontend/src/platform/conventions.json, compiled into the program at build time.
//
//   | key                 | type                    | meaning                                      |
//   |---------------------|-------------------------|----------------------------------------------|
//   | deviceName          | text                    | what the computer is called in sentences     |
//   | systemSettings      | text                    | the system's settings application            |
//   | trayMenu            | text                    | where the application's menu lives           |
//   | revealInFileManager | text                    | label of "show the file in the file manager" |
//   | showInTaskbar       | text                    | label of the show-in-taskbar setting         |
//   | launchAtLogin       | text                    | label of the launch-at-login setting         |
//   | quitApp, quitAnyway | text                    | quit labels                                  |
//   | shareWith           | text                    | examples of sharing destinations             |
//   | enterKey            | text                    | the confirming key                           |
//   | microphoneAccess    | text                    | start of the "grant microphone access" sentence |
//   | playFeedback        | text                    | label of the capture feedback setting        |
//   | shortcutAccess      | text                    | what gives shortcuts their access across apps |
//   | trash               | Trash (11 texts)        | wording of the trash                         |
//   | capabilities        | Capabilities (5 flags)  | feature switches                             |
//   | defaultShortcuts    | map key -> binding      | shortcuts of a fresh installation            |
//   | dialogPrimaryFirst  | flag                    | primary dialog button first                  |
//
// Every key is required and no other is accepted, in every record. The back end reads
// the `linux` entry. The table is parsed once, on first use, by whichever thread comes
// first; a table that does not parse is a defect of the build and stops the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorbit::platform::conventions {

struct Trash {
  std::string name, move_to, confirm_one, confirm_many, moved, empty, location, from, from_library, empty_state,
      empty_state_hint;
};

struct Capabilities {
  bool window_capture = false;
  bool apple_intelligence = false;
  bool dictation_microphone = false;
  bool copy_files = false;
  bool share_items = false;
};

struct ShortcutBinding {
  std::uint32_t key_code = 0;
  std::uint32_t modifiers = 0;  // command 0x100, shift 0x200, option 0x800, control 0x1000, fn 0x20000
  std::string key_label;
};

struct Conventions {
  std::string device_name, system_settings, tray_menu, reveal_in_file_manager, show_in_taskbar, launch_at_login,
      quit_app, quit_anyway, share_with, enter_key, microphone_access, play_feedback, shortcut_access;
  Trash trash;
  Capabilities capabilities;
  std::map<std::string, ShortcutBinding> default_shortcuts;  // by settings key, in key order
  bool dialog_primary_first = false;
};

struct ByPlatform {
  Conventions macos, windows, linux_;
};

core::json::Result<void> decode(const core::json::Value& v, Trash& out);
core::json::Result<void> decode(const core::json::Value& v, Capabilities& out);
core::json::Result<void> decode(const core::json::Value& v, ShortcutBinding& out);
core::json::Result<void> decode(const core::json::Value& v, Conventions& out);
core::json::Result<void> decode(const core::json::Value& v, ByPlatform& out);

// Parses a table text strictly.
core::json::Result<ByPlatform> parse(std::string_view text);

// The compiled-in text.
std::string_view bundled_text();
// The parsed compiled-in table.
const ByPlatform& all();
// The entry of this build: linux.
const Conventions& current();

// Replaces every {word} that has a value; others stay as written, braces included.
std::string fill(std::string_view text, const std::map<std::string, std::string, std::less<>>& values);

}  // namespace quorbit::platform::conventions
