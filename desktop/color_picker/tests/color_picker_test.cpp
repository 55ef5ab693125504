// The colour picker with the headless shell and platform: a #1B1B1B display with one
// #000AFF pixel is picked through the page's handshake; stale generations, a pixel
// outside the image, a second pick and a page that never draws are refused or closed.
#include <gtest/gtest.h>

#include "desktop/capture/dispatch.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/color_picker/color_picker.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::color_picker {
namespace {

// The two sizes differ so that swapped axes show: x may run to 63 but y only to 39.
constexpr std::uint32_t kW = 64, kH = 40;

// Each test starts with a scripted capture, so a pick needs no real screen. The scripts are set
// before a test calls pick_color, which asks the platform for them.
struct Picker : capture::testing::CaptureApp {
  void SetUp() override {
    CaptureApp::SetUp();
    auto pixels = std::make_shared<records::RgbaImage>();
    pixels->width = kW;
    pixels->height = kH;
    for (std::uint32_t i = 0; i < kW * kH; ++i) pixels->pixels.insert(pixels->pixels.end(), {0x1B, 0x1B, 0x1B, 0xFF});
    // Four bytes a pixel, row by row: pixel (12, 7) starts at byte (7 * 64 + 12) * 4 = 1840. Its
    // alpha byte keeps the 0xFF of the fill.
    std::size_t at = (std::size_t{7} * kW + 12) * 4;
    pixels->pixels[at] = 0x00, pixels->pixels[at + 1] = 0x0A, pixels->pixels[at + 2] = 0xFF;
    platform::Capture shot;
    shot.rect = core::geometry::Rect{100, 50, 32, 20};  // two pixels a point
    shot.pixels = pixels;
    shot.width = kW;
    shot.height = kH;
    platform->script<platform::Result<platform::Capture>>("capture_color_picker", shot);
    platform->script<std::optional<records::Point>>("color_picker_pointer", std::nullopt);
    listen("color-picker-open");
    listen("color-picker-closed");
  }
  ColorPickerState& picker() { return h.state<ColorPickerState>(); }
  // Gives 0 both when the call fails and when it answers null, so 0 reads as "no pick is open";
  // the tests see the first pick as generation 1.
  std::uint64_t generation() {
    auto info = get_color_picker(h, "color-picker");
    return info && !info->is_null() ? (*info)["generation"].get<std::uint64_t>() : 0;
  }
};

TEST_F(Picker, APickedPixelBecomesAColorItemAndItsCard) {
  ASSERT_TRUE(capture::pick_color(h));
  settle();
  EXPECT_TRUE(h.window("color-picker"));
  EXPECT_EQ(events_named("color-picker-open"), 1u);
  auto info = get_color_picker(h, "color-picker");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->dump(), R"({"generation":1,"width":64,"height":40,"pointer":null})");
  // A window that is not the picker gets a null answer here, not an error.
  EXPECT_TRUE(get_color_picker(h, "editor")->is_null());

  auto bytes = get_color_picker_pixels(h, "color-picker", 1);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->data.size(), std::size_t{kW} * kH * 4);
  EXPECT_EQ(get_color_picker_pixels(h, "color-picker", 2).error(), "This color picker has closed.");

  // A refused second pick must leave the first one as it was: the calls below still go through
  // with generation 1.
  EXPECT_EQ(capture::pick_color(h).error(), "Finish picking a color or press Escape before starting another capture.");
  EXPECT_EQ(picker_ready(h, "color-picker", 2).error(), "This color picker has closed.");
  // The ready call with the wrong generation must not have put the panel on the screen.
  EXPECT_EQ(platform->count("present_color_picker"), 0u);
  ASSERT_TRUE(picker_ready(h, "color-picker", 1));
  ASSERT_TRUE(picker_ready(h, "color-picker", std::nullopt));  // repeated: not presented again
  EXPECT_EQ(platform->count("present_color_picker"), 1u);

  // Columns run from 0 to kW - 1, so x = kW is the first one outside.
  EXPECT_EQ(finish_color_picker(h, "color-picker", 1, kW, 0).error(), "The selected pixel is outside the screenshot.");
  EXPECT_EQ(generation(), 1u);  // still open
  ASSERT_TRUE(finish_color_picker(h, "color-picker", 1, 12, 7));
  settle();
  EXPECT_EQ(events_named("color-picker-closed"), 1u);
  EXPECT_EQ(generation(), 0u);
  EXPECT_FALSE(picker().open.load());

  // The entry is copied out while the lock is held, so the checks after the block read it without
  // the mutex.
  std::optional<preview::PreviewEntry> card;
  {
    std::lock_guard lock(previews().entries_mutex);
    for (const auto& e : previews().entries)
      if (e.content.as_color()) card = e;
  }
  ASSERT_TRUE(card);
  EXPECT_EQ(card->content.as_color()->hex, "#000AFF");
  // The lambda brings both failures to one error type: the store's error is passed on as it is,
  // the item lookup's by its message.
  auto item = library_service::with_slot(
      h, [id = card->content.id()](library_service::LibrarySlot& slot) -> std::expected<library::Item, std::string> {
        auto library = library_service::store(slot);
        if (!library) return std::unexpected(library.error());
        auto got = (*library)->get(id);
        if (!got) return std::unexpected(got.error().message);
        return *got;
      });
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(std::get<library::ColorPayload>(item->payload.value).hex, "#000AFF");
  EXPECT_EQ(item->title, "#000AFF · Color");
  ASSERT_TRUE(item->context.region);
  // The pixel's place in points is the capture's origin plus half its pixel position: 100 + 12 / 2
  // = 106 and 50 + 7 / 2 = 53.5.
  EXPECT_EQ(*item->context.region, (library::Rect{106, 53.5, 0.5, 0.5}));  // half a point a pixel
}

TEST_F(Picker, SamplesAreUpperCaseHexWithLeadingZeros) {
  // Two pixels in one row. The second has alpha 0 and must still give its colour, and its 10 must
  // be written "0A", not "A".
  PickerImage image{2, 1, {27, 27, 27, 255, 0, 10, 255, 0}, nullptr};
  EXPECT_EQ(sample(image, 0, 0)->hex, "#1B1B1B");
  EXPECT_EQ(sample(image, 1, 0)->hex, "#000AFF");
  // With a height of 1 only row 0 exists.
  EXPECT_EQ(sample(image, 1, 1).error(), "The selected pixel is outside the screenshot.");
}

TEST_F(Picker, CancelEndsOnlyTheCurrentGenerationAndOnlyFromAPickerWindow) {
  ASSERT_TRUE(capture::pick_color(h));
  EXPECT_EQ(cancel_color_picker(h, "editor", std::nullopt).error(), "This window is not a color picker.");
  // A cancel that comes late for another pick reports success, so only the generation check below
  // shows that the open pick was left alone.
  ASSERT_TRUE(cancel_color_picker(h, "color-picker", 7));  // another generation: nothing ends
  EXPECT_EQ(generation(), 1u);
  // Without a generation the cancel applies to whichever pick is open.
  ASSERT_TRUE(cancel_color_picker(h, "color-picker", std::nullopt));
  settle();
  EXPECT_EQ(generation(), 0u);
  EXPECT_EQ(events_named("color-picker-closed"), 1u);
  ASSERT_TRUE(capture::pick_color(h));  // the next pick has the next generation
  EXPECT_EQ(generation(), 2u);
}

TEST_F(Picker, APageThatNeverDrawsIsClosedAndTheNextPickBuildsANewPanel) {
  // Set before the pick, so that its wait for picker_ready, which this test never calls, runs out
  // quickly.
  picker().ready_limit = std::chrono::milliseconds(100);
  ASSERT_TRUE(capture::pick_color(h));
  EXPECT_EQ(platform->count("prepare_color_picker"), 1u);
  (void)test_support::wait_until([&] { return !picker().open.load(); });
  settle();
  EXPECT_FALSE(picker().open.load());
  EXPECT_FALSE(h.window("color-picker"));
  ASSERT_TRUE(capture::pick_color(h));
  // The closed panel cannot be used again, so the count going from 1 to 2 shows that a new window
  // was prepared.
  EXPECT_EQ(platform->count("prepare_color_picker"), 2u);
  EXPECT_TRUE(h.window("color-picker"));
}

}  // namespace
}  // namespace quorbit::desktop::color_picker
