// The voice take on the headless shell with a scripted platform: presses and their
// refusals shown at the release, the older result that a refused press leaves running,
// silent releases, the 120 s limit, a circled area captured without speech, and the
// overlay and editor commands' refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/activity/state.h"
#include "core/events/events.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/capture/state.h"
#include "desktop/files/export_files.h"
#include "desktop/platform/capture_png.h"
#include "desktop/preview/preview.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/video/state.h"
#include "desktop/voice_capture/dictation.h"
#include "desktop/voice_capture/overlay.h"
#include "desktop/voice_capture/state.h"
#include "desktop/voice_capture/tests/fixture.h"
#include "desktop/voice_routing/routing.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace std::chrono_literals;

using testing::TakeTest;

TEST_F(TakeTest, ARefusedPressShowsItsSentenceOnceAtTheRelease) {
  // The flag alone is enough to have the press refused; no scrolling capture runs.
  app.state<scroll_capture::ScrollCaptureState>().active = true;
  std::string shown = dialogs_during([&] {
    // The first flag tells a press (true) from a release (false). The refusal is decided here but
    // kept for the release, and no take becomes active in between.
    hold(app, true, false, false);
    EXPECT_FALSE(voice->is_active());
    hold(app, false, false, false);
    hold(app, false, false, false);  // a second release has nothing more to say
  });
  EXPECT_NE(shown.find("Voice capture: Finish the scrolling capture before starting voice capture."),
            std::string::npos);
  // The first and the last match being the same means the dialog did not appear twice. Both would
  // also be equal with no match at all, which the check above rules out.
  EXPECT_EQ(shown.find("Dialog message \"Voice capture\""), shown.rfind("Dialog message \"Voice capture\"")) << shown;
}

TEST_F(TakeTest, ARefusedDictationPressIsTitledAsDictation) {
  app.state<scroll_capture::ScrollCaptureState>().active = true;
  std::string shown = dialogs_during([&] {
    // The press comes in as dictation, the release through the same hold as a voice chord. The
    // title must therefore be remembered from the press; the sentence is the same for both kinds.
    begin_dictation(app, false);
    hold(app, false, false, false);
  });
  EXPECT_NE(shown.find("Dictation: Finish the scrolling capture before starting voice capture."), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Dialog message \"Dictation\""), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Dialog message \"Voice capture\""), std::string::npos) << shown;
}

TEST_F(TakeTest, ARefusedPressLeavesTheOlderResultRunning) {
  leave_a_notice();
  // A copy that still follows the original: it is read below without the lock, and turns raised
  // once a new take replaces the pending result.
  Interrupt older;
  {
    std::lock_guard lock(voice->pending_mutex);
    older = voice->pending->interrupt;
  }
  // Replaces the fixture's working display, so the press fails before it may touch the pending
  // result.
  platform->script<platform::Result<platform::VoiceDisplay>>(
      "voice_display", std::unexpected(platform::PlatformError::capture("No display is available.")));
  auto refused = begin_now(app, false, false);
  // A capture error carries the prefix "capture failed: ". The native error in the next test
  // reaches the user as its bare message.
  EXPECT_EQ(refused.error(), "capture failed: No display is available.");
  EXPECT_FALSE(older.raised());
  // There is no new take here; it is the pending notice that keeps the state active. It ends by
  // itself after 2.8 s, so these checks have to come directly after the refusal.
  EXPECT_TRUE(voice->is_active());
  {
    std::lock_guard lock(voice->pending_mutex);
    EXPECT_TRUE(voice->pending && voice->pending->interrupt == older);
  }
  // A press that starts replaces it: the older result gives way at once.
  platform->script<platform::Result<platform::VoiceDisplay>>(
      "voice_display", platform::VoiceDisplay{7, core::geometry::Rect{0, 0, 800, 600}, 800, 600});
  ASSERT_TRUE(begin_now(app, false, false));
  EXPECT_TRUE(older.raised());
  cancel_hold(app);
  wait_idle();
}

TEST_F(TakeTest, ABusyTakeRefusesAndAButtonHeldBeforeThePressToo) {
  ASSERT_TRUE(begin_now(app, false, false));
  EXPECT_EQ(begin_now(app, false, false).error(), busy_sentence);
  cancel_hold(app);
  // A cancelled take is over when cancel_hold returns, so no waiting is needed before the next
  // press.
  EXPECT_FALSE(voice->is_active());
  platform->script<platform::Result<>>("begin_voice_input",
                                       std::unexpected(platform::PlatformError::native(
                                           "Release the mouse button, then hold the capture shortcut again.")));
  EXPECT_EQ(begin_now(app, false, false).error(), "Release the mouse button, then hold the capture shortcut again.");
  EXPECT_FALSE(voice->is_active());
  // The refusal comes while the take is being started, so this checks that no half-started take
  // stays behind to make later presses busy. The take is read under its mutex because other
  // threads use it too.
  std::lock_guard lock(voice->take_mutex);
  EXPECT_FALSE(voice->take);
}

TEST_F(TakeTest, SilentReleasesEndQuietlyOrWithTheMicrophoneNotice) {
  ASSERT_TRUE(begin_now(app, false, false));
  finish_hold(app);  // released at once: nothing is shown
  wait_idle();
  EXPECT_FALSE(overlay_frame(*voice));

  // The helper moves the take's start back by 1500 ms instead of sleeping, which puts the release
  // past the length that earns a sentence; the release above was too short for one.
  leave_a_notice();  // held 1.5 s without a recorder
  auto frame = overlay_frame(*voice);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->status, "notice");
  EXPECT_EQ(frame->message, microphone_late_sentence);
  // The result is shown under an id of its own, apart from the id of the take that produced it.
  EXPECT_TRUE(frame->take_id->ends_with("-result"));
  wait_idle();  // 2.8 s later the notice commits
  EXPECT_FALSE(overlay_frame(*voice));
}

TEST_F(TakeTest, ADictationTakeSwitchesModeAndEndsWithItsSessionsRefusal) {
  platform::TextTarget field{platform::ForegroundApplication{"org.gnome.Other", 4242, "Other"}, "text", true, false,
                             false};
  platform->script<std::optional<platform::TextTarget>>("focused_text_target", field);
  // Command mode works on selected text, so a selection has to exist before the second chord.
  platform->script<std::optional<std::string>>("selected_text", std::optional<std::string>("a word"));
  ASSERT_TRUE(begin_now(app, false, false));
  upgrade_to_dictation(app, false);  // the dictate chord joins the held voice take
  auto frame = overlay_frame(*voice);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->mode, "dictate");
  EXPECT_FALSE(frame->pointer);
  upgrade_to_dictation(app, true);  // then the command-mode chord
  EXPECT_EQ(overlay_frame(*voice)->mode, "command");
  // The first take must be gone before the password case, or the next press would be refused as
  // busy.
  cancel_hold(app);
  wait_idle();

  // A password field is refused as soon as the session has read it: the take ends with
  // the sentence as its notice, and a later refusal of that session finds nothing.
  field.password_field = true;
  platform->script<std::optional<platform::TextTarget>>("focused_text_target", field);
  begin_dictation(app, false);
  // The refusal arrives from the session after begin_dictation has returned, so the overlay is
  // polled for it.
  ASSERT_TRUE(test_wait([&] {
    auto shown = overlay_frame(*voice);
    return shown && shown->message == "Nothing is typed into a password field.";
  }));
  {
    // The take is dropped while the chord is still held; only its notice lives on.
    std::lock_guard lock(voice->take_mutex);
    EXPECT_FALSE(voice->take);
  }
  // Unlike a press refused at once, this one has already shown its sentence on the overlay, so the
  // release must not open a dialog to repeat it.
  std::string shown = dialogs_during([&] { hold(app, false, false, false); });  // the release
  EXPECT_EQ(shown.find("Dialog"), std::string::npos) << shown;
  wait_idle();
}

// SetUp, not the constructor, calls take_clock, so the override is reached and the clock already
// exists. The clock is destroyed before the base's voice state, so nothing may ask it for the time
// after TearDown.
struct TimedTakeTest : TakeTest {
  core::ManualClock clock;
  core::Clock& take_clock() override { return clock; }
};

TEST_F(TimedTakeTest, ACommandTakeHeldPastTwoMinutesDisappearsSilently) {
  ASSERT_TRUE(begin_now(app, false, false));
  std::string shown = dialogs_during([&] {
    // The limit is exclusive: at 120 s the take lives, at 120.01 s it ends. The manual clock
    // stands still during the 50 ms of real time below, which give the monitor a chance to tick.
    clock.advance(120s);  // exactly two minutes: still held
    EXPECT_TRUE(test_support::holds_for([&] { return voice->is_active(); }, 50ms));
    clock.advance(10ms);  // past the limit, at the monitor's next tick
    wait_idle();
  });
  EXPECT_EQ(shown.find("Dialog"), std::string::npos) << shown;
  std::lock_guard lock(voice->take_mutex);
  EXPECT_FALSE(voice->take);
}

TEST_F(TakeTest, TheFrameFollowsTheGestureAndShowsTheLevels) {
  platform->script<platform::PointerSample>("voice_pointer", platform::PointerSample{100, 100, 0, false});
  ASSERT_TRUE(begin_now(app, true, false));                                   // the rectangle chord
  voice->rectangle_pointer(app, "voice-overlay-other", true, false, 10, 10);  // not this take: ignored
  std::string take_id;
  {
    // The id is copied out so that the mutex is free again during the pointer calls, which must
    // name the current take to have any effect.
    std::lock_guard lock(voice->take_mutex);
    take_id = voice->take->take_id;
  }
  // The first flag starts the drag and the second ends it; moves in between have neither.
  voice->rectangle_pointer(app, take_id, true, false, 100, 100);
  voice->rectangle_pointer(app, take_id, false, false, 200, 180);
  voice->rectangle_pointer(app, take_id, false, true, 300, 250);
  auto frame = overlay_frame(*voice);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->take_id, take_id);
  // Only the start and the end count: from (100, 100) to (300, 250) is 200 wide and 150 high, and
  // the middle point leaves no trace.
  EXPECT_EQ(frame->selection, (core::geometry::Rect{100, 100, 200, 150}));
  EXPECT_EQ(frame->shape, "rectangle");
  ASSERT_TRUE(frame->levels);
  EXPECT_LE(frame->levels->size(), 16u);
  // A held take has no status; the frame of a finished one says "notice".
  EXPECT_FALSE(frame->status);
  cancel_hold(app);
}

// The display as a pattern whose every pixel tells where it is.
records::RgbaImage pattern(std::uint32_t width, std::uint32_t height) {
  records::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = &image.pixels[(std::size_t(y) * width + x) * 4];
      // The first two bytes wrap at 256, so the third helps to tell repeats apart: (10, 0) gives
      // 10, 0, 2 and (266, 0) gives 10, 0, 66.
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t((x + y) / 4), p[3] = 255;
    }
  return image;
}

TEST_F(TakeTest, AnAreaDrawnWithoutSpeechBecomesACardAndALibraryItemOfThatArea) {
  auto display = pattern(800, 600);
  auto png = platform::encode_capture_png(display);
  ASSERT_TRUE(png);
  // The bounds and the pixel size are both 800 × 600, so a point of the drag is exactly one pixel
  // of the picture.
  platform->script<platform::Result<platform::Capture>>(
      "capture_voice_display", platform::Capture{core::geometry::Rect{0, 0, 800, 600}, *png, nullptr, 800, 600});
  platform->script<records::SourceContext>("capture_source_snapshot", records::SourceContext{});
  ASSERT_TRUE(begin_now(app, false, false));
  std::string take_id;
  {
    std::lock_guard lock(voice->take_mutex);
    take_id = voice->take->take_id;
  }
  voice->rectangle_pointer(app, take_id, true, false, 100, 100);
  voice->rectangle_pointer(app, take_id, false, false, 250, 200);
  voice->rectangle_pointer(app, take_id, false, true, 300, 250);
  // The fixture's microphone returns an empty recording, so the drawn area alone decides what the
  // release does.
  finish_hold(app);
  wait_idle();

  std::optional<records::PreviewContent> shown;
  {
    std::lock_guard lock(previews->entries_mutex);
    ASSERT_EQ(previews->entries.size(), 1u);
    shown = previews->entries.front().content;
  }
  const auto* card = shown->as_image();
  ASSERT_TRUE(card);
  EXPECT_EQ(std::pair(card->width, card->height), std::pair(200u, 150u));
  // The 22 characters skipped are "data:image/png;base64,", which leaves the bare base64 text.
  auto pixels = export_files::decode_png_pixels(*core::base64_decode(card->data_url.substr(22)));
  ASSERT_TRUE(pixels);
  // Two opposite corners and a point inside. Each lies 100 further right and down on the display:
  // (199, 149) of the card is (299, 249) there, so the drag's end point itself is outside the
  // crop.
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{199u, 149u}, std::pair{57u, 91u}})
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(pixels->pixels[(y * 200 + x) * 4 + c], display.pixels[((y + 100) * 800 + x + 100) * 4 + c]);
  auto slot = state->lock_slot();
  // The card and the library item share one id, which is how the stored item is found from what is
  // shown.
  auto item = slot->library->get(card->id);
  ASSERT_TRUE(item) << "the area is in the library";
  EXPECT_EQ(item->context.capture_mode, "region");

  auto log = activity->snapshot().dump();
  EXPECT_NE(log.find("Capture selected area"), std::string::npos);
  EXPECT_NE(log.find("No speech: capture the completed selection."), std::string::npos);
  EXPECT_NE(log.find("Capture voice result"), std::string::npos);
}

TEST_F(TakeTest, OverlayAndEditorCommandsRefuseOtherWindows) {
  EXPECT_TRUE(get_voice_gesture(app, "settings").is_null());
  // The window's name is not what is refused here: no take is running, so the old id owns nothing.
  EXPECT_EQ(voice_overlay_shown(app, "voice-overlay-shared", "voice-overlay-old").error(),
            "That take no longer owns the overlay.");
  EXPECT_EQ(set_voice_pill_glass(app, "settings", std::nullopt, 0).error(), "Expected the drawing overlay.");
  // "editorial" begins like an editor's label but is not one, while "editor-7" below is, so a bare
  // prefix test would not do.
  EXPECT_EQ(voice_routing::set_editor_voice_ready(app, "editorial", true).error(), "Expected an editor window.");
  EXPECT_TRUE(voice_routing::set_editor_voice_ready(app, "editor-7", true));
  EXPECT_EQ(voice_routing::open_editor_voice_destination(app, "editor", "x").error(), "Unknown app command.");
}

TEST(NoticeFor, TheShortNoticeOfAFailedCommand) {
  core::voice_commands::CommandConfidence plain;
  core::voice_commands::CommandConfidence suggested;
  suggested.suggestions = {{"take a screenshot", "region", 80}};
  struct Case {
    std::string sentence;
    // A reference, so both confidences above have to outlive the table.
    const core::voice_commands::CommandConfidence& confidence;
    bool model;
    std::string notice;
  };
  // The same sentence about choosing a model appears twice: with the model flag set the notice
  // points to Settings, without it the user gets a phrase to try. A suggestion, where there is
  // one, is quoted in the notice.
  const Case cases[] = {
      {"Command not recognized.", suggested, false, "Did you mean “take a screenshot”?"},
      {"The thinking model took too long. Try a built-in command or try again.", plain, true,
       "That took too long. Try a built-in phrase."},
      {"Choose Gemma or Apple Intelligence in Settings → Models to interpret unfamiliar commands.", plain, true,
       "Choose a model in Settings to use your own wording."},
      {"Choose Gemma or Apple Intelligence in Settings → Models to interpret unfamiliar commands.", plain, false,
       "Not a command. Try “screenshot this”."},
      {"No action taken. Say one direct command; canceled …", plain, false, "Say one direct command."},
      {"No action taken. Specify an image, text, or color …", plain, false,
       "Say whether you want an image, text or a colour."},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_for(c.sentence, c.confidence, c.model), c.notice) << c.sentence;
}

}  // namespace
}  // namespace quorbit::desktop::voice_capture
