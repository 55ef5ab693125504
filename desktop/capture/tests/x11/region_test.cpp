// A region screenshot in the running shell on a private X server, as a user takes it:
// the capture command opens the selection overlay, xdotool drags over a test window,
// and the picture becomes a "region" item whose PNG is the X server's pixels, with the
// test window among its sources, and a card whose Edit opens the editor on it.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <fstream>
#include <thread>

#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/linux_platform.h"
#include "desktop/capture/dispatch.h"
#include "desktop/capture/state.h"
#include "desktop/library_service/state.h"
#include "desktop/preview/actions.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/pixels.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;

// The X server's pixels of a root rectangle as opaque RGBA.
std::vector<std::uint8_t> server_pixels(int x, int y, unsigned w, unsigned h) {
  // Opens a connection of its own for each read, so that the worker thread doesn't share GTK's.
  Display* d = XOpenDisplay(test_support::shared_x_server().display().c_str());
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
  std::vector<std::uint8_t> out;
  for (unsigned row = 0; row < h; ++row)
    for (unsigned col = 0; col < w; ++col) {
      // Red, green and blue sit in bits 16-23, 8-15 and 0-7, so the test window's 0x2a7fd4 becomes
      // 42, 127, 212; alpha is always written as 255.
      unsigned long p = XGetPixel(image, int(col), int(row));
      out.insert(out.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
    }
  XDestroyImage(image);
  XCloseDisplay(d);
  return out;
}

// Three threads take part: this one runs the GTK loop, the worker blocks in capture_region, and a
// helper thread plays the user's hand. Results leave the worker through the locals captured by
// reference and are checked once it is joined.
TEST(RegionCapture, ADraggedRegionBecomesAnItemACardAndAnEditor) {
  GtkHarness h;
  // The process id keeps parallel runs apart; the remove_all clears what an earlier process with
  // the same id may have left.
  fs::path dir = fs::temp_directory_path() / ("quorbit-capture-x11-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  std::ofstream(dir / "settings.json") << R"({"AutoCopyCaptures":false})";
  // The window covers x 300 to 699 and y 200 to 499, so the whole selection, 350,250 to 550,370,
  // lies inside it.
  test_support::FakeXClient client(
      test_support::shared_x_server(),
      {"--root", "--window", "name=test,x=300,y=200,w=400,h=300,color=2a7fd4,title=Test window"});

  auto linux = std::make_shared<platform::LinuxPlatform>();
  auto handle = h.app->handle();
  // The shell shares this very platform object, so the session made ready below through `linux` is
  // the one in the app's state.
  handle.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
  app::manage_feature_states(handle);
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  handle.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
  handle.manage(std::make_shared<library_service::LibraryState>(dir / "data"));
  h.app->on_window_event([](const window_shell::AppHandle& a, WindowEvent& e) { app::on_window_event(a, e); });

  // These three start as errors, so a step that is skipped fails its check.
  std::expected<core::json::Value, std::string> captured = std::unexpected(std::string("not run"));
  std::expected<core::json::Value, std::string> second = std::unexpected(std::string("not run"));
  std::expected<core::json::Value, std::string> escaped = std::unexpected(std::string("not run"));
  std::size_t items_after_escape = 0;
  std::vector<std::uint8_t> expected;
  std::optional<library::Item> item;
  std::string stored;
  std::optional<preview::PreviewEntry> card;
  // This one starts as a success; that the edit ran at all follows from the check on `card` before
  // it.
  std::expected<std::optional<std::string>, std::string> edited = std::nullopt;
  std::thread worker;
  h.run(
      [&](const window_shell::AppHandle& a) {
        RunEvent ready{RunEvent::Kind::ready};
        linux->session->handle_run_event(a, ready);
        // capture_region blocks until the pick ends, and the overlay needs the loop to keep
        // turning, so the capture can't run in this callback.
        worker = std::thread([&, a] {
          // The screen as it is before the overlay covers it with its frozen, dimmed frame.
          expected = server_pixels(350, 250, 200, 120);
          // Started before the capture because that call blocks. The pointer grab is the sign that
          // the overlay takes input; an earlier press would go to the window below.
          std::thread drag([&, a] {
            test_support::wait_until(
                [] { return test_support::pointer_grabbed(test_support::shared_x_server().display()); });
            second = capture::capture_region(a);  // refused at once; the first goes on
            // From 350,250 to 550,370 is 200 by 120 pixels, the size of `expected`; the stop
            // halfway gives the overlay motion with the button held.
            shell("xdotool mousemove 350 250 mousedown 1 mousemove 450 300 mousemove 550 370 mouseup 1");
          });
          captured = capture::capture_region(a);
          // After the join, `second` is written and no more input comes from this thread.
          drag.join();
          auto found = library_service::with_slot(
              a, [&](library_service::LibrarySlot& slot) -> std::expected<void, std::string> {
                auto library = library_service::store(slot);
                if (!library) return std::unexpected(library.error());
                // Exactly one item also shows that the refused second capture stored nothing.
                auto page = (*library)->query(library::Query{});
                if (!page || page->items.size() != 1) return std::unexpected(std::string("no single item"));
                item = *(*library)->get(page->items[0].id);
                std::ifstream in(*(*library)->asset_path(item->id), std::ios::binary);
                stored.assign(std::istreambuf_iterator<char>(in), {});
                return {};
              });
          EXPECT_TRUE(found) << found.error();
          if (item) {
            auto& previews = a.state<preview::PreviewState>();
            // The entry is copied under the lock, which ends with this block, so the edit below
            // runs without holding it.
            std::lock_guard lock(previews.entries_mutex);
            for (const auto& e : previews.entries)
              if (e.content.id() == item->id) card = e;
          }
          if (card) edited = preview::perform(a, card->label, item->id, records::PreviewAction::edit);

          // Escape in the overlay: nothing at all.
          std::thread escape([] {
            test_support::wait_until(
                [] { return test_support::pointer_grabbed(test_support::shared_x_server().display()); });
            shell("xdotool key Escape");
          });
          escaped = capture::capture_region(a);
          escape.join();
          (void)library_service::with_slot(a,
                                           [&](library_service::LibrarySlot& slot) -> std::expected<void, std::string> {
                                             auto library = library_service::store(slot);
                                             if (!library) return std::unexpected(library.error());
                                             // Still 1 if the cancelled pick stored nothing: the
                                             // item is the one from the drag.
                                             items_after_escape = (*library)->query(library::Query{})->items.size();
                                             return {};
                                           });
          // Ends h.run, so it comes after the last result is written.
          a.force_exit(0);
        });
      },
      std::chrono::seconds(60));
  // The checks below read what the worker wrote, so they have to wait for it.
  worker.join();

  ASSERT_TRUE(captured) << captured.error();
  EXPECT_TRUE(captured->is_null());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->context.capture_mode, "region");
  ASSERT_FALSE(item->context.sources.empty());
  EXPECT_EQ(item->context.sources[0].window_title, "Test window");
  auto decoded = records::decode_rgba(stored);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 200u);
  EXPECT_EQ(decoded->height, 120u);
  // Compared as a bool so that a mismatch doesn't print two buffers of 200 * 120 * 4 = 96000
  // bytes.
  EXPECT_TRUE(decoded->pixels == expected);
  ASSERT_TRUE(card);
  EXPECT_TRUE(edited) << edited.error();
  auto shown = capture::get_editor_capture(handle.state<capture::CaptureState>(), "editor");
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["id"], item->id);
  EXPECT_EQ(second.error(), "A capture is already in progress.");
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_TRUE(escaped->is_null());
  EXPECT_EQ(items_after_escape, 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::desktop::testing
