// The image opened at launch. See images_at_launch.h.
#include "desktop/app/images_at_launch.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "desktop/app/stand_ins.h"
#include "desktop/export/export_files.h"
#include "desktop/imports/decode_image.h"
#include "desktop/library_service/saving.h"

namespace quorbit::desktop::app {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

// Decodes every pixel, so a damaged file is found here; answers the size.
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> decode_png_size(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  auto failed = [&] {
    std::string text = image.message;
    png_image_free(&image);
    return std::unexpected(fmt::format("The PNG could not be decoded: {}", text));
  };
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return failed();
  // A header can promise more pixels than memory holds: refuse before allocating.
  if (std::uint64_t(image.width) * image.height > imports::max_pixels) {
    png_image_free(&image);
    return std::unexpected(std::string("The PNG could not be decoded: the image has more than 100,000,000 pixels"));
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return failed();
  return std::pair{image.width, image.height};
}

// The window shell has no dialogs without a display: the message goes to standard error.
void show_message(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()), text.data());
}

library::CaptureContext imported_context() {
  library::CaptureContext context;
  context.capture_mode = "imported";
  context.captured_at = library_service::now();
  return context;
}

// read_image on the pool for blocking work, waited for; a job the pool drops unrun
// fails instead of leaving the task waiting.
std::expected<EditorCapture, std::string> read_on_blocking_pool(const std::string& path) {
  auto read = std::make_shared<std::promise<std::expected<EditorCapture, std::string>>>();
  auto reading = read->get_future();
  bool posted = core::blocking_pool().post([read, path] { read->set_value(read_image(path)); });
  read.reset();
  if (!posted) return std::unexpected(std::string("The image could not be read: Quorbit is shutting down."));
  try {
    return reading.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("The image could not be read: Quorbit is shutting down."));
  }
}

}  // namespace

std::expected<EditorCapture, std::string> read_image(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof())
    return std::unexpected(fmt::format("Could not open {}: {}", path.string(), std::strerror(errno)));
  if (!std::string_view(bytes).starts_with(png_signature))
    return std::unexpected(std::string("Choose a PNG image to preview."));
  auto size = decode_png_size(bytes);
  if (!size) return std::unexpected(size.error());
  return EditorCapture{core::new_uuid(), "data:image/png;base64," + core::base64_encode(bytes), size->first,
                       size->second, false};
}

std::expected<void, std::string> open_image(const window_shell::AppHandle& app, const std::string& path, bool pin) {
  namespace services = stand_in::services;
  auto run = [&]() -> std::expected<void, std::string> {
    auto lease = core::activity::begin_activity();
    if (!lease) return std::unexpected(lease.error());
    auto capture = read_on_blocking_pool(path);
    if (!capture) return std::unexpected(capture.error());

    auto context = imported_context();
    if (auto saved = library_service::save_capture(app, *capture, context, ""); !saved)
      library_service::report_save_error(app, saved.error());
    if (auto png = export_files::decode_png(capture->data_url))
      services::read_image_in_background(app, capture->id, *png, library::to_json(context), true);
    if (auto shown = services::show_prepared_card(app, *capture); !shown) return shown;
    // Pinning the card and its resize self-check belong to the preview cards, which this
    // build does not have: the card above has already been refused.
    (void)pin;
    return {};
  };
  auto done = run();
  if (!done) show_message("Could not open screenshot", done.error());
  return done;
}

void open_image_at_launch(const window_shell::AppHandle& app, std::string path, bool pin) {
  (void)core::task_pool().post([app, path = std::move(path), pin] { (void)open_image(app, path, pin); });
}

}  // namespace quorbit::desktop::app
