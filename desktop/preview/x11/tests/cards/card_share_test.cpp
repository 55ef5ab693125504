// "Copy share link" on native cards as a user meets it, on the shared X server with its
// window manager and the loopback HTTPS fake of the link-sharing service: the first share
// asks in a dialog beside the card; Escape uploads nothing; "Create Link" uploads the
// card's text and the link is on the clipboard (read with xclip); the consent is kept, so
// the next card shares without asking, and a refusal of the service shows its sentence
// on that card. With scripted hooks: an unticked box is not kept, and a card closed
// while its question is open takes the question with it.
#include <gtest/gtest.h>

// cpp-httplib first: Xlib's macros (Success, …) break its names.
#include "tests/fakes/share_service/fake_share_service.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/app/linux_platform.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/preview/x11/tests/fake_cards.h"
#include "desktop/sharing/limits.h"
#include "desktop/sharing/receipts.h"
#include "library/tests/png_fixture.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
namespace lc = desktop::preview::x11::cards;
using namespace std::chrono_literals;

// Runs a shell command against the shared X server and returns what it printed. DISPLAY is set for
// that command alone, so the test's own environment is unchanged.
std::string x(const std::string& command) {
  return shell("DISPLAY=" + test_support::shared_x_server().display() + " " + command);
}

// The column is read on the main loop, and a copy of the facts comes back, so the worker thread
// can look at them without touching live cards. Capturing label by reference works because on_loop
// returns the closure's result and so has finished with it.
std::optional<lc::CardFacts> card_of(const window_shell::AppHandle& app, const std::string& label) {
  return on_loop(app, [&]() -> std::optional<lc::CardFacts> {
    for (auto& c : lc::cards())
      if (c.id == label) return c;
    return std::nullopt;
  });
}

// Whether the card is placed and stands still: its slide in is over.
bool slid_in(const window_shell::AppHandle& app, const std::string& label) {
  // Two looks 50 ms apart must find the same frame. The first look cannot succeed, as there is
  // nothing to compare with, and a card that vanishes clears the earlier frame so the comparison
  // starts over. After 10 s the answer is false.
  std::optional<core::geometry::Rect> last;
  return test_support::wait_until(
      [&] {
        auto card = card_of(app, label);
        const bool still = card && card->placed && last && card->frame == *last;
        last = card ? std::optional(card->frame) : std::nullopt;
        return still;
      },
      10s, 50ms);
}

// The card's facts; empty ones once it is gone.
lc::CardFacts facts(const window_shell::AppHandle& app, const std::string& label) {
  // The default lets a polling condition read one field without first testing for the card. Where
  // the difference between a gone card and an idle one matters, card_of is the one to ask.
  return card_of(app, label).value_or(lc::CardFacts{});
}

// Finds the window label that the preview code gave to the content with this id, or an empty
// string. The worker thread reads the entries, so it holds their mutex for the whole search.
std::string label_of(const window_shell::AppHandle& app, const std::string& id) {
  auto& previews = app.state<preview::PreviewState>();
  std::lock_guard lock(previews.entries_mutex);
  for (const auto& e : previews.entries)
    if (e.content.id() == id) return e.label;
  return {};
}

// Hovers the card until its buttons show, then clicks the button with this label.
void click_button(const window_shell::AppHandle& app, const std::string& label, const std::string& button) {
  auto card = card_of(app, label);
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(card);
  const auto n = double(card->buttons.size());
  // Recomputes where the card draws its buttons: 32 px each with equal gaps across 240 px. Two
  // buttons leave gaps of 176 / 3 = 58.7, so their centres are about 74.7 and 165.3 px from the
  // card's left edge. From eight buttons on the gap would be negative and is held at 0.
  const double gap = std::max((240 - 32 * n) / (n + 1), 0.0);
  auto at = std::find(card->buttons.begin(), card->buttons.end(), button);
  ASSERT_NE(at, card->buttons.end());
  const auto i = double(at - card->buttons.begin());
  // Adding 16 aims at the middle of a 32 px button. The sum is relative to the card's frame, so
  // the card must have stopped moving before this is called.
  const int bx = int(card->frame.x + 32 * i + gap * (i + 1) + 16), by = int(card->frame.y + 137);
  (void)x(fmt::format("xdotool mousemove {} {}", int(card->frame.x + 120), int(card->frame.y + 60)));
  // The buttons appear only once the card notices the pointer, so the click waits for that state
  // and not for a fixed time.
  ASSERT_TRUE(test_support::wait_until([&] { return facts(app, label).controls; }));
  (void)x(fmt::format("xdotool mousemove {} {} sleep 0.2 click 1", bx, by));
}

// xdotool prints the ids of matching windows and nothing when there is none. The name is a regular
// expression, which is why the question mark is escaped.
bool dialog_mapped() { return !x("xdotool search --onlyvisible --name 'Create a share link\\?'").empty(); }

// A file that cannot be opened reads as an empty string, not as an error.
std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The main thread runs the GTK loop while a worker plays the user, since a wait on the main thread
// would stop the cards it is waiting for. The worker records what it sees in one structure, and
// most of the checks follow after the loop has ended.
TEST(CardShare, TheFirstShareAsksAndACancelUploadsNothingThenTheLinkIsCopied) {
  GtkHarness h;
  // The process id keeps test programs running at the same time out of each other's directories;
  // leftovers under the same id are removed first.
  const fs::path dir = fs::temp_directory_path() / ("quorbit-card-share-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  // Automatic copying is off because the clipboard is checked after an image card has been shown,
  // and it must still hold the share link then.
  std::ofstream(dir / "settings.json") << R"({"AutoCopyCaptures":false,"ScreenshotSaveDirectory":")"
                                       << (dir / "Saved").string() << R"("})";
  auto pki = tests::fakes::make_test_pki(dir / "pki");
  tests::fakes::FakeShareService service(pki.cert(), pki.key());

  auto linux = std::make_shared<platform::LinuxPlatform>();
  auto handle = h.app->handle();
  handle.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
  app::manage_feature_states(handle);
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  handle.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
  handle.manage(std::make_shared<library_service::LibraryState>(dir / "data"));
  // The endpoint names share.test, while the test's own certificate authority and the fake's
  // connect_to value make requests for that host reach the loopback service.
  sharing::ServiceEndpoint endpoint{"https://share.test", "share.test", pki.ca().string(), service.connect_to()};
  handle.manage(std::make_shared<sharing::SharingState>(dir / "data" / "Sharing", endpoint));
  h.app->on_window_event([](const window_shell::AppHandle& a, WindowEvent& e) { app::on_window_event(a, e); });

  const std::string text_id = core::new_uuid(), image_id = core::new_uuid();
  // The id is 31 letters and an underscore, 32 characters in all. The scripted reply repeats it,
  // so the link in the answer and the one expected on the clipboard are the same.
  const std::string link = "https://share.test/s/" + std::string(31, 'k') + "_";
  // One reply is scripted before the first click. A cancelled question must not use it up, so it
  // is still there for the confirmed share. Its byte_length of 18 is the length of "Shared from a
  // card".
  service.script({201,
                  {},
                  fmt::format(R"({{"id":"{}","url":"{}","created_at":{},"expires_at":{},"mime_type":"text/plain",)"
                              R"("byte_length":18}})",
                              std::string(31, 'k') + "_", link, std::time(nullptr), std::time(nullptr) + 86'400)});

  // The worker fills this in and the main thread reads it after the join, so it needs no lock.
  struct Seen {
    bool asked = false, busy_while_asking = false, dialog_gone = false, released = false;
    std::size_t posts_after_cancel = 0;
    bool store_after_cancel = false, consent_after_cancel = false;
    bool asked_again = false;
    std::optional<std::string> pill;
    std::string clipboard, settings_text;
    std::size_t posts = 0;
    std::string request_body;
    bool image_asked = false;
    std::optional<std::string> image_status;
    std::size_t image_posts = 0;
    std::string clipboard_after_refusal;
  } seen;

  std::thread worker;
  h.run(
      [&](const window_shell::AppHandle& a) {
        // The session handles the ready event before the worker starts, so the first card is shown
        // after it.
        RunEvent ready{RunEvent::Kind::ready};
        linux->session->handle_run_event(a, ready);
        worker = std::thread([&, a] {
          auto shown = preview::show_text(a, text_id, "Shared from a card");
          EXPECT_TRUE(shown) << shown.error();
          const std::string label = label_of(a, text_id);
          EXPECT_TRUE(slid_in(a, label));

          // First use: the question, and the card waits for it.
          click_button(a, label, "Copy share link");
          // Both conditions are needed: the card can be asking before its window is on screen, and
          // a key sent then would not reach the dialog.
          seen.asked = test_support::wait_until([&] { return facts(a, label).asking && dialog_mapped(); });
          // Read before Escape is sent, since the cancel releases the card again.
          seen.busy_while_asking = facts(a, label).busy;
          (void)x("xdotool key Escape");
          seen.dialog_gone = test_support::wait_until([&] { return !dialog_mapped(); });
          seen.released = test_support::wait_until([&] { return !facts(a, label).busy; });
          // A post the cancel let through would reach the service within this.
          (void)test_support::holds_for([&] { return service.requests().empty(); }, 300ms);
          seen.posts_after_cancel = service.requests().size();
          seen.store_after_cancel = fs::exists(dir / "data" / "Sharing" / "shares.json");
          seen.consent_after_cancel = file_text(dir / "settings.json").contains("QuorbitSharingConsented");

          // Asked again, and this time confirmed with "Don’t ask again" ticked as it starts.
          click_button(a, label, "Copy share link");
          seen.asked_again = test_support::wait_until([&] { return facts(a, label).asking && dialog_mapped(); });
          (void)x("xdotool key Return");
          (void)test_support::wait_until(
              [&] { return facts(a, label).pill == std::optional<std::string>("Link copied"); });
          // Reads the pill once more after the wait, so a timeout shows up as the wrong value in
          // the check below.
          seen.pill = facts(a, label).pill;
          // xclip is another process, so this reads the clipboard as any other program would get
          // it.
          seen.clipboard = x("xclip -selection clipboard -o");
          seen.settings_text = file_text(dir / "settings.json");
          seen.posts = service.requests().size();
          // Calling back() on an empty list would be undefined, so the body is taken only when a
          // request arrived.
          if (seen.posts) seen.request_body = service.requests().back().body;

          // The next card shares without asking; the service refuses it.
          service.script({503, {}, "", "text/plain"});
          auto png = library::testing::make_png(40, 30);
          auto card = preview::show_prepared_card(
              a,
              records::PreviewContent{
                  records::EditorCapture{image_id, "data:image/png;base64," + core::base64_encode(png), 40, 30, false}},
              std::nullopt, std::nullopt);
          EXPECT_TRUE(card) << card.error();
          const std::string image_label = label_of(a, image_id);
          EXPECT_TRUE(slid_in(a, image_label));
          click_button(a, image_label, "Copy share link");
          (void)test_support::wait_until([&] { return facts(a, image_label).status.has_value(); });
          // Looked at once the status is there, when the share has run its course; a question
          // would have come before the upload.
          seen.image_asked = dialog_mapped();
          seen.image_status = facts(a, image_label).status;
          // Takes off the earlier requests, so the number belongs to the image card alone.
          seen.image_posts = service.requests().size() - seen.posts;
          seen.clipboard_after_refusal = x("xclip -selection clipboard -o");

          // The column is emptied on the main thread while the loop still runs. The returned 0
          // only gives on_loop a result to hand back.
          on_loop(a, [] {
            lc::forget_column();
            return 0;
          });
          // Ends the loop, which lets h.run return and the main thread reach the join.
          a.force_exit(0);
        });
      },
      120s);
  worker.join();

  EXPECT_TRUE(seen.asked);
  EXPECT_TRUE(seen.busy_while_asking);
  EXPECT_TRUE(seen.dialog_gone);
  EXPECT_TRUE(seen.released);
  // These three show that a cancel leaves nothing behind: no request at the service, no share
  // record on disk and no consent in the settings.
  EXPECT_EQ(seen.posts_after_cancel, 0u);
  EXPECT_FALSE(seen.store_after_cancel);
  EXPECT_FALSE(seen.consent_after_cancel);

  EXPECT_TRUE(seen.asked_again);
  EXPECT_EQ(seen.pill, "Link copied");
  EXPECT_EQ(seen.clipboard, link);
  // The count covers the cancelled attempt too, so 1 means that only the confirmed share was
  // uploaded.
  EXPECT_EQ(seen.posts, 1u);
  EXPECT_EQ(seen.request_body, "Shared from a card");
  EXPECT_TRUE(seen.settings_text.contains(R"("QuorbitSharingConsented": true)")) << seen.settings_text;

  EXPECT_FALSE(seen.image_asked);
  EXPECT_EQ(seen.image_posts, 1u);
  // The expected sentence comes from the same function, given the same status and empty body, so
  // the check follows its wording.
  EXPECT_EQ(seen.image_status, sharing::read_api_error(503, std::nullopt, std::string()));
  EXPECT_EQ(seen.clipboard_after_refusal, link);
  fs::remove_all(dir);
}

// The question's "Don’t ask again" box, found among this process's windows.
GtkWidget* dont_ask_box() {
  GtkWidget* found = nullptr;
  // The returned list belongs to the caller and is freed below; the windows in it do not.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !found; w = w->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
    // An untitled window has a null title, and building a string_view from null is undefined, so
    // null is tested first.
    if (!title || std::string_view(title) != "Create a share link?") continue;
    // The search calls itself for each level of containers, which a plain auto lambda could not do
    // by name; hence std::function. It goes depth first and stops descending once a box is found.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
      if (GTK_IS_CHECK_BUTTON(widget)) found = widget;
      if (GTK_IS_CONTAINER(widget) && !found) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && !found; c = c->next) walk(GTK_WIDGET(c->data));
        g_list_free(children);
      }
    };
    walk(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
  return found;
}

// Scripted hooks stand in for the sharing service, so the test sees exactly what a card passes on:
// its label and the state of the box.
TEST(CardShare, AnUntickedBoxIsNotKeptAndACardThatGoesAwayClosesItsQuestion) {
  GtkHarness h;
  std::mutex mutex;
  // Hooks may run on another thread than the one that checks the calls, so both sides take the
  // mutex.
  std::vector<std::pair<std::string, bool>> shared;  // (card, remember), under mutex
  auto hooks = [&](FakeCards& f) {
    // Consent is never reported, so the second click asks again.
    f.consented = [] { return false; };
    f.share_link = [&](const std::string& label, bool remember) {
      std::lock_guard lock(mutex);
      shared.emplace_back(label, remember);
      records::CardFeedback outcome;
      outcome.message = "Link copied";
      return outcome;
    };
  };
  // Returns a copy made under the lock, so the comparison afterwards needs none.
  auto calls = [&] {
    std::lock_guard lock(mutex);
    return shared;
  };
  std::thread worker;
  h.run(
      [&](const window_shell::AppHandle& a) {
        FakeCards::offer(a)->set(hooks);
        worker = std::thread([&, a] {
          records::CardContent content;
          content.face = records::TextFace{"A note"};
          // The share button carries no PreviewAction, unlike Dismiss, so its click goes through
          // the share_link hook.
          content.buttons = {{"Copy share link", std::nullopt, records::CardSymbol::link, true},
                             {"Dismiss", records::PreviewAction::dismiss, records::CardSymbol::xmark}};
          on_loop(a, [&] {
            EXPECT_TRUE(lc::show(a, "preview-note", content));
            EXPECT_TRUE(lc::place(a, {"preview-note"}, 18, 10));
            return 0;
          });
          EXPECT_TRUE(slid_in(a, "preview-note"));

          click_button(a, "preview-note", "Copy share link");
          EXPECT_TRUE(test_support::wait_until([&] { return facts(a, "preview-note").asking && dialog_mapped(); }));
          // Widgets may only be touched on the GTK thread. The result says whether the box was
          // found, so a missing box fails here and not later as a wrong value of remember.
          EXPECT_TRUE(on_loop(a, [] {
            GtkWidget* box = dont_ask_box();
            if (box) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), FALSE);
            return box != nullptr;
          }));
          (void)x("xdotool key Return");
          EXPECT_TRUE(test_support::wait_until(
              [&] { return facts(a, "preview-note").pill == std::optional<std::string>("Link copied"); }));
          // The single entry has remember = false: the unticked box reached the hook, and the
          // share itself still went ahead.
          EXPECT_EQ(calls(), (std::vector<std::pair<std::string, bool>>{{"preview-note", false}}));

          // Asked again, and the card is closed meanwhile: the question goes with it.
          click_button(a, "preview-note", "Copy share link");
          EXPECT_TRUE(test_support::wait_until([&] { return facts(a, "preview-note").asking && dialog_mapped(); }));
          // The card is closed from the program while the dialog is open, with no key or click
          // sent to the question.
          on_loop(a, [&] { return lc::dismiss(a, "preview-note"); });
          EXPECT_TRUE(test_support::wait_until([] { return !dialog_mapped(); }));
          EXPECT_TRUE(test_support::wait_until([&] { return !card_of(a, "preview-note"); }));
          // Still one call, the confirmed one: a question closed along with its card does not
          // count as a yes.
          EXPECT_EQ(calls().size(), 1u);

          on_loop(a, [] {
            lc::forget_column();
            return 0;
          });
          a.force_exit(0);
        });
      },
      60s);
  worker.join();
}

}  // namespace
}  // namespace quorbit::desktop::testing
