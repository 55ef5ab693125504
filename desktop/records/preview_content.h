// What a preview card shows (PreviewContent) and its card-sized image, with the helpers
// that turn content into PNG bytes, fingerprints and card pixels.
//
// Wire form of PreviewContent (written only; pages read it), tagged by "kind":
//   image     {"kind":"image","id","data_url","width","height","is_full_page"}
//   bookmark  {"kind":"bookmark","id","data_url","width","height","is_full_page",
//              "url","title","save_error" (null when absent)}
//   text      {"kind":"text","id","text"}
//   color     {"kind":"color","id","hex","rgb":{"r","g","b"}}
//
// Card image: at most 624 × 416, cropped to the card's aspect and reduced with the box
// rule of core/thumbnail. Web cards of images wider or taller than 624 get a reduced
// PNG data URL; smaller ones reuse the capture's own. Native cards get RGBA pixels.
//
// Outside images (files, data URLs) over 100,000,000 pixels are refused from their
// header, before any pixel is decoded.
//
// Pure functions; any thread. capture_png waits for a capture's pending PNG. PNG bytes
// and pixels are shared read-only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "desktop/records/editor_capture.h"
#include "desktop/records/geometry.h"

namespace quorbit::desktop::records {

using Pixels = std::shared_ptr<const RgbaImage>;
using Png = std::shared_ptr<const std::string>;

inline constexpr std::uint32_t card_image_width = 624;
inline constexpr std::uint32_t card_image_height = 416;
inline constexpr std::uint64_t max_image_pixels = 100'000'000;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct BookmarkContent {
  EditorCapture screenshot;
  std::string url;
  std::string title;
  std::optional<std::string> save_error;  // why saving the bookmark to the library failed
  friend bool operator==(const BookmarkContent&, const BookmarkContent&) = default;
};
struct TextContent {
  std::string id;
  std::string text;
  friend bool operator==(const TextContent&, const TextContent&) = default;
};
struct ColorContent {
  std::string id;
  std::string hex;  // "#" and six upper-case hexadecimal digits equal to rgb
  Rgb rgb;
  friend bool operator==(const ColorContent&, const ColorContent&) = default;
};

struct PreviewContent {
  std::variant<EditorCapture, BookmarkContent, TextContent, ColorContent> value;

  // The capture id, in every kind (a bookmark's is its screenshot's).
  const std::string& id() const;
  // The image's capture, or "This action requires an image preview.".
  std::expected<EditorCapture, std::string> image() const;
  const EditorCapture* as_image() const { return std::get_if<EditorCapture>(&value); }
  const BookmarkContent* as_bookmark() const { return std::get_if<BookmarkContent>(&value); }
  const TextContent* as_text() const { return std::get_if<TextContent>(&value); }
  const ColorContent* as_color() const { return std::get_if<ColorContent>(&value); }
  friend bool operator==(const PreviewContent&, const PreviewContent&) = default;
};
void to_json(core::json::Value& out, const PreviewContent& content);

inline constexpr std::string_view image_required_sentence = "This action requires an image preview.";

// What a voice command's card keeps of its take.
struct VoiceCardContext {
  bool copied = false;  // the voice command already copied its result
  std::string ocr_text;
  std::vector<std::string> texts;
};

// The card-sized form of a screenshot, kept with its card.
struct ImagePreviewAssets {
  EditorCapture card;  // the capture's size, with the reduced data URL when there is one
  Png source;          // the full PNG bytes, shared
  Pixels pixels;       // the decoded card pixels, for native cards
};

// The card-image job's result: both absent when the screenshot is shown unchanged.
struct CardImage {
  std::optional<std::string> data_url;
  Pixels pixels;
};
using CardImageResult = std::expected<CardImage, std::string>;

std::expected<PreviewContent, std::string> color_content(std::string id, std::string hex, std::uint8_t r,
                                                         std::uint8_t g, std::uint8_t b);

// "data:image/png;base64," and the Base64 of the bytes.
std::string png_data_url(std::string_view png);
// The PNG bytes of a "data:image/png;base64," URL.
std::expected<std::string, std::string> png_bytes(std::string_view data_url);
// The PNG bytes of a capture: its data URL's, or its pending PNG's once encoded (waits).
std::expected<std::string, std::string> capture_png(const EditorCapture& capture);

// PNG bytes decoded to 8-bit RGBA: "The PNG could not be decoded: {reason}".
std::expected<RgbaImage, std::string> decode_rgba(std::string_view png);

CardImageResult card_image(const RgbaImage& image, bool native);
EditorCapture with_card_image(const EditorCapture& capture, const CardImage& image);
std::expected<ImagePreviewAssets, std::string> image_assets(const EditorCapture& capture, Png png,
                                                            const RgbaImage& image, bool native);
std::expected<Pixels, std::string> decoded_card_pixels(std::string_view png);

// Lower-case hexadecimal SHA-256: an image's width and height (4 bytes little-endian
// each) and RGBA rows, a bookmark's URL, a text, a colour's hex text.
std::expected<std::string, std::string> content_fingerprint(const PreviewContent& content);
bool same_content(const PreviewContent& a, const PreviewContent& b);

}  // namespace quorbit::desktop::records
