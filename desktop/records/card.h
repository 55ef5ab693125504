// What a native preview card is given (CardContent), the action each of its buttons
// runs (PreviewAction) and what an action hands back to the card (CardFeedback). The
// preview state fills a CardContent from a card entry (card_content, preview/content.h); the
// break reminders fill the break card's. The platform draws it.
//
//   face       what the card's body shows            image | bookmark | text | color | break
//   buttons    left to right: label (also the tooltip and the accessibility name), the
//              action it runs (none: the button does nothing), its symbol
//   auto_close seconds until the card closes by itself; absent: never
//   notice     said on the card for 2 s when it arrives ("Copied to clipboard")
//   badge      shown in the card's pill whenever nothing else is said ("Saved to library")
//   status     the card's error text when the content replaces an earlier one
//   flags      library_hint (may say "Kept in your library" on arrival), double_click_edits,
//              drags_out
//
// Pixels are 8-bit RGBA rows, shared read-only between the entry and the card.
//
// The platform layer and the break reminders read it too, so it depends on nothing of
// the preview state.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "desktop/records/geometry.h"

namespace quorbit::desktop::records {

// The ten card actions; their wire names in the same order.
enum class PreviewAction { edit, copy, copy_rgb, save, remove, pin, dismiss, drag, snooze, pause_today };
inline constexpr std::array<std::string_view, 10> action_names = {
    "edit", "copy", "copy_rgb", "save", "delete", "pin", "dismiss", "drag", "snooze", "pause_today"};
core::json::Result<void> decode(const core::json::Value& value, PreviewAction& out);

using CardPixels = std::shared_ptr<const RgbaImage>;

// How a button is drawn: a symbol of the icon theme, or the text "HEX" / "RGB".
enum class CardSymbol {
  pencil,
  doc_on_doc,
  hex,
  rgb,
  folder,
  arrow_counterclockwise,
  pin,
  trash,
  xmark,
  clock,
  moon_zzz,
  link
};

// The symbol's name in the icon mapping ("doc.on.doc"), or the text drawn for hex and rgb.
std::string_view symbol_name(CardSymbol symbol);
// The point size it is drawn at (pencil 16, doc.on.doc 12.5, HEX and RGB 10.5, …).
double symbol_size(CardSymbol symbol);
inline bool is_text_symbol(CardSymbol symbol) { return symbol == CardSymbol::hex || symbol == CardSymbol::rgb; }

struct CardButton {
  std::string label;
  std::optional<PreviewAction> action;
  CardSymbol symbol = CardSymbol::xmark;
  // "Copy share link": the card asks for consent itself and then makes the link; no
  // preview action is sent.
  bool shares_link = false;
  friend bool operator==(const CardButton&, const CardButton&) = default;
};

struct ImageFace {
  CardPixels pixels;
};
struct BookmarkFace {
  std::string title;
  std::string url;
  CardPixels pixels;  // the page's screenshot, absent when it could not be decoded
};
struct TextFace {
  std::string text;
};
struct ColorFace {
  std::string hex;
  std::uint8_t r = 0, g = 0, b = 0;
};
struct BreakFace {
  std::string title;
  std::string subtitle;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // absent: the break is done
  std::string symbol;                                             // the glyph's symbol name ("eye")
  double total_seconds = 0;                                       // the break's whole length
};
using CardFace = std::variant<ImageFace, BookmarkFace, TextFace, ColorFace, BreakFace>;

struct CardContent {
  std::optional<double> auto_close;  // seconds
  std::vector<CardButton> buttons;
  std::optional<std::string> notice;
  std::optional<std::string> badge;
  std::optional<std::string> status;
  CardFace face = TextFace{};
  bool library_hint = false;
  bool double_click_edits = false;
  bool drags_out = false;
};

// The outcome of an action, applied to the card that ran it.
struct CardFeedback {
  std::optional<std::string> message;  // said on the card for 2 s
  std::optional<std::string> error;    // becomes the card's status text
  bool closing = false;                // the action closes the card; it stays busy
  friend bool operator==(const CardFeedback&, const CardFeedback&) = default;
};

}  // namespace quorbit::desktop::records
