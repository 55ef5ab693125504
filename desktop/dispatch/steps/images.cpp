// The image reading steps. See steps.h.
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "desktop/dispatch/steps/steps.h"

namespace quorbit::desktop::dispatch::steps {

namespace {

// Reads a file whole and turns it into a PNG data URL, answering a sentence instead when that
// fails. The three public steps differ in the words they put before the shared reason, and
// opened_edits also binds the picture to its capture id and annotation document. No state is kept
// between calls, so each call reads the file again.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// The file's bytes as a PNG data URL, or the reason it cannot be one.
StepResult<std::string> png_data_url(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  // The extra parentheses around the first iterator matter: without them this line would declare a
  // function.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::unexpected(std::string("it is a folder, not a file."));
  // Only the leading signature is compared, nothing is decoded: a truncated PNG still passes,
  // while a file named a.png holding text does not.
  if (!std::string_view(bytes).starts_with(png_signature))
    return std::unexpected(std::string("the file is not a PNG image."));
  return "data:image/png;base64," + core::base64_encode(bytes);
}

}  // namespace

void to_json(core::json::Value& out, const EditorEdits& edits) {
  out = {{"capture_id", edits.capture_id}, {"base_data_url", edits.base_data_url}, {"document", edits.document}};
}

StepResult<std::string> read_image_for_item(const fs::path& path) {
  auto url = png_data_url(path);
  if (!url) return std::unexpected(fmt::format("The original is unavailable: {}", url.error()));
  return url;
}

StepResult<std::string> read_unedited_image(const fs::path& path) {
  auto url = png_data_url(path);
  if (!url) return std::unexpected(fmt::format("The original image is unavailable: {}", url.error()));
  return url;
}

StepResult<EditorEdits> opened_edits(const fs::path& path, std::string capture_id, core::json::Value document) {
  auto url = png_data_url(path);
  if (!url) return std::unexpected(fmt::format("The picture beneath the edits is unavailable: {}", url.error()));
  // The struct is built only once the picture has been read, so base_data_url is filled in each
  // EditorEdits answered here.
  return EditorEdits{std::move(capture_id), std::move(*url), std::move(document)};
}

}  // namespace quorbit::desktop::dispatch::steps
