// Card images made on the blocking pool and images read at launch. See content.h.
#include "desktop/preview/content.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::preview {

namespace {

// The eight bytes that begin a PNG file. The hex escape ends before the P because P is no hex
// digit, and no byte is zero, so the view made from the literal covers all eight.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

}  // namespace

// The job owns both handles, so the caller may drop its own at once. Pixels win when present and
// the PNG is then not touched; without pixels the PNG must not be null, as it is dereferenced
// unchecked. A decoding failure arrives as the future's value, not as an exception.
std::shared_future<records::CardImageResult> prepare_card_image(bool native, records::Png png, records::Pixels pixels) {
  auto job = core::blocking_pool().submit(
      [native, png = std::move(png), pixels = std::move(pixels)]() -> records::CardImageResult {
        if (pixels) return records::card_image(*pixels, native);
        auto image = records::decode_rgba(*png);
        if (!image) return std::unexpected(image.error());
        return records::card_image(*image, native);
      });
  return job.share();
}

// Reads the native card capability on the calling thread, so the job does not need the app handle.
std::shared_future<records::CardImageResult> prepare_card_image(const window_shell::AppHandle& app, records::Png png,
                                                                records::Pixels pixels) {
  return prepare_card_image(app.state<platform::Shell>().capabilities.native_cards, std::move(png), std::move(pixels));
}

std::expected<records::EditorCapture, std::string> read_image(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  // A failed open sets the fail bit without the end-of-file bit and ends here. An empty file opens
  // normally, passes this test and is turned down by the signature check below.
  if (!in && !in.eof())
    return std::unexpected(fmt::format("Could not open {}: {}", path.string(), std::strerror(errno)));
  if (!std::string_view(bytes).starts_with(png_signature))
    return std::unexpected(std::string("Choose a PNG image to preview."));
  // The decoded image serves as a check and supplies the width and height; its pixels are not
  // kept.
  auto image = records::decode_rgba(bytes);
  if (!image) return std::unexpected(image.error());
  return records::EditorCapture{core::new_uuid(), records::png_data_url(bytes), image->width, image->height, false};
}

}  // namespace quorbit::desktop::preview
