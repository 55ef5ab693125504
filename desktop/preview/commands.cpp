// The commands of the card pages. See actions.h.
#include "core/tasks/tasks.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/support.h"

namespace quorbit::desktop::preview {

namespace json = core::json;

// Pinned entries and content other than images pass through unchanged, so a pin gets the full
// capture. An unpinned image is swapped for its card image: the one already in image_assets if
// present, otherwise one made here by decoding the capture's PNG. That slow path does not write
// its result back to the entry, so a later call for an entry still without assets repeats the
// work.
std::expected<records::PreviewContent, std::string> display_content(const PreviewEntry& entry) {
  if (entry.pinned || !entry.content.as_image()) return entry.content;
  if (entry.image_assets) return records::PreviewContent{entry.image_assets->card};
  const auto& image = *entry.content.as_image();
  auto png = records::capture_png(image);
  if (!png) return std::unexpected(png.error());
  auto decoded = records::decode_rgba(*png);
  if (!decoded) return std::unexpected(decoded.error());
  // The PNG bytes are moved away here, so decode_rgba must have read them before this line.
  auto assets = records::image_assets(image, std::make_shared<const std::string>(std::move(*png)), *decoded, false);
  if (!assets) return std::unexpected(assets.error());
  return records::PreviewContent{assets->card};
}

// Runs the action through perform and turns its optional text into JSON. An action that succeeds
// without a text answers null, which callers must not take for a failure.
std::expected<core::json::Value, std::string> preview_action(const window_shell::AppHandle& app,
                                                             const std::string& window, const std::string& id,
                                                             records::PreviewAction action) {
  auto done = perform(app, window, id, action);
  if (!done) return std::unexpected(done.error());
  return *done ? json::Value(**done) : json::Value(nullptr);
}

// Copies the matching entry while holding the lock and decodes from the copy after releasing it,
// so a slow decode does not block other users of the entries. The calling thread still waits for
// the pool's job to finish.
std::expected<json::Value, std::string> get_preview(const window_shell::AppHandle& app, const std::string& window,
                                                    const std::string& id) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::optional<PreviewEntry> entry;
  {
    std::lock_guard lock(state->entries_mutex);
    // Label and content id must both match, so an id that the window no longer shows counts as
    // dismissed. The loop has no break; the test on entry keeps the first match.
    for (const auto& e : state->entries)
      if (!entry && e.label == window && e.content.id() == id) entry = e;
  }
  if (!entry) return std::unexpected(std::string(dismissed_sentence));
  // Decoding a card image runs on the blocking pool, off the command's worker.
  auto shown = core::blocking_pool().submit([entry = std::move(*entry)] { return display_content(entry); });
  // get() waits for the job and rethrows whatever it threw, including the broken promise of a job
  // that was dropped. The catch turns these into an ordinary error text for the command.
  try {
    auto content = shown.get();
    if (!content) return std::unexpected(content.error());
    return json::Value(*content);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Unlike get_preview, a card that is gone is no error here: a missing entry, an entry without
// voice and a voice text not yet copied all answer null. The sentence is the same one card_content
// puts on native cards, so change both together.
std::expected<core::json::Value, std::string> get_preview_notice(const window_shell::AppHandle& app,
                                                                 const std::string& window, const std::string& id) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::lock_guard lock(state->entries_mutex);
  for (const auto& e : state->entries)
    if (e.label == window && e.content.id() == id && e.voice && e.voice->copied)
      return json::Value("Copied to clipboard");
  return json::Value(nullptr);
}

namespace {

// Judges the label by its prefix alone and does not look for an entry, so a window whose card is
// already gone still passes. Both pointer commands call it before they ask the platform anything.
std::expected<void, std::string> check_preview_window(std::string_view window) {
  if (window.starts_with("preview-") || window.starts_with("pinned-")) return {};
  return std::unexpected(std::string("This window is not a screenshot preview."));
}

}  // namespace

std::expected<core::json::Value, std::string> get_preview_hovered(const window_shell::AppHandle& app,
                                                                  const std::string& window) {
  if (auto checked = check_preview_window(window); !checked) return std::unexpected(checked.error());
  auto hovered = shell_of(app).preview_cards->preview_hovered(app, window);
  if (!hovered) return std::unexpected(hovered.error().display());
  return json::Value(*hovered);
}

// The position is null when the platform answers without a pointer, which is a success and not an
// error. A pointer at x 12 and y 30 gives a position object with x 12 and y 30.
std::expected<json::Value, std::string> get_preview_pointer(const window_shell::AppHandle& app,
                                                            const std::string& window) {
  if (auto checked = check_preview_window(window); !checked) return std::unexpected(checked.error());
  const auto& shell = shell_of(app);
  auto hovered = shell.preview_cards->preview_hovered(app, window);
  if (!hovered) return std::unexpected(hovered.error().display());
  auto pointer = shell.preview_cards->preview_pointer(app, window);
  if (!pointer) return std::unexpected(pointer.error().display());
  json::Value position = nullptr;
  if (*pointer) position = {{"x", (*pointer)->x}, {"y", (*pointer)->y}};
  return json::Value{{"supported", true}, {"position", position}};
}

// The quick-peek session holder: no operation fills it, so both commands answer as
// without a session.
std::expected<json::Value, std::string> get_quick_preview(const std::string& window, const std::string& id) {
  (void)window;
  (void)id;
  return std::unexpected(std::string("The preview has closed."));
}

std::expected<void, std::string> quick_preview_ready(const window_shell::AppHandle& app, const std::string& window) {
  (void)app;
  (void)window;
  return {};
}

}  // namespace quorbit::desktop::preview
