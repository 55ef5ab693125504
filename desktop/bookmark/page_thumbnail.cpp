// The page thumbnail of a spoken bookmark. See page_thumbnail.h.
#include "desktop/bookmark/page_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "core/ids/ids.h"
#include "desktop/vips/vips.h"

namespace quorbit::desktop::bookmark {

namespace {

using Image = vips::Image;

// Cuts the visible part of a page out of a display picture, fits it into 960 × 640 and returns it
// as a PNG data URL. page_thumbnail runs straight through: it intersects the two rectangles in
// display coordinates, converts the result to pixels, then crops, resizes and encodes with
// libvips, each step feeding the next. The first failure ends it with a sentence or the library's
// own text; a missing URL is reported only after the image work. A title made up of white space
// gives way to the address.
bool has_visible_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

void to_json(core::json::Value& out, const PageCapture& page) {
  out = {{"id", page.id},         {"data_url", page.data_url}, {"width", page.width},
         {"height", page.height}, {"url", page.url},           {"title", page.title}};
}

dispatch::StepResult<PageCapture> page_thumbnail(std::string_view display_png,
                                                 std::optional<core::geometry::Rect> display_bounds,
                                                 const core::geometry::Rect& page_bounds,
                                                 std::optional<std::string> url, const std::string& title) {
  if (!display_bounds) return std::unexpected(std::string("Display bounds are unavailable."));
  const auto& display = *display_bounds;
  // The overlap of page and display. A page from x = -100 with width 500, on a display starting at
  // 0, keeps 0 to 400.
  double left = std::max(page_bounds.x, display.x);
  double top = std::max(page_bounds.y, display.y);
  double right = std::min(page_bounds.x + page_bounds.width, display.x + display.width);
  double bottom = std::min(page_bounds.y + page_bounds.height, display.y + display.height);
  // Written as a negated comparison so that NaN is refused too; rectangles that merely touch have
  // a width or height of 0 and are refused as well.
  if (!(right - left > 0) || !(bottom - top > 0))
    return std::unexpected(std::string("The page is no longer visible on this display."));

  if (!vips::ready()) return std::unexpected(vips::message());
  // libvips reads from the caller's buffer without copying it, so display_png has to stay alive
  // until the PNG is written. fail_on makes a damaged picture an error instead of a partly filled
  // image.
  Image image(vips_image_new_from_buffer(display_png.data(), display_png.size(), "", "access", VIPS_ACCESS_RANDOM,
                                         "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
  if (!image) return std::unexpected(vips::message());
  const double image_width = vips_image_get_width(image.get());
  const double image_height = vips_image_get_height(image.get());
  if (!(display.width > 0) || !(display.height > 0))
    return std::unexpected(std::string("The page thumbnail is unavailable."));

  // The scale comes from the picture itself: 2880 pixels for a display 1440 wide give 2.
  const double scale_x = image_width / display.width;
  const double scale_y = image_height / display.height;
  // Left and top round down, right and bottom round up, so pixels that are partly covered are
  // kept. At scale 2, an offset of 10.3 gives pixel 20 and one of 50.3 gives 101. Rounding up can
  // pass the last pixel, hence the cap at the image size; vips_extract_area fails for an area
  // outside the image.
  auto px_left = static_cast<long>(std::floor((left - display.x) * scale_x));
  auto px_top = static_cast<long>(std::floor((top - display.y) * scale_y));
  auto px_right = std::min(static_cast<long>(std::ceil((right - display.x) * scale_x)), static_cast<long>(image_width));
  auto px_bottom =
      std::min(static_cast<long>(std::ceil((bottom - display.y) * scale_y)), static_cast<long>(image_height));
  px_left = std::max(px_left, 0L);
  px_top = std::max(px_top, 0L);
  if (px_right <= px_left || px_bottom <= px_top)
    return std::unexpected(std::string("The page thumbnail is unavailable."));

  const long crop_width = px_right - px_left;
  const long crop_height = px_bottom - px_top;
  VipsImage* cropped_raw = nullptr;
  if (vips_extract_area(image.get(), &cropped_raw, int(px_left), int(px_top), int(crop_width), int(crop_height),
                        nullptr) != 0)
    return std::unexpected(vips::message());
  Image cropped(cropped_raw);

  // The largest size within 960 x 640 with the crop's proportions, up or down.
  const double fit = std::min(double(thumbnail_max_width) / crop_width, double(thumbnail_max_height) / crop_height);
  // A crop of 1600 × 1200 has a fit of 0.5333 and becomes 853 × 640. The lower bound of 1 keeps a
  // very thin crop from rounding to zero.
  auto width = static_cast<std::uint32_t>(std::max(1.0, std::round(crop_width * fit)));
  auto height = static_cast<std::uint32_t>(std::max(1.0, std::round(crop_height * fit)));
  VipsImage* scaled_raw = nullptr;
  // Each axis gets its own factor because the sizes were rounded: 853 / 1600 and 640 / 1200 differ
  // slightly.
  if (vips_resize(cropped.get(), &scaled_raw, double(width) / crop_width, "vscale", double(height) / crop_height,
                  "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
    return std::unexpected(vips::message());
  Image scaled(scaled_raw);

  void* png = nullptr;
  std::size_t png_size = 0;
  if (vips_pngsave_buffer(scaled.get(), &png, &png_size, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, nullptr) != 0)
    return std::unexpected(vips::message());
  std::string bytes(static_cast<const char*>(png), png_size);
  // The buffer was allocated by libvips and belongs to the caller; its bytes have been copied by
  // now.
  g_free(png);

  if (!url) return std::unexpected(std::string("The page URL is unavailable."));
  // Width and height are read back from the scaled image, so they describe the PNG that was really
  // written.
  PageCapture page{core::new_uuid(),
                   "data:image/png;base64," + core::base64_encode(bytes),
                   static_cast<std::uint32_t>(vips_image_get_width(scaled.get())),
                   static_cast<std::uint32_t>(vips_image_get_height(scaled.get())),
                   *url,
                   has_visible_character(title) ? title : *url};
  return page;
}

}  // namespace quorbit::desktop::bookmark
