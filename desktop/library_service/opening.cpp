// Opening library items. See opening.h.
#include "desktop/library_service/opening.h"

#include <array>
#include <charconv>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/support.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/cards.h"
#include "desktop/ports/editors.h"
#include "desktop/ports/videos.h"
#include "library/validate.h"

namespace quorbit::desktop::library_service {

namespace json = core::json;

namespace {

// The capture ids opened from the item in the active library.
std::vector<std::string> captures_of_item(const LibrarySlot& slot, const std::string& id) {
  // Several ids can come back: each opening adds its own reference to the item, and a saved
  // capture refers to itself. References into other libraries are skipped even when the item id
  // matches.
  std::vector<std::string> ids;
  for (const auto& [capture, reference] : slot.references)
    if (reference.item_id == id && same_path(reference.library_root, slot.path)) ids.push_back(capture);
  return ids;
}

// Loads the PNG on a worker, wraps it in a data URL and gives it to the editor under the new
// capture id. Width and height come from the item's asset record, not from the file's bytes.
std::expected<void, std::string> open_image(const window_shell::AppHandle& app, const OpenedItem& opened) {
  const auto* image = std::get_if<library::ImagePayload>(&opened.item.payload.value);
  // Guards both dereferences below; prepare_open_item sets the picture for image items only.
  if (!opened.picture || image == nullptr) return std::unexpected(std::string("The original image is unavailable."));
  auto data_url = support::on_worker([path = *opened.picture]() -> std::expected<std::string, std::string> {
    auto bytes = support::read_file(path);
    if (!bytes) return std::unexpected(fmt::format("The original is unavailable: {}", bytes.error()));
    return "data:image/png;base64," + core::base64_encode(*bytes);
  });
  if (!data_url) return std::unexpected(data_url.error());
  records::EditorCapture editor{opened.capture_id, std::move(*data_url), image->asset.width, image->asset.height,
                                opened.item.context.capture_mode == "scrolling"};
  auto editors = app.try_state<ports::Editors>();
  if (!editors) return std::unexpected(std::string(ports::capture_state_unavailable_sentence));
  return editors->set_editor_capture_with_edits(app, editor, opened.edits);
}

// The stored address is validated before any worker starts, so a refused one never reaches the
// opener.
std::expected<void, std::string> open_bookmark(const window_shell::AppHandle& app, const std::string& url) {
  if (auto valid = library::validate_bookmark_url(url); !valid) return std::unexpected(valid.error().message);
  // The address is handed to the opener as one argument, never through a shell.
  return support::on_worker([app, url]() -> std::expected<void, std::string> {
    if (auto opened = app.state<platform::Shell>().opener->open_uri(url); !opened)
      return std::unexpected(opened.error().display());
    return {};
  });
}

// Each payload type ends in its own return. Cards are looked up only after the image, video and
// bookmark branches, so those kinds open even when no card feature is registered.
std::expected<void, std::string> open_by_kind(const window_shell::AppHandle& app, const OpenedItem& opened) {
  const auto& payload = opened.item.payload.value;
  if (std::holds_alternative<library::ImagePayload>(payload)) return open_image(app, opened);
  if (std::holds_alternative<library::VideoPayload>(payload)) {
    auto videos = app.try_state<ports::Videos>();
    if (!videos) return std::unexpected(std::string(ports::videos_unavailable_sentence));
    // A recording is opened by its item id; the other editors and cards get the new capture id.
    if (auto shown = videos->open(app, opened.item.id); !shown) return std::unexpected(shown.error());
    return {};
  }
  if (const auto* bookmark = std::get_if<library::BookmarkPayload>(&payload)) return open_bookmark(app, bookmark->url);
  auto cards = app.try_state<ports::CardShow>();
  if (const auto* text = std::get_if<library::TextPayload>(&payload)) {
    if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
    return cards->restore_text(app, opened.capture_id, text->text);
  }
  // std::get throws for any other type, so a new payload type needs its own branch above this
  // line.
  const auto& color = std::get<library::ColorPayload>(payload);
  // Parsed before the cards are checked, so a bad color reports its own error even when previews
  // are unavailable.
  auto bytes = color_bytes(color.hex);
  if (!bytes) return std::unexpected(bytes.error());
  if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
  return cards->restore_color(app, opened.capture_id, color.hex, (*bytes)[0], (*bytes)[1], (*bytes)[2]);
}

}  // namespace

// Each step that can refuse the item comes before the first write to the slot, so a refused
// opening leaves no link behind.
std::expected<OpenedItem, std::string> prepare_open_item(LibrarySlot& slot, const std::string& id) {
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  auto item = (*library)->get(id);
  if (!item) return std::unexpected(item.error().message);
  if (item->trashed_at)
    return std::unexpected(
        fmt::format("Restore this item {} before opening it.", platform::conventions::current().trash.from));
  // The item is moved from here on; the code below must read opened.item. The fresh id gives each
  // opening its own link, even for an item opened before.
  OpenedItem opened{core::new_uuid(), std::move(*item), std::nullopt, std::nullopt};
  if (std::holds_alternative<library::ImagePayload>(opened.item.payload.value)) {
    auto picture = (*library)->asset_path(id);
    if (!picture) return std::unexpected(picture.error().message);
    opened.picture = std::move(*picture);
  }
  // Edits that cannot be read count as none: the picture still opens.
  if (auto edits = (*library)->image_edits(id); edits && *edits)
    opened.edits = records::OpenedEdits{(*edits)->base_path.string(), (*edits)->document};
  CaptureReference reference{(*library)->root(), id};
  // Stored as a copy, because the same reference is moved into editor_items below for pictures.
  slot.references[opened.capture_id] = reference;
  // Pictures open in an editor: voice commands find the editors of an item through it.
  if (opened.picture) slot.editor_items[opened.capture_id] = std::move(reference);
  return opened;
}

// Parses the text as one number and splits it into bytes: "#FF8000" becomes 0xFF8000 and gives
// 255, 128, 0.
std::expected<std::array<std::uint8_t, 3>, std::string> color_bytes(std::string_view hex) {
  while (hex.starts_with('#')) hex.remove_prefix(1);
  // std::from_chars accepts no leading plus sign, so one is removed here; a second one makes the
  // text invalid.
  if (hex.starts_with('+')) hex.remove_prefix(1);
  std::uint32_t value = 0;
  // A number over 32 bits sets the error, and trailing characters leave end short of the text's
  // end: "12G" stops at the G and is refused.
  auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (hex.empty() || error != std::errc{} || end != hex.data() + hex.size())
    return std::unexpected(std::string("This color is invalid."));
  // The casts keep the low eight bits, so digits above the sixth are ignored: "80FF8000" also
  // gives 255, 128, 0. Short texts are not expanded: "FFF" gives 0, 15, 255.
  return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value)};
}

// Visits the slot twice, first to find editors already open on the item, then to prepare a new
// opening. Editor, video and card calls happen between or after the visits, not inside them.
std::expected<json::Value, std::string> library_open_item(const window_shell::AppHandle& app, const std::string& id) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto open_editors = with_slot(app, [id](LibrarySlot& slot) -> std::expected<std::vector<std::string>, std::string> {
    return captures_of_item(slot, id);
  });
  if (!open_editors) return std::unexpected(open_editors.error());
  auto editors = app.try_state<ports::Editors>();
  if (editors && !open_editors->empty()) {
    auto shown = editors->show_open_editor(app, *open_editors);
    if (!shown) return std::unexpected(shown.error());
    // True means an open editor was brought forward and nothing new is linked. False falls through
    // to a normal opening, as references can name captures whose editor is gone.
    if (*shown) return json::Value(nullptr);
  }
  // Reads the item afresh, since it may have changed after the first visit released the slot.
  auto opened = with_slot(app, [id](LibrarySlot& slot) { return prepare_open_item(slot, id); });
  if (!opened) return std::unexpected(opened.error());
  if (auto done = open_by_kind(app, *opened); !done) return std::unexpected(done.error());
  return json::Value(nullptr);
}

}  // namespace quorbit::desktop::library_service
