// Revealing items and captures. See reveal.h.
#include "desktop/library_window/reveal.h"

#include <cstdio>

#include "desktop/library_service/saving.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/shell.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::library_window {

namespace json = core::json;

using library_service::with_slot;

// Runs with the slot held and only works out the path; asking the file manager is left to
// library_reveal.
std::expected<fs::path, std::string> reveal_path(library_service::LibrarySlot& slot,
                                                 const std::optional<std::string>& id) {
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  if (!id) return (*library)->root();
  auto item = (*library)->get(*id);
  if (!item) return std::unexpected(item.error().message);
  const auto& payload = item->payload.value;
  // Every other payload type falls through to the metadata file, so a new type that has a file of
  // its own must be added to this test.
  bool has_file =
      std::holds_alternative<library::ImagePayload>(payload) || std::holds_alternative<library::VideoPayload>(payload);
  auto path = has_file ? (*library)->asset_path(*id) : (*library)->metadata_path(*id);
  if (!path) return std::unexpected(path.error().message);
  return *path;
}

std::expected<json::Value, std::string> library_reveal(const window_shell::AppHandle& app,
                                                       const std::optional<std::string>& id) {
  // The path comes back by value and the slot is free again before the file manager is asked,
  // which may take a while.
  auto path = with_slot(app, [id](library_service::LibrarySlot& slot) { return reveal_path(slot, id); });
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // The error_code overload does not throw; a missing file simply counts as not regular and goes
  // on to the opener. A bare "a.png" has no parent folder to show and is refused, while "/a.png"
  // has "/".
  if (fs::is_regular_file(*path, ec) && !path->has_parent_path())
    return std::unexpected(std::string("Invalid item path."));
  // The file manager shows a file selected in its folder, and a folder in its parent;
  // without one the opener gets the folder.
  auto shown = core::blocking_pool().submit(
      [opener = app.state<platform::Shell>().opener, path = *path] { return opener->reveal(path); });
  try {
    // Two kinds of failure end up as sentences: the opener's own error through display(), and an
    // exception from the job through the catch below.
    if (auto revealed = shown.get(); !revealed) return std::unexpected(revealed.error().display());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return json::Value(nullptr);
}

void show_new_capture(const window_shell::AppHandle& app, const std::string& capture_id) {
  // Selecting the capture is tried first; the plain library window is opened only when that fails.
  // Nothing is returned, so the caller cannot tell which happened.
  auto revealed = library_service::reveal_capture(app, capture_id);
  if (revealed) return;
  std::fprintf(stderr, "New capture not selected in the library: %s\n", revealed.error().c_str());
  if (auto shown = windows::show_window_on(app, "library"); !shown)
    std::fprintf(stderr, "Library unavailable after capture: %s\n", shown.error().c_str());
}

}  // namespace quorbit::desktop::library_window
