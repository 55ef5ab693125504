// Preparing share content (see prepare.h). A picture's header is read, checked and
// refused before any pixel buffer exists.
#include "desktop/sharing/prepare.h"

#include <fstream>

#include "core/ids/ids.h"
#include "core/png/encode.h"
#include "core/png/png.h"
#include "core/tasks/tasks.h"
#include "desktop/sharing/limits.h"

namespace quorbit::desktop::sharing {
namespace {

constexpr std::size_t kHeaderBudget = 536'870'912;
// Bounds the decoded bytes and the chunk allocations alike. The largest picture allowed,
// 40,000,000 pixels at 4 bytes each, decodes to 160,000,000 bytes, half of this.
constexpr std::uint64_t kPixelBudget = 320'000'000;

// Nothing but Unicode white space.
bool is_blank(std::string_view text) {
  // Each entry is a whole UTF-8 sequence and none is the start of another, so at most one matches
  // at a position and the inner loop needs no break.
  static constexpr std::string_view kSpaces[] = {" ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085",
                                                 "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                                 "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                                 "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::size_t i = 0; i < text.size();) {
    std::size_t matched = 0;
    for (auto s : kSpaces)
      if (text.substr(i).starts_with(s)) matched = s.size();
    // One character outside the table settles it. Empty text never gets here and counts as blank.
    if (matched == 0) return false;
    i += matched;
  }
  return true;
}

}  // namespace

std::string content_digest(std::string_view mime_type, std::string_view bytes) {
  core::Sha256 hash;
  hash.update(mime_type);
  // The zero byte keeps type and content apart: without it "text/plain" with "x" would hash like
  // "text/plainx" with nothing. The explicit length is needed, since "\0" read as a C string is
  // empty.
  hash.update(std::string_view("\0", 1));
  hash.update(bytes);
  return hash.hex();
}

Prepared<void> validate_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    return std::unexpected("This screenshot has invalid dimensions. Capture it again and try sharing.");
  // Must come before the area test, because it is what bounds the product there. 8,000 by 5,000 is
  // exactly 40,000,000 and passes; 8,001 by 5,000 is refused.
  if (width > kMaxImageSide || height > kMaxImageSide) return std::unexpected(image_dimension_error(kMaxImageSide));
  if (width * height > kMaxImagePixels) return std::unexpected(image_pixel_error(kMaxImagePixels));  // both ≤ 2^15
  return {};
}

Prepared<PreparedContent> prepare_text(std::string_view text) {
  if (is_blank(text)) return std::unexpected("Add some text before creating a share link.");
  // Counts bytes, not characters: 100,000 characters of three bytes each are 300,000 bytes and too
  // long.
  if (text.size() > kMaxTextBytes) return std::unexpected(text_size_error(kMaxTextBytes));
  PreparedContent out;
  out.body = std::string(text);
  // mime_type is a view, so it must point at something that outlives the result, as a string
  // literal does.
  out.mime_type = "text/plain";
  out.digest = content_digest(out.mime_type, out.body);
  return out;
}

Prepared<PreparedContent> prepare_image(std::string_view bytes) {
  if (bytes.size() > kMaxImageBytes) return std::unexpected(image_size_error(kMaxImageBytes));
  // The header alone, with the header allocation budget and no side limit of libpng's own
  // (the side limits are ours and have their own sentence).
  auto header = core::png::read_header(bytes, {.max_side = 0x7fffffff, .chunk_budget = kHeaderBudget});
  if (!header) return std::unexpected("This screenshot is not a valid PNG.");
  // Done on the header's numbers, before the decode call below has to allocate for the pixels.
  if (auto ok = validate_dimensions(header->width, header->height); !ok) return std::unexpected(ok.error());
  // Every pixel as 8-bit RGBA; the picture is written again from them alone.
  auto rgba =
      core::png::decode(bytes, core::png::Layout::rgba8_samples,
                        {.max_decoded_bytes = kPixelBudget, .max_side = kMaxImageSide, .chunk_budget = kPixelBudget});
  // The limits were checked on the header's size, and that size is what the result reports, so a
  // decode that disagrees with it is refused.
  if (!rgba || rgba->width != header->width || rgba->height != header->height)
    return std::unexpected("This screenshot could not be decoded safely.");
  auto encoded = core::png::encode(*rgba, core::png::Encoding::rgba);
  if (!encoded) return std::unexpected("This screenshot could not be prepared for sharing.");
  PreparedContent out;
  out.body = std::move(*encoded);
  // Checked a second time because the RGBA encoding can be larger than the input, for instance
  // when that was a palette picture.
  if (out.body.size() > kMaxImageBytes) return std::unexpected(image_size_error(kMaxImageBytes));
  out.mime_type = "image/png";
  out.width = header->width;
  out.height = header->height;
  // Taken over the newly encoded body, not the input bytes, so it matches what is uploaded.
  out.digest = content_digest(out.mime_type, out.body);
  return out;
}

Prepared<std::string> read_image_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("The saved screenshot is unavailable.");
  // One byte more than allowed: a file of 20,971,520 bytes leaves it unused, while a longer one
  // fills it and is refused below without being read to its end.
  std::string bytes(kMaxImageBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case; badbit alone
  // means a failed read.
  if (in.bad()) return std::unexpected("The saved screenshot could not be read.");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxImageBytes) return std::unexpected(image_size_error(kMaxImageBytes));
  return bytes;
}

Prepared<PreparedContent> prepare_data_url(std::string_view url) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (!url.starts_with(kPrefix)) return std::unexpected("Share links require a PNG screenshot.");
  std::string_view payload = url.substr(kPrefix.size());
  // The cap is 20,971,520 bytes in Base64: 6,990,507 groups of three, four characters each, make
  // 27,962,028. It spares decoding an oversized payload. Without padding that length yields
  // 20,971,521 bytes, so prepare_image still has to check the exact size.
  if (payload.size() > kMaxDataUrlPayload) return std::unexpected(image_size_error(kMaxImageBytes));
  auto bytes = core::base64_decode(payload);
  if (!bytes) return std::unexpected("This screenshot could not be decoded.");
  return prepare_image(*bytes);
}

std::future<Prepared<PreparedContent>> prepare_on_worker(records::share::ShareContent content) {
  // The content is moved into the job, which then owns it and does not depend on the caller's copy
  // while it runs.
  return core::blocking_pool().submit([content = std::move(content)]() -> Prepared<PreparedContent> {
    if (const auto* text = std::get_if<records::share::TextContent>(&content)) return prepare_text(text->text);
    return prepare_image(std::get<records::share::ImageContent>(content).png);
  });
}

}  // namespace quorbit::desktop::sharing
