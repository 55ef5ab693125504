// The page thumbnail of a spoken bookmark: its geometry (the visible part of the page
// fitted into 960 × 640) and its four refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/bookmark/page_thumbnail.h"
#include "desktop/platform/types.h"
#include "desktop/vips/vips.h"

namespace quorbit::desktop::bookmark {
namespace {

using core::geometry::Rect;

// A black PNG of the given size, as a display's picture.
std::string display_png(int width, int height) {
  EXPECT_TRUE(vips::ready());
  VipsImage* black = nullptr;
  vips_black(&black, width, height, "bands", 3, nullptr);
  vips::Image image(black);
  void* bytes = nullptr;
  std::size_t size = 0;
  vips_pngsave_buffer(image.get(), &bytes, &size, nullptr);
  std::string out(static_cast<char*>(bytes), size);
  g_free(bytes);
  return out;
}

TEST(PageThumbnail, FitsTheVisiblePageInto960By640) {
  auto display = display_png(3000, 2000);
  auto page = page_thumbnail(display, Rect{0, 0, 1500, 1000}, Rect{0, 0, 1500, 1000}, "https://example.com", "  ");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->width, 960u);
  EXPECT_EQ(page->height, 640u);
  EXPECT_EQ(page->title, "https://example.com") << "a blank title is replaced by the address";
  EXPECT_EQ(page->id.size(), 36u);

  // A small visible part is scaled up to fit: 200 x 100 points, 400 x 200 pixels.
  auto part = page_thumbnail(display, Rect{0, 0, 1500, 1000}, Rect{-100, 900, 300, 400}, "https://a", "A");
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(part->title, "A");
  EXPECT_EQ(part->width, 960u);
  EXPECT_EQ(part->height, 480u);
}

TEST(PageThumbnail, RefusesWithItsSentences) {
  auto display = display_png(300, 200);
  Rect screen{0, 0, 300, 200};
  struct Case {
    std::optional<Rect> bounds;
    Rect page;
    std::optional<std::string> url;
    std::string image;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {std::nullopt, screen, "u", display, "Display bounds are unavailable."},
      {screen, Rect{300, 0, 50, 50}, "u", display,
       "The page is no longer visible on this display."},  // touches the edge
      {screen, Rect{0, 200, 50, 50}, "u", display, "The page is no longer visible on this display."},
      {screen, Rect{0, 0, 50, 50}, std::nullopt, display, "The page URL is unavailable."},
  };
  for (const auto& c : cases) {
    auto out = page_thumbnail(c.image, c.bounds, c.page, c.url, "t");
    ASSERT_FALSE(out) << c.sentence;
    EXPECT_EQ(out.error(), c.sentence);
  }
  auto undecodable = page_thumbnail("not a png", screen, Rect{0, 0, 50, 50}, "u", "t");
  ASSERT_FALSE(undecodable);
  EXPECT_FALSE(undecodable.error().empty());
}

}  // namespace
}  // namespace quorbit::desktop::bookmark
