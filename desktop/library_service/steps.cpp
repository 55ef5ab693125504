// The library's blocking steps. See steps.h.
#include "desktop/library_service/steps.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::desktop::library_service::steps {

namespace ls = library_service;

// The closure owns the capture and is mutable so that it can move it on into the table; a const
// closure could only copy it.
dispatch::StepResult<void> hold_until_edited(const window_shell::AppHandle& app, ls::PendingCapture capture) {
  // A slot that cannot be had drops the capture with the closure: nothing is kept.
  return ls::with_slot(
      app, [capture = std::move(capture)](ls::LibrarySlot& slot) mutable -> dispatch::StepResult<void> {
        // The key is copied out first, because the capture is moved as a whole, its item id
        // included.
        std::string id = capture.item.id;
        slot.held.insert_or_assign(std::move(id), std::move(capture));  // an earlier one under the id goes
        return {};
      });
}

// Goes through lock_slot, not with_slot, which refuses to run on a broken slot. The task carries
// its own state and id, since this function returns without waiting and the caller's string may be
// gone by then.
void forget_held_capture(const window_shell::AppHandle& app, const std::string& id) {
  auto state = app.try_state<ls::LibraryState>();
  // Broken or not: a capture nobody will save must not stay in memory.
  (void)core::blocking_pool().post([state, id] { state->lock_slot()->held.erase(id); });
}

// With 2 counted tasks running and 3 captures pending the answer is none; once patience_over is
// true it is 3. Zero differs from none: it means that nothing is pending.
dispatch::StepResult<std::optional<std::size_t>> quit_check(const window_shell::AppHandle& app, bool patience_over) {
  auto state = app.try_state<ls::LibraryState>();
  return ls::with_slot_of(
      state, [state, patience_over](ls::LibrarySlot& slot) -> dispatch::StepResult<std::optional<std::size_t>> {
        if (!patience_over && state->busy() != 0) return std::nullopt;
        return slot.pending.size();
      });
}

dispatch::StepResult<std::vector<std::string>> editor_items_of_item(const window_shell::AppHandle& app,
                                                                    const std::string& item_id) {
  return ls::with_slot(app, [&item_id](ls::LibrarySlot& slot) -> dispatch::StepResult<std::vector<std::string>> {
    std::vector<std::string> captures;
    // Each entry remembers the library its editor was opened from, so an editor of another root is
    // passed over even when the item id matches. No match gives an empty list, not an error.
    for (const auto& [capture_id, shown] : slot.editor_items)
      if (shown.item_id == item_id && ls::same_path(shown.library_root, slot.path)) captures.push_back(capture_id);
    return captures;
  });
}

namespace {

// Eight bytes: the \x89 escape ends at P, which is no hex digit.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// The file's bytes as a PNG data URL, or the reason it cannot be one.
dispatch::StepResult<std::string> png_data_url(const fs::path& path) {
  // Binary mode matters: a text-mode read on Windows turns \r\n into \n, which would break the
  // signature and alter the encoded bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  std::error_code ec;
  // The overload with ec does not throw; if the lookup fails it answers false and the signature
  // test decides.
  if (fs::is_directory(path, ec)) return std::unexpected(std::string("it is a folder, not a file."));
  // An empty file, or one shorter than the signature, is refused here too.
  if (!std::string_view(bytes).starts_with(png_signature))
    return std::unexpected(std::string("the file is not a PNG image."));
  return "data:image/png;base64," + core::base64_encode(bytes);
}

}  // namespace

void to_json(core::json::Value& out, const EditorEdits& edits) {
  out = {{"capture_id", edits.capture_id}, {"base_data_url", edits.base_data_url}, {"document", edits.document}};
}

dispatch::StepResult<std::string> read_image_for_item(const fs::path& path) {
  auto url = png_data_url(path);
  // A folder, for instance, gives "The original is unavailable: it is a folder, not a file."
  if (!url) return std::unexpected(fmt::format("The original is unavailable: {}", url.error()));
  return url;
}

dispatch::StepResult<std::string> read_unedited_image(const fs::path& path) {
  auto url = png_data_url(path);
  if (!url) return std::unexpected(fmt::format("The original image is unavailable: {}", url.error()));
  return url;
}

dispatch::StepResult<EditorEdits> opened_edits(const fs::path& path, std::string capture_id,
                                               core::json::Value document) {
  auto url = png_data_url(path);
  if (!url) return std::unexpected(fmt::format("The picture beneath the edits is unavailable: {}", url.error()));
  return EditorEdits{std::move(capture_id), std::move(*url), std::move(document)};
}

dispatch::StepResult<std::optional<RestoreFolders>> restore_folders(const dispatch::Chooser& choose,
                                                                    const std::string& window) {
  // The answer has two layers: the outer one fails when the chooser itself fails, the inner one is
  // empty when the user cancels. Both are tested before the second dialog opens.
  auto backup = choose(dispatch::ChooserRequest::folder("Choose a completed Quorbit backup", window));
  if (!backup) return std::unexpected(backup.error());
  if (!*backup) return std::nullopt;
  auto destination = choose(dispatch::ChooserRequest::folder("Choose where to restore a new library", window));
  if (!destination) return std::unexpected(destination.error());
  if (!*destination) return std::nullopt;  // the first choice is dropped
  return RestoreFolders{std::move(**backup), std::move(**destination)};
}

}  // namespace quorbit::desktop::library_service::steps
