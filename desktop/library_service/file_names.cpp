// File names of items and captures. See file_names.h.
#include "desktop/library_service/file_names.h"

#include "desktop/records/file_names.h"

namespace quorbit::desktop::library_service {

// Builds file names from an item's title, a fallback word chosen by its payload type and its
// creation time, leaving the cleaning and formatting to the shared name records. Lookups by id
// lock the slot and hold it until the name is built. A missing state, a poisoned slot, an unknown
// id or a store error all give none, so callers cannot tell these cases apart.
std::string_view kind_word(const library::Item& item) {
  return std::visit(
      [&item](const auto& payload) -> std::string_view {
        using P = std::decay_t<decltype(payload)>;
        // The last branch takes whatever type remains, so a payload type added to the variant
        // compiles without one here and is named "Color".
        if constexpr (std::is_same_v<P, library::ImagePayload>)
          return item.context.capture_mode == "scrolling" ? "Full-page screenshot" : "Screenshot";
        else if constexpr (std::is_same_v<P, library::VideoPayload>)
          return "Recording";
        else if constexpr (std::is_same_v<P, library::BookmarkPayload>)
          return "Bookmark";
        else if constexpr (std::is_same_v<P, library::TextPayload>)
          return "Text";
        else
          return "Color";
      },
      item.payload.value);
}

std::string item_file_name(const library::Item& item, std::string_view extension) {
  return records::file_names::dated(item.title, kind_word(item), item.created_at, extension);
}

namespace {

// The item's name in the active library; none when it cannot be read.
std::optional<std::string> stored_item_name(LibrarySlot& slot, const std::string& item_id, std::string_view extension) {
  auto library = store(slot);
  if (!library) return std::nullopt;
  auto item = (*library)->get(item_id);
  if (!item) return std::nullopt;
  return item_file_name(*item, extension);
}

}  // namespace

std::optional<std::string> capture_file_name(const window_shell::AppHandle& app, const std::string& capture_id,
                                             std::string_view extension) {
  auto state = app.try_state<LibraryState>();
  if (!state) return std::nullopt;
  auto slot = state->lock_slot();
  if (slot.poisoned()) return std::nullopt;
  // Captures not yet stored are searched first, held before pending, so an id in both tables takes
  // the held title. No creation time is passed for them.
  for (const auto* table : {&slot->held, &slot->pending}) {
    if (auto found = table->find(capture_id); found != table->end())
      return records::file_names::dated(found->second.item.title, "Screenshot", std::nullopt, extension);
  }
  // A reference outlives a switch of library. Its root is compared with the active path because
  // the item id below is looked up in the active store only.
  auto reference = slot->references.find(capture_id);
  if (reference == slot->references.end() || !same_path(reference->second.library_root, slot->path))
    return std::nullopt;
  return stored_item_name(*slot, reference->second.item_id, extension);
}

std::optional<std::string> default_file_name(const window_shell::AppHandle& app, const std::string& item_id,
                                             std::string_view extension) {
  auto state = app.try_state<LibraryState>();
  if (!state) return std::nullopt;
  auto slot = state->lock_slot();
  if (slot.poisoned()) return std::nullopt;
  return stored_item_name(*slot, item_id, extension);
}

}  // namespace quorbit::desktop::library_service
