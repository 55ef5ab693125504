// The preview cards on the web-card path, with the headless shell and platform: cards
// made and counted, the prepared window, pins and their rollback, the actions and the
// commands with their sentences.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/capture/state.h"
#include "desktop/preview/actions.h"
#include "desktop/sharing/prepare.h"
#include "desktop/text_capture/text_capture.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "library/tests/png_fixture.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::preview {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessPlatform;

// Gives each test a headless app with a scripted platform, settings in a temporary folder and an
// empty PreviewState, all registered with the app as the preview code expects. Tests call the
// preview functions through the handle, then look at the state's entries and the app's windows to
// see whether both agree. The main loop does not run by itself: work posted to it happens only
// when a test runs what is pending. Failures are produced by scripting the platform's answer or by
// replacing a hook in the state.
struct Cards : ::testing::Test {
  // Process id and test name keep runs side by side out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("quorbit-preview-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  // Taken from app, so it must be declared after it: members are initialised in the order of their
  // declaration.
  window_shell::AppHandle h = app.handle();
  // Kept here as well as in the Shell, so that tests can script answers and read the recorded
  // calls.
  std::shared_ptr<HeadlessPlatform> platform = std::make_shared<HeadlessPlatform>();
  std::shared_ptr<PreviewState> state = std::make_shared<PreviewState>();

  void SetUp() override {
    // The folder and the settings file must exist before SettingsState opens the file below.
    fs::create_directories(dir / "Saved");  // the save folder, chosen in Settings
    std::ofstream(dir / "settings.json") << R"({"ScreenshotSaveDirectory":")" << (dir / "Saved").string() << R"("})";
    h.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(settings);
    h.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    h.manage(state);
    h.manage(std::make_shared<capture::CaptureState>());
    h.manage(std::make_shared<text_capture::TextCaptureState>());
    // Fixes the suggested file name, which one test compares exactly.
    platform->script<std::string>("screenshot_file_name", std::string("Quorbit shot"));
  }
  void TearDown() override {
    // The loop never ran: end it, so window work still posted by delayed tasks (the
    // next prepared window) is refused instead of waited for.
    h.loop().quit(0);
    (void)h.loop().finish();
    // Comes after the loop has finished, so late window work no longer runs while the folder goes.
    fs::remove_all(dir);
  }

  // A real PNG under a new id: it can be decoded, and two captures in one test are never taken for
  // the same one.
  records::EditorCapture capture(std::uint32_t w = 30, std::uint32_t hgt = 20) {
    auto png = library::testing::make_png(w, hgt);
    return {core::new_uuid(), "data:image/png;base64," + core::base64_encode(png), w, hgt, false};
  }
  // Returns a copy made under the lock, so it stays valid after the entry changes or goes. Tests
  // call it again to see a later state.
  std::optional<PreviewEntry> entry_of(const std::string& id) {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (e.content.id() == id) return e;
    return std::nullopt;
  }
  // Shows a card and lets its page report its first paint.
  std::string shown_card(const records::EditorCapture& c) {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // nothing.
    EXPECT_TRUE(show_prepared_card(h, records::PreviewContent{c}, std::nullopt, std::nullopt));
    auto label = entry_of(c.id)->label;
    EXPECT_TRUE(preview_ready(h, label));
    return label;
  }
  std::size_t visible_windows() {
    std::size_t n = 0;
    // Prepared windows share the "preview-" prefix but show no card yet, so they are left out.
    // Pins start with "pinned-" and do not count either.
    for (const auto& w : h.windows())
      if (w.spec.label.starts_with("preview-") && !w.spec.label.starts_with("preview-prepared-")) ++n;
    return n;
  }
};

TEST_F(Cards, ACardIsAHiddenFramelessWindowOfItsOwnThatShowsItsCapture) {
  auto c = capture();
  ASSERT_TRUE(show_prepared_card(h, records::PreviewContent{c}, std::nullopt, std::nullopt));
  auto entry = entry_of(c.id);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->label.starts_with("preview-" + c.id + "-"));
  EXPECT_EQ(entry->file_name, "Quorbit shot");
  // Shown and ready are separate: the card counts as shown at once, and ready waits for its page
  // to call preview_ready.
  EXPECT_TRUE(entry->shown);
  EXPECT_FALSE(entry->ready);
  auto window = h.window(entry->label);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->spec.url, "index.html?surface=preview&id=" + c.id);
  EXPECT_EQ(window->spec.title, "Quorbit screenshot");
  EXPECT_FALSE(window->spec.decorations);
  EXPECT_FALSE(window->spec.focusable);
  EXPECT_TRUE(window->spec.transparent);

  // The same capture again: no second card.
  ASSERT_TRUE(show_prepared_card(h, records::PreviewContent{c}, std::nullopt, std::nullopt));
  // A repeated capture is a success, not an error, and leaves the first card in place.
  EXPECT_EQ(state->entries.size(), 1u);

  auto shown = get_preview(h, entry->label, c.id);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ((*shown)["kind"], "image");
  EXPECT_EQ((*shown)["data_url"], c.data_url);  // small: its own data URL
  // The id is right but the label is not: both must match one entry.
  EXPECT_EQ(get_preview(h, "preview-other", c.id).error(), "This preview has been dismissed.");
}

TEST_F(Cards, FourCardsOnOneDisplayLeaveThree) {
  std::vector<records::EditorCapture> captures;
  // Each card reports ready before the next comes, so the limit is tested on finished cards.
  for (int i = 0; i < 4; ++i) {
    captures.push_back(capture());
    (void)shown_card(captures.back());
  }
  // The entry goes at once while its window stays for the leaving animation, which is why windows
  // are counted separately below.
  EXPECT_EQ(state->entries.size(), 3u);
  EXPECT_FALSE(entry_of(captures[0].id));  // the oldest went
  // The oldest window is asked to go 0.58 s after "preview-leave".
  for (int i = 0; i < 100 && visible_windows() > 3; ++i) {
    // Waits at most 100 × 20 ms, or 2 s, well over the 0.58 s. The loop is run by hand here,
    // because the window can only close when pending main-thread work is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.loop().run_pending();
  }
  EXPECT_EQ(visible_windows(), 3u);
}

TEST_F(Cards, APreparedWindowTakesTheNextCard) {
  ASSERT_TRUE(prepare_window(h));
  std::string prepared;
  // The label is made by prepare_window, so the test has to find it by its prefix.
  for (const auto& w : h.windows())
    if (w.spec.label.starts_with("preview-prepared-")) prepared = w.spec.label;
  ASSERT_FALSE(prepared.empty());
  EXPECT_EQ(h.window(prepared)->spec.url, "index.html?surface=preview&prepared=1");
  ASSERT_TRUE(prepare_window(h));  // never a second one
  // A report from a window that is not the prepared one is accepted without an error.
  ASSERT_TRUE(prepared_preview_ready(h, "preview-someone-else"));
  ASSERT_TRUE(prepared_preview_ready(h, prepared));
  (void)test_support::wait_until([&] { return state->prepared->ready; });

  ASSERT_TRUE(show_text(h, "t1", "hello"));
  // The card takes over the waiting window, label included, instead of making one. It is then used
  // up, so the state no longer holds a prepared window.
  EXPECT_EQ(entry_of("t1")->label, prepared);
  EXPECT_FALSE(state->prepared);
}

TEST_F(Cards, PinningMakesANewWindowAndAFailedMoveRollsBack) {
  auto c = capture(300, 200);
  auto label = shown_card(c);
  ASSERT_TRUE(transition_pin(h, label, true));
  auto pin = entry_of(c.id);
  EXPECT_TRUE(pin->pinned);
  EXPECT_TRUE(pin->label.starts_with("pinned-" + c.id + "-"));
  // A pin is a new window under a new label; the card's window must be gone, or the capture would
  // be on screen twice.
  EXPECT_FALSE(h.window(label));
  EXPECT_EQ(h.window(pin->label)->spec.url, "index.html?surface=pinned&id=" + c.id);
  EXPECT_TRUE(h.window(pin->label)->spec.resizable);
  ASSERT_TRUE(preview_ready(h, pin->label));
  // An absurdly large size is accepted, while NaN is refused, as it cannot be brought into any
  // range.
  EXPECT_TRUE(resize_pinned_preview(h, pin->label, c.id, 1e6));
  EXPECT_EQ(resize_pinned_preview(h, pin->label, c.id, std::nan("")).error(), "The resize gesture is invalid.");
  EXPECT_EQ(resize_pinned_preview(h, "preview-x", c.id, 1).error(), "Only a pinned preview can be resized.");

  // The new window cannot be configured: the pin stays as it was, its window too.
  platform->script<platform::Result<>>("configure_card", std::unexpected(platform::PlatformError::native("no")));
  EXPECT_EQ(transition_pin(h, pin->label, false).error(), "no");
  auto kept = entry_of(c.id);
  EXPECT_EQ(kept->label, pin->label);
  EXPECT_TRUE(kept->pinned);
  EXPECT_TRUE(h.window(pin->label));
  // One window in all: the replacement that could not be configured has been removed again.
  EXPECT_EQ(h.windows().size(), 1u);
}

TEST_F(Cards, APinWhoseOldWindowCannotGoIsRolledBack) {
  auto c = capture();
  auto label = shown_card(c);
  // Replaces the step that closes the old window. It fails after the new window exists, the latest
  // point at which the change has to be undone.
  state->destroy_old_window = [](const window_shell::AppHandle&,
                                 const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("The window could not be closed."));
  };
  EXPECT_EQ(transition_pin(h, label, true).error(), "The window could not be closed.");
  auto kept = entry_of(c.id);
  ASSERT_TRUE(kept);
  // Without the label restored, the entry would name a window that no longer exists, and the card
  // could not be closed or acted on.
  EXPECT_EQ(kept->label, label);  // the card, reachable under its window
  EXPECT_FALSE(kept->pinned);
  EXPECT_TRUE(h.window(label));
  EXPECT_EQ(h.windows().size(), 1u);  // the new pinned window is gone again
  // An empty hook brings back the normal closing. The second try then succeeds, which shows that
  // the rollback left nothing half done.
  state->destroy_old_window = nullptr;
  EXPECT_TRUE(transition_pin(h, label, true));
}

TEST_F(Cards, ActionsAnswerTheirSentences) {
  auto c = capture();
  auto label = shown_card(c);
  struct Case {
    records::PreviewAction action;
    std::string sentence;
  };
  // An image card is asked for actions that belong to a colour, a bookmark or a break; each
  // refusal must name the right kind.
  for (const auto& k : std::vector<Case>{
           {records::PreviewAction::copy_rgb, "This preview is not a color."},
           {records::PreviewAction::remove, "Only bookmarks can be deleted from this preview."},
           {records::PreviewAction::snooze, "Only a break can be snoozed or paused."},
           {records::PreviewAction::pause_today, "Only a break can be snoozed or paused."},
       })
    EXPECT_EQ(perform(h, label, c.id, k.action).error(), k.sentence);
  EXPECT_EQ(perform(h, "preview-nobody", c.id, records::PreviewAction::copy).error(),
            "This preview has been dismissed.");

  ASSERT_TRUE(show_color(h, "c1", "#0C2238", 12, 34, 56));
  auto color = entry_of("c1")->label;
  // A colour has no file to save, so the sentence points to the copies that do work.
  EXPECT_EQ(perform(h, color, "c1", records::PreviewAction::save).error(), "Copy the color as HEX or RGB.");
  ASSERT_TRUE(perform(h, color, "c1", records::PreviewAction::copy_rgb));
  // Read back from the clipboard itself, so both the format and the write are checked.
  EXPECT_EQ(h.clipboard().read_text().get(), "rgb(12, 34, 56)");
  EXPECT_EQ(show_color(h, "c2", "#0c2238", 12, 34, 56).error(), "The selected color is invalid.");
  // The check comes before the entry is made: a refused colour leaves no card behind.
  EXPECT_FALSE(entry_of("c2"));
}

TEST_F(Cards, TwoSavesOfAPinWriteTwoFilesAndASavedPinClosesOnDismiss) {
  auto c = capture();
  auto label = shown_card(c);
  ASSERT_TRUE(transition_pin(h, label, true));
  auto pin = entry_of(c.id)->label;
  auto first = perform(h, pin, c.id, records::PreviewAction::save);
  auto second = perform(h, pin, c.id, records::PreviewAction::save);
  // Two layers: the outer value says that the action worked, the inner one holds the path of the
  // file written.
  ASSERT_TRUE(first && *first) << first.error();
  ASSERT_TRUE(second && *second);
  // The same content saved again must get a new name and not overwrite the first file.
  EXPECT_NE(**first, **second);
  EXPECT_TRUE(fs::exists(**first));
  EXPECT_TRUE(fs::exists(**second));
  EXPECT_TRUE(entry_of(c.id));  // a pin stays after its save
  // The content still matches what was last saved, so dismissing closes the pin. The next test
  // does the same without a save.
  ASSERT_TRUE(perform(h, pin, c.id, records::PreviewAction::dismiss));
  EXPECT_FALSE(entry_of(c.id));
}

TEST_F(Cards, DismissingAnUnsavedPinTurnsItBackIntoACard) {
  auto c = capture();
  ASSERT_TRUE(transition_pin(h, shown_card(c), true));
  auto pin = entry_of(c.id)->label;
  ASSERT_TRUE(perform(h, pin, c.id, records::PreviewAction::dismiss));
  auto card = entry_of(c.id);
  // The capture survives under a new label, so nothing unsaved is lost by dismissing a pin.
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->pinned);
  EXPECT_TRUE(card->label.starts_with("preview-"));
  EXPECT_FALSE(h.window(pin));
}

TEST_F(Cards, AVoiceCardTakesTheImageKeptForItWhileTwoNewerAreKept) {
  // Three captures, one more than the number of images kept.
  std::vector<records::EditorCapture> captures{capture(), capture(), capture()};
  for (const auto& c : captures) {
    auto png = records::png_bytes(c.data_url);
    auto decoded = records::decode_rgba(*png);
    keep_voice_card_image(h, c, std::make_shared<const std::string>(*png), *decoded);
  }
  // The first image went when the third was kept: its card decodes its data URL.
  ASSERT_TRUE(show_voice_capture(h, records::PreviewContent{captures[0]}, records::VoiceCardContext{true, "", {}}));
  // The card appears all the same, only without ready-made assets.
  EXPECT_FALSE(entry_of(captures[0].id)->image_assets);
  auto first = entry_of(captures[0].id)->label;
  // The true in the voice context is what brings this notice; a default context gives null, as the
  // third capture shows below.
  EXPECT_EQ(get_preview_notice(h, first, captures[0].id), core::json::Value("Copied to clipboard"));

  ASSERT_TRUE(show_voice_capture(h, records::PreviewContent{captures[2]}, records::VoiceCardContext{}));
  // The kept image moved into the entry, so this card need not decode its data URL.
  EXPECT_TRUE(entry_of(captures[2].id)->image_assets);
  EXPECT_EQ(get_preview_notice(h, entry_of(captures[2].id)->label, captures[2].id), core::json::Value(nullptr));
  // Two were kept and one has been taken by its card.
  EXPECT_EQ(state->voice_images.size(), 1u);  // the second still waits

  // Two results for one card: the second text replaces the first, but both lists of texts remain.
  update_voice_ocr(h, captures[2].id, "Invoice 42", {"Total"});
  update_voice_ocr(h, captures[2].id, "Invoice 43", {"Due"});
  EXPECT_EQ(entry_of(captures[2].id)->voice->ocr_text, "Invoice 43");
  EXPECT_EQ(entry_of(captures[2].id)->voice->texts, (std::vector<std::string>{"Total", "Due"}));
}

TEST_F(Cards, CopyAndShareTakeTheCapturesOwnBytes) {
  auto c = capture();
  auto label = shown_card(c);
  // Forgets the calls made while the card was shown, so the write found below can only come from
  // the copy.
  platform->clear_calls();
  ASSERT_TRUE(perform(h, label, c.id, records::PreviewAction::copy));
  auto calls = platform->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "clipboard_write_image"), calls.end());
  // Makes the clipboard refuse, to check that the platform's reason reaches the user's sentence.
  platform->script<platform::Result<>>("clipboard_write_image",
                                       std::unexpected(platform::PlatformError::clipboard("No clipboard here.")));
  EXPECT_EQ(perform(h, label, c.id, records::PreviewAction::copy).error(),
            "clipboard write failed: No clipboard here.");

  // What a share link of the card uploads: the capture's own bytes.
  auto shared = content_for_sharing(h, label, c.id);
  ASSERT_TRUE(shared);
  // Compared with the bytes inside the data URL, so a picture that was decoded and encoded again
  // on the way would fail.
  EXPECT_EQ(std::get<records::share::ImageContent>(*shared).png, *records::png_bytes(c.data_url));
  EXPECT_EQ(content_for_sharing(h, "preview-nobody", c.id).error(),
            "This preview is no longer available. Share from its editor instead.");
  ASSERT_TRUE(show_color(h, "c3", "#0C2238", 12, 34, 56));
  // Here the card exists but its kind cannot be shared, so the sentence differs from that of a
  // missing card.
  EXPECT_EQ(content_for_sharing(h, entry_of("c3")->label, "c3").error(),
            "Only screenshots and text can be shared with a link.");
}

TEST_F(Cards, CommandsDecodeTheirArguments) {
  // Action names are matched exactly, so the capital letter makes this one unknown.
  core::json::Value args{{"id", "x"}, {"action", "Copy"}};
  records::PreviewAction action{};
  auto decoded = decode(args["action"], action);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().message.find("unknown variant `Copy`"), std::string::npos);
  // A window that is not a card is refused by its label. In the next line "pinned" without its
  // hyphen is no card label either.
  EXPECT_EQ(get_preview_hovered(h, "library").error(), "This window is not a screenshot preview.");
  EXPECT_EQ(get_preview_pointer(h, "pinned").error(), "This window is not a screenshot preview.");
  EXPECT_EQ(get_quick_preview("preview-a", "a").error(), "The preview has closed.");
}

TEST_F(Cards, NativeCardsGetTheirRecordButtonsAndClosingRules) {
  using enum records::CardSymbol;
  // Overwrites the file from SetUp, adding a closing time of 30 s for the rules below.
  std::ofstream(dir / "settings.json", std::ios::trunc)
      << R"({"ScreenshotSaveDirectory":")" << (dir / "Saved").string() << R"(","CardAutoCloseSeconds":30})";
  auto reopened = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(reopened);
  auto settings = std::shared_ptr<core::settings::SettingsState>(std::move(*reopened));
  // A second app, because the fixture's has already been given the settings read before the
  // change. It needs no PreviewState: card_content gets its entry as an argument.
  window_shell::App other{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = other.handle();
  app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  app.manage(settings);

  // Reduces each button to its label and symbol, so that a whole row, order included, can be
  // compared at once.
  auto labels = [](const records::CardContent& c) {
    std::vector<std::pair<std::string, records::CardSymbol>> out;
    for (const auto& b : c.buttons) out.emplace_back(b.label, b.symbol);
    return out;
  };
  PreviewEntry image;
  auto shot = capture(40, 30);
  shot.is_full_page = true;
  image.content = records::PreviewContent{shot};
  auto made = card_content(app, image);
  ASSERT_TRUE(made);
  const auto* face = std::get_if<records::ImageFace>(&made->face);
  // A native card is drawn from pixels, so the image face must carry them.
  ASSERT_TRUE(face && face->pixels);
  using Row = std::pair<std::string, records::CardSymbol>;
  // A full-page capture has no Pin; its share button runs no preview action.
  EXPECT_EQ(labels(*made), (std::vector<Row>{{"Edit", pencil},
                                             {"Copy", doc_on_doc},
                                             {"Save to Saved", folder},
                                             {"Copy share link", link},
                                             {"Dismiss", xmark}}));
  // The fourth button, at index 3, is the share link. It has a flag in place of an action.
  EXPECT_TRUE(made->buttons[3].shares_link && !made->buttons[3].action);
  // Taken from CardAutoCloseSeconds; the bookmark below limits the same setting.
  EXPECT_EQ(made->auto_close, 30);
  EXPECT_TRUE(made->library_hint && made->double_click_edits && made->drags_out);

  PreviewEntry color;
  color.content = *records::color_content("c", "#FFFFFF", 255, 255, 255);
  color.voice = records::VoiceCardContext{true, {}, {}};
  made = card_content(app, color);
  // A colour offers its two notations only: there is no file to save, drag out or edit.
  EXPECT_EQ(labels(*made), (std::vector<Row>{{"Copy HEX", hex}, {"Copy RGB", rgb}, {"Dismiss", xmark}}));
  EXPECT_EQ(made->notice, "Copied to clipboard");
  EXPECT_FALSE(made->double_click_edits || made->drags_out);

  PreviewEntry bookmark;
  // The last field holds the reason why saving failed. It brings the retry button and ends up in
  // the status line.
  bookmark.content = records::PreviewContent{records::BookmarkContent{capture(), "https://example.org", "", "offline"}};
  made = card_content(app, bookmark);
  EXPECT_EQ(labels(*made), (std::vector<Row>{{"Copy full URL", doc_on_doc},
                                             {"Retry save", arrow_counterclockwise},
                                             {"Delete bookmark", trash},
                                             {"Dismiss", xmark}}));
  EXPECT_EQ(made->status, "Bookmark not saved. offline");
  EXPECT_FALSE(made->badge);
  // The smaller of the two counts: with 30 set, the limit of 10 applies.
  EXPECT_EQ(made->auto_close, 10);  // a bookmark closes after at most 10 seconds
  EXPECT_FALSE(made->library_hint);

  // An image whose picture cannot be had gets no card.
  PreviewEntry broken;
  // Valid base64 that is not a PNG: the failure comes from the decoder, and no empty card is made
  // instead.
  broken.content = records::PreviewContent{records::EditorCapture{"b", "data:image/png;base64,AAAA", 1, 1, false}};
  EXPECT_FALSE(card_content(app, broken));

  // The library hint is said three times, then never; the count lives in settings.json.
  EXPECT_TRUE(take_library_hint(app));
  EXPECT_TRUE(take_library_hint(app));
  EXPECT_TRUE(take_library_hint(app));
  // The fourth call is refused, and the stored count below stays at 3 and does not go on rising.
  EXPECT_FALSE(take_library_hint(app));
  EXPECT_EQ(settings->store_copy()->get_int(library_hints_key), 3);
  // TearDown ends only the fixture's loop, so this app's has to be ended here.
  app.loop().quit(0);
  (void)app.loop().finish();
}

// Needs no fixture: the feedback is worked out from the content, the action, the saved path and
// the folder name alone.
TEST(ActionFeedback, SaysWhatTheActionDid) {
  const records::PreviewContent text{records::TextContent{"t", "hi"}},
      image{records::EditorCapture{"i", "", 1, 1, false}};
  const records::PreviewContent bookmark{
      records::BookmarkContent{{"b", "", 1, 1, false}, "https://a", "A", std::nullopt}};
  const std::optional<std::string> path = "/tmp/x.png", folder = "Pictures", none;
  // The content is held by reference, which is fine because the three contents above outlive the
  // table.
  struct Case {
    const records::PreviewContent& content;
    records::PreviewAction action;
    std::optional<std::string> path, folder;
    records::CardFeedback want;
  };
  auto said = [](const char* m, bool closing = false) {
    records::CardFeedback f;
    f.message = m;
    f.closing = closing;
    return f;
  };
  // Closes the card without a message, for actions after which there is nothing left to read.
  auto closing = [] {
    records::CardFeedback f;
    f.closing = true;
    return f;
  };
  // The folder is named only when a path came back too; with either missing, the sentence falls
  // back to the kind of content. Saving closes a bookmark but not an image or text, and pinning
  // says nothing.
  const Case cases[] = {
      {text, records::PreviewAction::copy, none, none, said("Copied")},
      {image, records::PreviewAction::copy_rgb, none, none, said("Copied")},
      {image, records::PreviewAction::save, path, folder, said("Saved to Pictures")},
      {image, records::PreviewAction::save, none, folder, said("Screenshot saved")},
      {text, records::PreviewAction::save, path, none, said("Text saved")},
      {bookmark, records::PreviewAction::save, none, none, said("Bookmark saved to library", true)},
      {bookmark, records::PreviewAction::remove, none, none, closing()},
      {image, records::PreviewAction::dismiss, none, none, closing()},
      {image, records::PreviewAction::pin, none, none, records::CardFeedback{}},
  };
  // The action's name is printed on a failure, as the rows have no names of their own.
  for (const auto& c : cases)
    EXPECT_EQ(action_feedback(c.content, c.action, c.path, c.folder), c.want)
        << records::action_names[std::size_t(c.action)];
}

}  // namespace
}  // namespace quorbit::desktop::preview
