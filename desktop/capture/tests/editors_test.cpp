// Editor windows as the program runs them on the headless shell: opening from a card and
// from the library, the page's previews and their limits, the held close, the return to
// the card, and the commands' refusal of windows that are not editors.
#include <gtest/gtest.h>

#include <png.h>

#include "core/ids/ids.h"
#include "desktop/capture/context.h"
#include "desktop/capture/editors.h"
#include "desktop/capture/tests/fixture.h"
#include "library/tests/png_fixture.h"

namespace quorbit::desktop::capture {
namespace {

using testing::CaptureApp;

std::string data_url(const std::string& png) { return "data:image/png;base64," + core::base64_encode(png); }

records::EditorCapture new_capture(std::uint32_t w = 30, std::uint32_t h = 20) {
  return {core::new_uuid(), data_url(library::testing::make_png(w, h)), w, h, false};
}

// A PNG header that declares a size and holds nothing else.
std::string header_only(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\0\0\0\x0dIHDR", 8);
  for (auto v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(char((v >> shift) & 0xff));
  png += std::string("\x08\x00\x00\x00\x00", 5);
  png += std::string(4, '\0');  // CRC, unchecked by the size rule
  return png;
}

// A black grey-scale PNG written quickly (no filtering, light compression): large sizes
// stay cheap to make.
std::string blank_png(std::uint32_t width, std::uint32_t height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(width);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

using EditorWindows = CaptureApp;

TEST_F(EditorWindows, ACardsEditOpensTheEditorWhosePageFindsTheCapture) {
  auto c = new_capture();
  ASSERT_TRUE(preview::show_prepared_card(h, records::PreviewContent{c}, std::nullopt, std::nullopt));
  ASSERT_TRUE(edit_preview_capture(h, c));
  ASSERT_TRUE(h.window("editor"));
  EXPECT_TRUE(h.window("editor")->spec.url.starts_with("index.html?surface=editor"));
  auto shown = get_editor_capture(registry(), "editor");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["id"], c.id);
  EXPECT_TRUE(registry().entry("editor")->from_preview);

  // The same capture again: the same window; another capture: a window of its own.
  ASSERT_TRUE(edit_preview_capture(h, c));
  auto other = new_capture();
  ASSERT_TRUE(edit_preview_capture(h, other));
  EXPECT_EQ(registry().labels().size(), 2u);
}

TEST_F(EditorWindows, PreviewsAreCheckedFromTheirHeaderBeforeAnyPixelIsDecoded) {
  ASSERT_TRUE(set_editor_capture_with_edits(h, new_capture(), std::nullopt));
  struct Case {
    std::string url;
    std::optional<std::string> refusal;
  };
  const std::string prefix = "data:image/png;base64,";
  const std::vector<Case> cases = {
      // Exactly the limit passes the size rule (and fails as Base64); one byte more does not.
      {prefix + std::string(max_preview_data_url - prefix.size(), 'A'), "The exported image could not be decoded."},
      {prefix + std::string(max_preview_data_url - prefix.size() + 1, 'A'), "The screenshot preview is too large."},
      {"data:image/jpeg;base64,AAAA", "The exported image must be a PNG."},
      {data_url("not a png at all, but long enough"), "The screenshot preview has no dimensions."},
      {data_url(header_only(0, 10)), "The screenshot preview dimensions are invalid."},
      {data_url(header_only(20000, 10001)), "The screenshot preview dimensions are invalid."},
      {data_url(header_only(20, 10)), "The exported image is not a valid PNG."},
      {data_url(blank_png(20000, 10000)), std::nullopt},  // 200,000,000 pixels, never decoded at once
  };
  std::uint64_t revision = 0;
  for (const auto& c : cases) {
    auto done = update_editor_preview(h, "editor", c.url, ++revision, std::nullopt, std::nullopt);
    if (c.refusal)
      EXPECT_EQ(done.error(), *c.refusal) << c.url.substr(0, 60);
    else
      EXPECT_TRUE(done) << done.error();
  }
  EXPECT_EQ(registry().entry("editor")->preview->width, 20000u);
}

TEST_F(EditorWindows, AStalePreviewLeavesTheCardWithTheNewerPicture) {
  auto c = new_capture();
  ASSERT_TRUE(preview::show_prepared_card(h, records::PreviewContent{c}, std::nullopt, std::nullopt));
  ASSERT_TRUE(edit_preview_capture(h, c));
  auto five = data_url(library::testing::make_png(30, 20, 5));
  auto three = data_url(library::testing::make_png(30, 20, 3));
  ASSERT_TRUE(update_editor_preview(h, "editor", five, 5, PreviewBase::edited, std::nullopt));
  ASSERT_TRUE(update_editor_preview(h, "editor", three, 3, PreviewBase::edited, std::nullopt));
  EXPECT_EQ(card_of(c.id)->content.as_image()->data_url, five);
  EXPECT_EQ(registry().entry("editor")->revision, 5u);
}

TEST_F(EditorWindows, WithADebtTheFirstCloseIsHeldAndACardsEditorParksWhileItsCardReturns) {
  listen("editor-close-requested");
  listen("editor-hidden");
  auto c = new_capture();
  ASSERT_TRUE(preview::show_prepared_card(h, records::PreviewContent{c}, std::nullopt, std::nullopt));
  ASSERT_TRUE(edit_preview_capture(h, c));
  ASSERT_TRUE(set_editor_preview_owed(registry(), "editor", true));

  ASSERT_TRUE(close_editor(h, "editor"));
  settle();
  EXPECT_EQ(events_named("editor-close-requested"), 1u);
  EXPECT_EQ(events_named("editor-hidden"), 0u);
  EXPECT_TRUE(h.window("editor")->visible);

  // The page sends its last preview and clears its debt; the close passes and the editor
  // parks.
  auto last = data_url(library::testing::make_png(30, 20, 9));
  ASSERT_TRUE(update_editor_preview(h, "editor", last, 1, std::nullopt, std::nullopt));
  ASSERT_TRUE(set_editor_preview_owed(registry(), "editor", false));
  ASSERT_TRUE(close_editor(h, "editor"));
  settle();
  EXPECT_EQ(events_named("editor-hidden"), 1u);
  ASSERT_TRUE(h.window("editor"));
  EXPECT_FALSE(h.window("editor")->visible);
  EXPECT_TRUE(registry().entry("editor")->parked);
  auto card = card_of(c.id);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->content.as_image()->data_url, last);
  EXPECT_TRUE(h.window(card->label));

  // The card's Edit takes the parked window back.
  ASSERT_TRUE(edit_preview_capture(h, c));
  EXPECT_FALSE(registry().entry("editor")->parked);
  EXPECT_EQ(registry().labels().size(), 1u);

  // Its card dismissed while it is parked again: the window is torn down.
  ASSERT_TRUE(close_editor(h, "editor"));
  settle();
  ASSERT_TRUE(registry().entry("editor")->parked);
  platform->clear_calls();
  ASSERT_TRUE(preview::dismiss_capture(h, c.id));
  EXPECT_FALSE(registry().entry("editor"));
  EXPECT_EQ(platform->count("destroy_parked_editor"), 1u);
}

TEST_F(EditorWindows, AnEditorOfALibraryItemIsDestroyedOnCloseAndItsMetadataGoes) {
  auto c = new_capture();
  ASSERT_TRUE(set_editor_capture_with_edits(h, c, std::nullopt));
  EXPECT_TRUE(metadata_for_capture(h, c.id));
  ASSERT_TRUE(close_editor(h, "editor"));
  settle();
  EXPECT_FALSE(h.window("editor"));
  EXPECT_FALSE(registry().entry("editor"));
  EXPECT_FALSE(metadata_for_capture(h, c.id));
}

TEST_F(EditorWindows, EditorCommandsFromAnotherWindowAreRefused) {
  const std::string sentence = "This window is not an editor.";
  EXPECT_EQ(update_editor_preview(h, "settings", "data:", 1, std::nullopt, std::nullopt).error(), sentence);
  EXPECT_EQ(save_editor_now(h, "settings").error(), sentence);
  EXPECT_EQ(set_editor_preview_owed(registry(), "settings", true).error(), sentence);
  EXPECT_EQ(close_editor(h, "settings").error(), sentence);
  EXPECT_EQ(close_editor(h, "editorial").error(), sentence);
  EXPECT_TRUE(editor_opened_edits(h, "settings")->is_null());
}

}  // namespace
}  // namespace quorbit::desktop::capture
