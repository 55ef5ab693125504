// Turning a library item back into something the user works with: a screenshot opens in
// an annotation editor with its stored edits, a recording in the video window, a text or
// colour as a card again, a bookmark in the default web browser. An editor already open
// on the same item is brought forward instead of opening a second one. Every opening
// links a new capture id to (library folder, item id) in `references`, so later saves
// and discards of that editor or card reach the item, also after the active library
// changed. The library window's command, and the clipboard history's Edit for an entry
// whose earlier edit was saved.
//
// Threading: the command body runs on the task pool; store work runs in with_slot,
// reading and encoding pictures on the blocking pool without the slot, window and card
// work in the features that own it (through ports/).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/library_service/state.h"
#include "desktop/records/editor_capture.h"

namespace quorbit::desktop::library_service {

// An item prepared for opening.
struct OpenedItem {
  std::string capture_id;                     // new, linked to the item in `references`
  library::Item item;                         // as read
  std::optional<fs::path> picture;            // the current picture of an image item
  std::optional<records::OpenedEdits> edits;  // its stored edits; none when absent or unreadable
};

// With the slot locked: reads the item (a trashed one is refused with "Restore this item
// {} before opening it." in the platform's trash wording), its picture and stored edits,
// and links a new capture id to it.
std::expected<OpenedItem, std::string> prepare_open_item(LibrarySlot& slot, const std::string& id);

// The colour bytes of a stored hex text: every leading "#" dropped, an optional "+",
// then a hexadecimal number of at most 32 bits; "This color is invalid." otherwise.
std::expected<std::array<std::uint8_t, 3>, std::string> color_bytes(std::string_view hex);

// The command: opens the item of the active library by its kind.
std::expected<core::json::Value, std::string> library_open_item(const window_shell::AppHandle& app,
                                                                const std::string& id);

}  // namespace quorbit::desktop::library_service
