// The originals behind editors. See opening.h.
#include "desktop/library_window/opening.h"

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/support.h"
#include "desktop/library_window/reveal.h"
#include "desktop/ports/editors.h"

namespace quorbit::desktop::library_window {

namespace json = core::json;
namespace support = library_service::support;

using library_service::with_slot;

namespace {

// The capture the editor window shows; none without an editor.
std::expected<std::optional<records::EditorCapture>, std::string> shown_capture(const window_shell::AppHandle& app,
                                                                                const std::string& window) {
  // Without a managed Editors port the answer is an empty optional, not an error, so callers treat
  // it like an editor that shows no capture.
  auto editors = app.try_state<ports::Editors>();
  if (!editors) return std::nullopt;
  return editors->editor(window);
}

}  // namespace

// The outer error is a failure sentence, while an empty optional means there is nothing to show.
// The editor is asked before the slot is taken, and the lambda receives just a copy of the
// capture's id.
std::expected<std::optional<fs::path>, std::string> editor_original(const window_shell::AppHandle& app,
                                                                    const std::string& window) {
  auto shown = shown_capture(app, window);
  if (!shown) return std::unexpected(shown.error());
  if (!*shown) return std::nullopt;
  return with_slot(
      app,
      [id = (*shown)->id](library_service::LibrarySlot& slot) -> std::expected<std::optional<fs::path>, std::string> {
        // A held or unreferenced id has no library item to look in, so it ends here as "no
        // original" and never reaches the lookup, whose errors are passed to the caller.
        if (slot.held.contains(id) || !slot.references.contains(id)) return std::nullopt;
        std::optional<fs::path> original;
        // The path leaves through the captured optional. The string the callback returns is
        // ignored, and looked_up is checked for its error alone.
        auto looked_up = referenced_library(
            slot, id,
            [&original](library::Library& library, const std::string& item) -> std::expected<std::string, std::string> {
              auto path = library.original_image_path(item);
              if (!path) return std::unexpected(path.error().message);
              original = std::move(*path);
              return std::string();
            });
        if (!looked_up) return std::unexpected(looked_up.error());
        return original;
      });
}

std::expected<json::Value, std::string> editor_original_image(const window_shell::AppHandle& app,
                                                              const std::string& window) {
  auto original = editor_original(app, window);
  if (!original) return std::unexpected(original.error());
  if (!*original) return json::Value(nullptr);
  // The slot is no longer held here, so a large picture does not block other library work. The
  // file can disappear between the lookup and this read, which then ends in the sentence below.
  return support::on_worker([path = **original]() -> std::expected<json::Value, std::string> {
    auto bytes = support::read_file(path);
    if (!bytes) return std::unexpected(fmt::format("The original image is unavailable: {}", bytes.error()));
    // Base64 turns 3 bytes into 4 characters: a 3,000,000 byte picture becomes 4,000,000
    // characters plus the 22 of the prefix, all held in memory at once.
    return json::Value("data:image/png;base64," + core::base64_encode(*bytes));
  });
}

// Looks up the path without reading the file, so true does not guarantee that a later
// editor_original_image can read it.
std::expected<bool, std::string> editor_has_original(const window_shell::AppHandle& app, const std::string& window) {
  auto original = editor_original(app, window);
  if (!original) return std::unexpected(original.error());
  return original->has_value();
}

std::expected<json::Value, std::string> editor_show_in_library(const window_shell::AppHandle& app,
                                                               const std::string& window) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto shown = shown_capture(app, window);
  if (!shown) return std::unexpected(shown.error());
  // Here a missing capture is an error, unlike in editor_original, because the command has nothing
  // to select.
  if (!*shown) return std::unexpected(std::string("This editor has no screenshot."));
  if (auto revealed = library_service::reveal_capture(app, (*shown)->id); !revealed)
    return std::unexpected(revealed.error());
  return json::Value(nullptr);
}

}  // namespace quorbit::desktop::library_window
