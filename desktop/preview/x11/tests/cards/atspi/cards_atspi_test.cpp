// The card column as assistive technology meets it: another process (a Python AT-SPI
// client) reads a card's name and its push buttons over the accessibility bus of a
// session bus of the test's own, and pressing "Dismiss" there removes the card.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "desktop/platform/linux/screen_reading/atspi/tests/session.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/preview/card.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/preview/x11/tests/fake_cards.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

namespace lc = desktop::preview::x11::cards;
using records::CardContent;
using records::CardSymbol;
using records::PreviewAction;
using namespace std::chrono_literals;

// A session bus of the program's own, named in the environment before GTK opens its
// display, so GTK's accessibility bridge registers the program on its accessibility bus
// (started on demand by the bus). Ended when the program ends.
platform::atspi::testing::Child& session_bus() {
  static platform::atspi::testing::Child bus(test_support::session_bus_command());
  return bus;
}
const bool bus_ready = [] {
  test_support::private_desktop();
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("NO_AT_BRIDGE");
  setenv("DBUS_SESSION_BUS_ADDRESS", session_bus().line().c_str(), 1);
  return true;
}();

CardContent screenshot_card() {
  auto image = std::make_shared<records::RgbaImage>();
  image->width = 48;
  image->height = 32;
  image->pixels.assign(std::size_t(48) * 32 * 4, 200);
  CardContent c;
  c.face = records::ImageFace{image};
  c.buttons = {{"Edit", PreviewAction::edit, CardSymbol::pencil},
               {"Copy", PreviewAction::copy, CardSymbol::doc_on_doc},
               {"Save to Pictures", PreviewAction::save, CardSymbol::folder},
               {"Pin", PreviewAction::pin, CardSymbol::pin},
               {"Dismiss", PreviewAction::dismiss, CardSymbol::xmark}};
  return c;
}

// The AT-SPI client's output for this program, asked until it finds the card (the bridge
// registers the program a moment after its first window).
std::string read_card(const std::string& press = "") {
  const std::string command =
      fmt::format("/usr/bin/python3 {}/card_reader.py {} {} 2>&1",
                  QUORBIT_SOURCE_DIR "/desktop/preview/x11/tests/cards/atspi", ::getpid(), press);
  std::string out;
  // Each ask starts a Python process: a quarter of a second apart, so they leave the
  // processor to the program that is registering.
  (void)test_support::wait_until(
      [&] {
        out = shell(command);
        return out.find("no card") == std::string::npos;
      },
      20s, 250ms);
  return out;
}

TEST(NativeCardsAtspi, ACardReadsAsScreenshotPreviewWithItsButtonsAndDismissRemovesIt) {
  ASSERT_TRUE(bus_ready);
  GtkHarness h;
  std::atomic<int> dismissed{0};
  std::thread worker;
  h.run(
      [&](const window_shell::AppHandle& app) {
        worker = std::thread([&, app] {
          FakeCards::offer(app)->set([&, app](FakeCards& actions) {
            actions.perform = [&, app](const std::string& id, PreviewAction action) {
              records::CardFeedback outcome;
              if (action == PreviewAction::dismiss) {
                ++dismissed;
                on_loop(app, [&] { return lc::dismiss(app, id); });
                outcome.closing = true;
              }
              return outcome;
            };
            actions.library_hint = [] { return false; };
          });
          EXPECT_TRUE(on_loop(app, [&] {
            return lc::show(app, "preview-a11y", screenshot_card()).has_value() &&
                   lc::place(app, {"preview-a11y"}, 18, 10).has_value();
          }));
          EXPECT_EQ(read_card(),
                    "push button|Edit\npush button|Copy\npush button|Save to Pictures\n"
                    "push button|Pin\npush button|Dismiss\n");
          EXPECT_NE(read_card("Dismiss").find("pressed"), std::string::npos);
          (void)test_support::wait_until([&] { return on_loop(app, [] { return lc::cards().empty(); }); });
          EXPECT_TRUE(on_loop(app, [] { return lc::cards().empty(); }));
          EXPECT_EQ(dismissed.load(), 1);
          on_loop(app, [] {
            lc::forget_column();
            return true;
          });
          app.force_exit(0);
        });
      },
      120s);
  worker.join();
}

}  // namespace
}  // namespace quorbit::desktop::testing
