// Preview content and card images. See preview_content.h.
#include "desktop/records/preview_content.h"

#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/png/encode.h"
#include "core/png/png.h"
#include "core/thumbnail/thumbnail.h"

namespace quorbit::desktop::records {

namespace json = core::json;

namespace {

// Turns preview content into what cards and pages need: JSON, PNG bytes, card-sized pixels and
// fingerprints. For a card, decode_rgba yields the full picture, card_image reduces it where
// needed, and with_card_image puts the result into a copy of the capture. Image fingerprints go
// through capture_png and decode_rgba first, so they rest on pixels. Failures travel back as
// sentences in std::expected. The functions share no mutable state, though capture_png may block
// on a pending PNG.
constexpr std::string_view png_prefix = "data:image/png;base64,";

}  // namespace

std::string png_data_url(std::string_view png) { return std::string(png_prefix) + core::base64_encode(png); }

const std::string& PreviewContent::id() const {
  // The lambda spells out its reference return type because a deduced one would copy the string
  // and leave the caller with a dangling reference. The result lives only as long as this content.
  return std::visit(
      [](const auto& c) -> const std::string& {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, BookmarkContent>)
          return c.screenshot.id;
        else
          return c.id;
      },
      value);
}

std::expected<EditorCapture, std::string> PreviewContent::image() const {
  if (const auto* image = as_image()) return *image;
  return std::unexpected(std::string(image_required_sentence));
}

void to_json(json::Value& out, const PreviewContent& content) {
  auto screenshot = [](json::Value& o, const EditorCapture& c) {
    o["id"] = c.id;
    o["data_url"] = c.picture_url();
    o["width"] = c.width;
    o["height"] = c.height;
    o["is_full_page"] = c.is_full_page;
  };
  out = json::Value::object();
  if (const auto* image = content.as_image()) {
    out["kind"] = "image";
    screenshot(out, *image);
  } else if (const auto* bookmark = content.as_bookmark()) {
    out["kind"] = "bookmark";
    screenshot(out, bookmark->screenshot);
    out["url"] = bookmark->url;
    out["title"] = bookmark->title;
    out["save_error"] = bookmark->save_error ? json::Value(*bookmark->save_error) : json::Value(nullptr);
  } else if (const auto* text = content.as_text()) {
    out["kind"] = "text";
    out["id"] = text->id;
    out["text"] = text->text;
  } else if (const auto* color = content.as_color()) {
    out["kind"] = "color";
    out["id"] = color->id;
    out["hex"] = color->hex;
    out["rgb"] = {{"r", color->rgb.r}, {"g", color->rgb.g}, {"b", color->rgb.b}};
  }
}

std::expected<PreviewContent, std::string> color_content(std::string id, std::string hex, std::uint8_t r,
                                                         std::uint8_t g, std::uint8_t b) {
  // Comparing with the formatted text checks length, case and digits at once: 255, 128, 0 gives
  // "#FF8000", so "#ff8000" is refused.
  if (hex != fmt::format("#{:02X}{:02X}{:02X}", r, g, b))
    return std::unexpected(std::string("The selected color is invalid."));
  return PreviewContent{ColorContent{std::move(id), std::move(hex), {r, g, b}}};
}

std::expected<std::string, std::string> png_bytes(std::string_view data_url) {
  if (data_url.size() <= 21 || !data_url.starts_with(png_prefix))
    return std::unexpected(std::string("The preview image is not PNG."));
  auto bytes = core::base64_decode(data_url.substr(png_prefix.size()));
  if (!bytes) return std::unexpected(std::string("The preview image could not be decoded."));
  return std::move(*bytes);
}

std::expected<std::string, std::string> capture_png(const EditorCapture& capture) {
  // A data URL wins over the pending PNG. With neither, the empty URL goes to png_bytes, which
  // returns its not-PNG error, and the null pointer is never dereferenced.
  if (!capture.data_url.empty() || !capture.png) return png_bytes(capture.data_url);
  const auto& encoded = capture.png->wait();
  if (!encoded) return std::unexpected(encoded.error());
  return **encoded;
}

std::expected<RgbaImage, std::string> decode_rgba(std::string_view png) {
  // A header can promise more pixels than memory holds: refused before allocating.
  auto image = core::png::decode(png, core::png::Layout::rgba8, {.max_pixels = max_image_pixels});
  if (image) return std::move(*image);
  const bool too_large = image.error().kind == core::png::Failure::Kind::too_large;
  const std::string reason = too_large ? "the image has more than 100,000,000 pixels" : image.error().message;
  return std::unexpected(fmt::format("The PNG could not be decoded: {}", reason));
}

namespace {

RgbaImage reduce(const RgbaImage& image) {
  // The view only borrows the pixels, so image must outlive the call below. Widening before
  // multiplying by 4 bytes per pixel keeps the row stride in std::size_t.
  core::thumbnail::RgbaView view{image.pixels.data(), image.width, image.height, std::size_t(image.width) * 4};
  auto cover = core::thumbnail::preview_cover(view, card_image_width, card_image_height);
  return {cover.width, cover.height, std::move(cover.pixels)};
}

}  // namespace

CardImageResult card_image(const RgbaImage& image, bool native) {
  if (native) return CardImage{std::nullopt, std::make_shared<const RgbaImage>(reduce(image))};
  // An empty CardImage means the capture's own picture serves. Both sides are compared with 624:
  // 600 × 500 stays unchanged, while 625 × 100 is reduced.
  if (image.width <= card_image_width && image.height <= card_image_width) return CardImage{};
  auto encoded = core::png::encode(reduce(image), core::png::Encoding::rgba_srgb);
  if (!encoded) return std::unexpected(fmt::format("The card image could not be encoded: {}", encoded.error()));
  return CardImage{png_data_url(*encoded), nullptr};
}

EditorCapture with_card_image(const EditorCapture& capture, const CardImage& image) {
  EditorCapture card = capture;
  // Only the URL changes; width and height still describe the full capture, not the reduced
  // picture.
  if (image.data_url) card.data_url = *image.data_url;
  return card;
}

std::expected<ImagePreviewAssets, std::string> image_assets(const EditorCapture& capture, Png png,
                                                            const RgbaImage& image, bool native) {
  auto made = card_image(image, native);
  if (!made) return std::unexpected(made.error());
  return ImagePreviewAssets{with_card_image(capture, *made), std::move(png), made->pixels};
}

std::expected<Pixels, std::string> decoded_card_pixels(std::string_view png) {
  auto image = decode_rgba(png);
  if (!image) return std::unexpected(image.error());
  return std::make_shared<const RgbaImage>(reduce(*image));
}

// Leaves out ids and titles, so equal content captured twice gets equal fingerprints. An image is
// hashed from its decoded pixels, which makes two PNGs with different compression but the same
// pixels match.
std::expected<std::string, std::string> content_fingerprint(const PreviewContent& content) {
  if (const auto* bookmark = content.as_bookmark()) return core::sha256_hex(bookmark->url);
  if (const auto* text = content.as_text()) return core::sha256_hex(text->text);
  if (const auto* color = content.as_color()) return core::sha256_hex(color->hex);
  auto png = capture_png(*content.as_image());
  if (!png) return std::unexpected(png.error());
  auto image = decode_rgba(*png);
  if (!image) return std::unexpected(image.error());
  // A fixed byte order keeps the hash equal across machines: 624 is 0x270 and becomes 70 02 00 00.
  auto le32 = [](std::uint32_t v) {
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
  };
  core::Sha256 hash;
  // The size goes in first because pixel bytes alone cannot tell 2 × 8 from 4 × 4, both 64 bytes
  // long.
  hash.update(le32(image->width) + le32(image->height));
  hash.update(std::string_view(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size()));
  return hash.hex();
}

bool same_content(const PreviewContent& a, const PreviewContent& b) {
  // Equal indexes guarantee that an as_ call on b below is non-null whenever the same call on a
  // is.
  if (a.value.index() != b.value.index() || a.id() != b.id()) return false;
  if (const auto* image = a.as_image()) return *image == *b.as_image();
  if (const auto* text = a.as_text()) return text->text == b.as_text()->text;
  if (const auto* color = a.as_color()) return color->hex == b.as_color()->hex;
  const auto* x = a.as_bookmark();
  const auto* y = b.as_bookmark();
  // Title and save error are left out, so a bookmark that differs only in these still counts as
  // the same content.
  return x->url == y->url && x->screenshot.data_url == y->screenshot.data_url;
}

}  // namespace quorbit::desktop::records
