// Saving editor edits into the library. See editor_saving.h.
#include "desktop/capture/editor_saving.h"

#include <cstdio>

#include "core/png/png.h"
#include "desktop/capture/editors.h"
#include "desktop/capture/png_check.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/support.h"

namespace quorbit::desktop::capture {

namespace fs = std::filesystem;
namespace support = library_service::support;

using library_service::BusyGuard;
using library_service::LibrarySlot;
using library_service::LibraryState;
using library_service::read_image_in_background;

namespace {

using Bytes = std::expected<std::string, std::string>;

// The item's original picture, else its current one, in the capture's library.
Bytes original_bytes(LibrarySlot& slot, const std::string& capture_id) {
  // Filled from inside the callback. The callback's own string result is not the picture: it
  // returns an empty string just to report success.
  std::string bytes;
  auto read = referenced_library(
      slot, capture_id,
      [&bytes](library::Library& library, const std::string& item) -> std::expected<std::string, std::string> {
        // There are three outcomes: an error, a path to a separate original, or no path. In the
        // last case the item's current picture is taken in its place.
        auto original = library.original_image_path(item);
        if (!original) return std::unexpected(original.error().message);
        fs::path path;
        if (*original) {
          path = **original;
        } else {
          auto current = library.asset_path(item);
          if (!current) return std::unexpected(current.error().message);
          path = *current;
        }
        auto content = support::read_file(path);
        if (!content) return std::unexpected(fmt::format("The original image is unavailable: {}", content.error()));
        bytes = std::move(*content);
        return std::string();
      });
  if (!read) return std::unexpected(read.error());
  return bytes;
}

// The picture the annotation document was drawn on; a failure is the problem that keeps
// the annotations from being stored, never a failure of the save.
Bytes beneath(LibrarySlot& slot, const capture::UnsavedEdits& edits, const EditsBase& base) {
  switch (base.kind) {
    case EditsBase::Kind::opened:
      return editor_image_bytes(slot, edits, PreviewVersion{});
    case EditsBase::Kind::original:
      return editor_image_bytes(slot, edits, PreviewVersion{PreviewVersion::Kind::original, {}});
    case EditsBase::Kind::opened_edits: {
      // Edits that were opened without a stored base have no file to read; that counts as a
      // failure here and ends as a warning in save_edits_in.
      if (!edits.base_path) return std::unexpected(std::string("The editor opened no edits."));
      auto bytes = support::read_file(*edits.base_path);
      if (!bytes)
        return std::unexpected(fmt::format("The picture beneath the edits is unavailable: {}", bytes.error()));
      return bytes;
    }
    case EditsBase::Kind::edited:
      // A picture sent by the page passes the same size and row checks as the one being saved.
      return page_png(base.data_url);
  }
  return std::unexpected(std::string("The editor opened no edits."));
}

// Removes stale stored edits after their annotations could not be kept; the picture
// stays saved.
std::string drop_edits(library::Library& library, const std::string& item, const std::string& problem) {
  std::fprintf(stderr, "Could not keep the edits with the image: %s\n", problem.c_str());
  (void)library.set_image_edits(item, {}, std::nullopt);
  // This sentence is a warning and not an error: save_edits_in puts it in the result and the save
  // still succeeds.
  return fmt::format("The picture was saved, but its annotations could not be kept for later editing: {}", problem);
}

}  // namespace

std::expected<std::string, std::string> page_png(std::string_view data_url) {
  auto png = capture::png_data_url_bytes(data_url);
  if (!png) return png;
  auto size = core::png::ihdr_size(*png);
  // The size comes from the header, so an oversized picture is refused before its rows are
  // checked. The product is taken in 64 bits: 70000 by 70000 is 4,900,000,000, which would wrap to
  // 605,032,704 in 32 bits and could slip under a limit.
  if (!size || size->first == 0 || size->second == 0 ||
      std::uint64_t(size->first) * size->second > capture::max_preview_pixels)
    return std::unexpected(std::string("The image dimensions are invalid."));
  if (auto rows = capture::check_png_rows(*png, size->first, size->second); !rows) return std::unexpected(rows.error());
  return png;
}

std::expected<std::string, std::string> editor_image_bytes(LibrarySlot& slot, const capture::UnsavedEdits& edits,
                                                           const PreviewVersion& version) {
  switch (version.kind) {
    case PreviewVersion::Kind::opened:
      return page_png(edits.data_url);
    case PreviewVersion::Kind::edited:
      return page_png(version.data_url);
    case PreviewVersion::Kind::original:
      // The only version that needs the library; the other two are decoded from data URLs the
      // editor sent.
      return original_bytes(slot, edits.capture_id);
  }
  return std::unexpected(std::string("The image dimensions are invalid."));
}

std::expected<EditsSaved, std::string> save_edits_in(LibrarySlot& slot, const capture::UnsavedEdits& edits) {
  // The pictures before and after the edit are both read before the library is changed, so a
  // failure in either leaves the item as it was.
  auto before = editor_image_bytes(slot, edits, edits.previous);
  if (!before) return std::unexpected(before.error());
  auto after = editor_image_bytes(slot, edits, edits.version);
  if (!after) return std::unexpected(after.error());
  auto size = core::png::ihdr_size(*after);
  if (!size) return std::unexpected(std::string("The image dimensions are invalid."));
  // Holds one of three states: empty when there is no annotation document, a picture, or the
  // problem that kept the picture from being read. The problem is set aside here so that the new
  // picture can still be saved.
  std::optional<Bytes> base;
  if (edits.edits) base = beneath(slot, edits, edits.edits->base);

  EditsSaved saved;
  auto written = referenced_library(
      slot, edits.capture_id,
      [&](library::Library& library, const std::string& item) -> std::expected<std::string, std::string> {
        auto current = library.get(item);
        if (!current) return std::unexpected(current.error().message);
        auto replaced = library.replace_image(item, *before, *after, size->first, size->second);
        if (!replaced) return std::unexpected(replaced.error().message);
        // An unchanged revision means the library took no new picture. saved.picture then stays
        // empty, and save_editor_edits starts no new reading.
        if (replaced->revision_id != current->revision_id)
          saved.picture = NewPicture{std::make_shared<const std::string>(*after), replaced->context};
        // Checked after the picture has been replaced, so a missing base costs the annotations and
        // not the picture. It also makes the double dereference below valid.
        if (base && !*base) {
          saved.warning = drop_edits(library, item, base->error());
          return std::string();
        }
        std::optional<core::json::Value> document;
        if (edits.edits) document = edits.edits->document;
        // Without an annotation document this passes an empty base and no document, the same call
        // drop_edits uses to clear stored edits, so older annotations do not stay with the newly
        // saved picture.
        auto kept = library.set_image_edits(item, base ? **base : std::string_view{}, std::move(document));
        if (!kept) saved.warning = drop_edits(library, item, kept.error().message);
        return std::string();
      });
  if (!written) return std::unexpected(written.error());
  return saved;
}

std::expected<EditsSaved, std::string> save_editor_edits(const window_shell::AppHandle& app,
                                                         const capture::UnsavedEdits& edits) {
  auto state = app.try_state<LibraryState>();
  // Counted from the call, so an update check made while the save waits already sees it.
  auto busy = std::make_shared<BusyGuard>(state->count_busy());
  auto saved = with_slot_of(state, [edits, busy](LibrarySlot& slot) -> std::expected<EditsSaved, std::string> {
    // Read before the save, so the answer tells how the capture stood when the edits arrived,
    // whatever the save does to the slot.
    bool was_held = slot.held.contains(edits.capture_id);
    auto stored = save_edits_in(slot, edits);
    // Given back as soon as the save is over, whether it worked or not; the background reading
    // below is not counted under this guard.
    busy->release();
    if (stored) stored->was_held = was_held;
    return stored;
  });
  if (saved && saved->picture) {
    const auto& picture = *saved->picture;
    // The last argument is false only for a scrolling capture: a context with the mode "imported"
    // gives true, as open_imported_image passes for the first reading.
    read_image_in_background(app, edits.capture_id, picture.png, picture.context,
                             picture.context.capture_mode != "scrolling");  // as the capture read it
  }
  return saved;
}

}  // namespace quorbit::desktop::capture
