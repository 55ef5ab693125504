// Page bookmarks without a display: the choice of the page window, its sentences, the
// retry that never waits without accessibility, and the item stored in a real library.
#include <gtest/gtest.h>

#include "core/ids/ids.h"
#include "desktop/bookmark/bookmark.h"
#include "desktop/library_service/tests/fixture.h"
#include "library/validate.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::bookmark {
namespace {

using library_service::testing::ServiceTest;
// Checks which window is taken for the page and with which sentence, then the address retry and
// the saving of bookmarks. The PageWindow tests pass hand-built window lists to the pure
// functions, along with this process id. The Bookmarks tests run on the library service's fixture
// with a headless platform, whose recorded calls show how far a retry got. They read saved items
// back from the library by the id of their screenshot.
constexpr std::int32_t own_pid = 4242;

records::CaptureSource window(std::int32_t pid, std::string title, core::geometry::Rect bounds,
                              std::optional<std::string> url = {}) {
  records::CaptureSource s;
  s.app = "Browser";
  s.bundle_id = "org.example.Browser";
  s.window_title = std::move(title);
  s.bounds = bounds;
  s.pid = pid;
  s.url = std::move(url);
  s.web_page = s.url.has_value();
  // The id follows from the top edge at the time of the call: y = 100 gives 101. Windows at the
  // same height share an id, and moving the bounds later does not change it.
  s.window_id = static_cast<std::uint32_t>(bounds.y) + 1;
  return s;
}

TEST(PageWindow, OwnWindowsAndOverlaysAreSkipped) {
  auto own = window(own_pid, "Quorbit", {0, 0, 800, 600});
  auto dock = window(7, "", {0, 0, 800, 60});
  dock.app = "Dock";
  // With no bundle id, the overlay can be recognised only by its app name.
  dock.bundle_id.reset();
  auto page = window(9, "News", {0, 0, 800, 600}, "https://example.com/news");
  records::SourceContext context{{own, dock, page}, {}, true};
  ASSERT_EQ(front_source(context, own_pid)->window_title, "News");
  EXPECT_EQ(page_source(context, own_pid)->url, "https://example.com/news");
  // When only our own window is left, the choice is null and page_source turns that into its
  // sentence.
  EXPECT_EQ(front_source(records::SourceContext{{own}, {}, true}, own_pid), nullptr);
  EXPECT_EQ(page_source(records::SourceContext{{own}, {}, true}, own_pid).error(), no_page_window);
}

TEST(PageWindow, ATabStripGivesWayToThePageBehindIt) {
  // The page is 2 points wider than the strip, inside the tolerance of 5, and its 600 points are
  // well over four times 40. Neither has a title, so the strip's height and the page's address
  // decide.
  auto strip = window(9, "", {100, 100, 800, 40});
  auto page = window(9, "", {100, 100, 802, 600}, "https://example.com/");
  EXPECT_EQ(front_source(records::SourceContext{{strip, page}, {}, true}, own_pid)->url, "https://example.com/");
  // Three points lower is another window: the strip stays, and it has no address.
  page.bounds.y = 103;
  records::SourceContext lower{{strip, page}, {}, true};
  EXPECT_FALSE(front_source(lower, own_pid)->url);
  EXPECT_EQ(page_source(lower, own_pid).error(), no_full_url);
  // The windows are the same as before; only the trust flag changes the sentence.
  lower.accessibility_trusted = false;
  EXPECT_EQ(page_source(lower, own_pid).error(), enable_accessibility);
}

TEST(PageWindow, AnAddressWithAUserNameIsRefused) {
  // The window is chosen and has an address, so the refusal comes from the library's check of that
  // address.
  records::SourceContext context{{window(9, "Mail", {0, 0, 800, 600}, "https://me@example.com/")}, {}, true};
  EXPECT_EQ(page_source(context, own_pid).error(),
            "A valid HTTP or HTTPS page URL without embedded credentials is required");
}

struct Bookmarks : ServiceTest {
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  std::string png = library::testing::make_png(40, 30);
  // retry_missing_url looks the Shell up in app, so it is registered there before each test.
  void SetUp() override {
    ServiceTest::SetUp();
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  }
  // Each call makes a new id, and the stated 40 × 30 matches the generated PNG.
  records::BookmarkContent bookmark(std::string url, std::string title = "Page") {
    return {{core::new_uuid(), "data:image/png;base64," + core::base64_encode(png), 40, 30, false},
            std::move(url),
            std::move(title),
            std::nullopt};
  }
};

TEST_F(Bookmarks, WithoutAccessibilityTheSentenceComesAtOnce) {
  records::SourceContext untrusted{{window(9, "", {0, 0, 800, 600})}, {}, false};
  auto start = std::chrono::steady_clock::now();
  auto reading = retry_missing_url(app, untrusted, {1, {0, 0, 800, 600}, 800, 600});
  // An attempt begins by asking for a 100 ms sleep, twice this bound; the empty call list below
  // shows that no screen reading was made either.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  ASSERT_TRUE(reading);
  EXPECT_FALSE(*reading);
  EXPECT_TRUE(platform->calls().empty());
  EXPECT_EQ(page_source(untrusted, own_pid).error(), enable_accessibility);
}

TEST_F(Bookmarks, TheWindowChangingDuringARetryKeepsTheEarlierReading) {
  records::SourceContext trusted{{window(9, "", {0, 0, 800, 600})}, {}, true};
  // Both windows start at y = 0 and so share window id 1; the different process id is what makes
  // this one count as changed.
  platform->script<records::SourceContext>("capture_source_snapshot",
                                           records::SourceContext{{window(10, "Other", {0, 0, 800, 600})}, {}, true});
  std::vector<std::string> notes;
  auto reading = retry_missing_url(app, trusted, {1, {0, 0, 800, 600}, 800, 600}, &notes);
  ASSERT_TRUE(reading);
  EXPECT_FALSE(*reading);
  // The change is noticed by the first check, before a picture is taken, so there is no earlier
  // reading to return.
  EXPECT_EQ(platform->count("capture_voice_display"), 0u);
  EXPECT_EQ(notes, std::vector<std::string>{"Bookmark URL retry stopped because the foreground window changed."});
}

TEST_F(Bookmarks, SavedWithItsAddressTitleAndPicture) {
  std::string title;
  for (int i = 0; i < 300; ++i) title += "a\u00E9";  // 600 characters, half of them two bytes
  auto page = bookmark("https://example.com/article", title);
  ASSERT_TRUE(save(app, page));
  auto slot = state->lock_slot();
  auto item = slot->library->get(page.screenshot.id);
  ASSERT_TRUE(item);
  EXPECT_EQ(library::char_count(item->title), 500u);
  // Each round adds 2 characters in 3 bytes, so 500 characters are 250 rounds, or 750 bytes, and
  // the cut falls between whole characters.
  EXPECT_EQ(item->title, title.substr(0, 750));
  const auto& payload = std::get<library::BookmarkPayload>(item->payload.value);
  EXPECT_EQ(payload.url, "https://example.com/article");
  // The hash is that of the original bytes, which shows that the picture is stored as it was and
  // not encoded again.
  EXPECT_EQ(payload.asset.hash, core::sha256_hex(png));
  EXPECT_EQ(item->context.capture_mode, "unknown");  // no voice take: no context of its own
}

TEST_F(Bookmarks, AVoiceTakeGivesItsContextAndNote) {
  auto page = bookmark("https://example.com/");
  // A quarter of a second is exact in a double, so the expected time can name 250 ms without a
  // rounding doubt.
  VoiceBookmarkContext voice{1714550400.25, {window(9, "News", {0, 0, 800, 600}, "https://example.com/")}, "later"};
  ASSERT_TRUE(save(app, page, voice));
  auto slot = state->lock_slot();
  auto item = slot->library->get(page.screenshot.id);
  ASSERT_TRUE(item);
  // This mode is set only when a voice context is given; compare the "unknown" of a plain
  // bookmark.
  EXPECT_EQ(item->context.capture_mode, "bookmark");
  EXPECT_EQ(item->context.captured_at, "2024-05-01T08:00:00.250Z");
  ASSERT_EQ(item->context.sources.size(), 1u);
  EXPECT_EQ(item->context.sources[0].url, "https://example.com/");
  EXPECT_EQ(item->note, "later");
}

TEST_F(Bookmarks, NothingIsStoredForARefusedAddressOrPicture) {
  // The two refusals stop at different steps: this one at the address in new_item, the second at
  // the picture, after its item has been built.
  auto refused = bookmark("https://user@example.com/");
  EXPECT_EQ(save(app, refused).error(), "A valid HTTP or HTTPS page URL without embedded credentials is required");
  auto not_png = bookmark("https://example.com/");
  not_png.screenshot.data_url = "data:image/jpeg;base64,AAAA";
  EXPECT_EQ(save(app, not_png).error(), "The exported image must be a PNG.");
  auto slot = state->lock_slot();
  // Captures waiting to be stored would be listed here, so an empty list means that neither
  // refusal will be retried later.
  EXPECT_TRUE(slot->pending.empty());
  EXPECT_FALSE(slot->library && slot->library->get(refused.screenshot.id));
  EXPECT_FALSE(slot->library && slot->library->get(not_png.screenshot.id));
}

}  // namespace
}  // namespace quorbit::desktop::bookmark
