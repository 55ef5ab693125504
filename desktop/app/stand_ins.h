// The feature states and services start-up reaches before their features exist in this
// build. Each is the least object that can stand in for its feature and cannot fail: it
// holds nothing, starts nothing and stops at once. A feature replaces its stand-in here
// with its real state when it lands.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/settings/snapshot.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/app/windows.h"
#include "desktop/capture/editor_capture.h"
#include "desktop/capture/state.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"
#include "library/types.h"

namespace quorbit::desktop::app::stand_in {

// Services the launch starts, in its order. Each does nothing and cannot fail.
namespace services {
using window_shell::AppHandle;
inline void backfill_library_text(const AppHandle&) {}
// The text reading of an image opened at launch.
inline void read_image_in_background(const AppHandle&, const std::string&, const std::string&, const core::json::Value&,
                                     bool) {}
// The text (and, when asked, label) reading of a new picture in the library.
inline void read_image_in_background(const AppHandle&, const std::string&, const std::string&,
                                     const library::CaptureContext&, bool) {}

// The library's side of the editors and of new screenshots: an editor's edits are not
// written to the library yet (the save answers its sentence, and the editor keeps its
// edits for the next close), and no background reading is merged into a stored capture.
inline std::expected<bool, std::string> save_editor_edits(const AppHandle&, const capture::UnsavedEdits&) {
  return std::unexpected(std::string("Edits cannot be saved to the library in this build."));
}
using CaptureReading = std::function<std::pair<library::CaptureContext, std::vector<std::string>>()>;
inline void enrich_capture_in_background(const AppHandle&, const std::string&, const library::CaptureContext&,
                                         CaptureReading) {}

// What the preview cards ask of features this build does not have: no library file
// names, no trash.
inline std::optional<std::string> capture_file_name(const AppHandle&, const std::string&, std::string_view) {
  return std::nullopt;
}
inline std::expected<void, std::string> trash_capture(const AppHandle&, const std::string&) {
  return std::unexpected(std::string("Moving captures to the Trash is not available in this build."));
}

// The library's part in a new text capture that has not landed: reading it in the background.
inline void enrich_capture_in_background(const AppHandle&, const std::string&, const library::CaptureContext&) {}

// Showing a capture in the library window until the library's reveal step lands: a
// picture held until edited is not in the library; any other capture's item is shown.
inline std::expected<void, std::string> reveal_capture(const AppHandle& app, const std::string& id) {
  if (library_service::is_held_capture(app, id))
    return std::unexpected(
        std::string("This picture isn’t in the library yet. Quorbit adds it when you save edits to it."));
  return library_search::send(app, {library_search::LibraryRequest::Kind::reveal, id});
}

// The capture actions whose features have not landed: each answers its sentence, which
// the capture dispatch reports as a failed capture.
inline std::expected<void, std::string> start_capture(const AppHandle&, platform::HotkeyAction action) {
  using platform::HotkeyAction;
  auto sentence = [](const char* text) { return std::unexpected(std::string(text)); };
  switch (action) {
    default:
      return sentence("Screenshots are not available in this build.");
  }
}
}  // namespace services

}  // namespace quorbit::desktop::app::stand_in
