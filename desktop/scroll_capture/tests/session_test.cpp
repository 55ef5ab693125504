// The scrolling capture's session and the bar's commands over a page the platform
// stand-in scrolls: a 200 × 1600 slice of the test page seen through a 200 × 600
// selection. The test thread is the main thread: it pumps the main loop while the
// session runs on the blocking pool, and sends the bar's commands as the page would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/time/time.h"
#include "desktop/app/commands.h"
#include "desktop/dispatch/dispatcher.h"
#include "desktop/recording/recording.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/fakes/scroll_page/pattern.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::scroll_capture {
namespace {

namespace fs = std::filesystem;
namespace page = test_support::scroll_page;
using platform::PlatformError;
using platform::ScrollEnd;
using window_shell::Answer;

constexpr std::uint32_t kWidth = 200, kView = 600, kPage = 1600;

// Real time, except that sleeps return at once while time is left to skip: the skipped
// time is added to what the clock reads. The session's limits then pass in milliseconds
// while the test still meets the session at the moments it waits for.
class SkippingClock final : public core::Clock {
 public:
  core::SystemTime now() const override { return std::chrono::system_clock::now() + skipped(); }
  core::SteadyTime steady() const override { return std::chrono::steady_clock::now() + skipped(); }
  bool sleep_until(core::SteadyTime deadline, std::stop_token stop) override {
    {
      std::lock_guard lock(mutex_);
      const auto wait = deadline - (std::chrono::steady_clock::now() + skipped_);
      if (wait <= wait.zero()) return true;
      if (budget_ >= wait) {
        budget_ -= wait;
        skipped_ += wait;
        return true;
      }
    }
    return core::system_clock().sleep_until(deadline - skipped(), std::move(stop));
  }
  // Sleeps skip up to this much more time.
  void skip(std::chrono::nanoseconds more) {
    std::lock_guard lock(mutex_);
    budget_ += more;
  }
  // Sleeps skip no more time until skip() is called again.
  void stop_skipping() {
    std::lock_guard lock(mutex_);
    budget_ = budget_.zero();
  }
  // Time passes at once (a slow operation).
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    skipped_ += by;
  }
  std::chrono::nanoseconds skipped() const {
    std::lock_guard lock(mutex_);
    return skipped_;
  }

 private:
  mutable std::mutex mutex_;  // guards the two durations
  std::chrono::nanoseconds skipped_{0};
  std::chrono::nanoseconds budget_{0};
};

// Pages whose overlaps the stitcher cannot match, frame by frame as a script gives them.
enum class Garble {
  none,
  // After each forward step the view shows what matches nothing, and a step back shows
  // the page as it was: the page never moves on (rows that all look alike).
  forward_in_place,
  // The page scrolls as asked, but after a forward step that moved it further than a row
  // (50 points) the view matches nothing until a step back: rows that look alike but for
  // their labels, which only steps shorter than a row can tell apart.
  long_steps,
};

// A window whose content scrolls by whole points, clamped to the page.
class PagePlatform final : public platform::HeadlessPlatform {
 public:
  std::mutex mutex;
  double offset = 0;                         // under mutex
  ScrollEnd end_answer = ScrollEnd::at_end;  // under mutex; at_end only at the bottom
  int obstructed_frames = 0;                 // under mutex: so many frames fail as covered
  int steps_sent = 0;                        // under mutex
  Garble garble = Garble::none;              // under mutex
  bool garbled = false;                      // under mutex: frames match nothing until a step back
  std::uint32_t noise = 1;                   // under mutex: the state of the garbled frames' noise
  SkippingClock* clock = nullptr;            // set once: frames cost frame_cost on it
  std::chrono::milliseconds frame_cost{0};   // under mutex

  records::RgbaImage view(double at) {
    if (!garbled) return {kWidth, kView, page::rgba(0, static_cast<std::uint32_t>(at), kWidth, kView)};
    std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kView * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(noise >> 24);
    }
    return {kWidth, kView, std::move(pixels)};
  }
  platform::Result<platform::Capture> capture_region() override {
    platform::Capture c;
    c.rect = core::geometry::Rect{100, 100, kWidth, kView};
    c.width = kWidth;
    c.height = kView;
    c.pixels = std::make_shared<records::RgbaImage>(view(0));
    return c;
  }
  platform::Result<platform::ScrollingTarget> scrolling_target(const platform::Capture& c, bool) override {
    return platform::ScrollingTarget{7, 42, *c.rect, {50, 50, 400, 800}, c.width, c.height};
  }
  platform::Result<records::RgbaImage> scrolling_frame(const platform::ScrollingTarget&, bool) override {
    std::lock_guard lock(mutex);
    clock->advance(frame_cost);
    if (obstructed_frames > 0) {
      --obstructed_frames;
      return std::unexpected(PlatformError::scroll_obstructed("Cover is covering part of the selected area."));
    }
    return view(offset);
  }
  platform::Result<> scrolling_step(const platform::ScrollingTarget&, double distance) override {
    std::lock_guard lock(mutex);
    ++steps_sent;
    const double before = offset;
    if (garble != Garble::forward_in_place) offset = std::clamp(offset + distance, 0.0, double(kPage - kView));
    if (distance < 0)
      garbled = false;
    else if (garble == Garble::forward_in_place || (garble == Garble::long_steps && offset - before > 50))
      garbled = true;
    return {};
  }
  bool scrolling_automatic_available() override { return true; }
  ScrollEnd scrolling_at_end(const platform::ScrollingTarget&) override {
    std::lock_guard lock(mutex);
    if (end_answer != ScrollEnd::at_end) return end_answer;
    return offset >= kPage - kView ? ScrollEnd::at_end : ScrollEnd::not_at_end;
  }
};

struct Session : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("quorbit-scroll-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle h = app.handle();
  dispatch::Dispatcher dispatcher{app::command_table()};
  std::shared_ptr<PagePlatform> platform = std::make_shared<PagePlatform>();
  SkippingClock clock;

  void SetUp() override {
    platform->clock = &clock;
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    std::ofstream(dir / "settings.json") << "{}";
    h.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    h.manage(std::make_shared<ScrollCaptureState>(clock));
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(settings);
    h.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    app.set_command_handler(
        [this](const window_shell::AppHandle& a, window_shell::IpcRequest& r) { return dispatcher.dispatch(a, r); });
    ASSERT_TRUE(h.create_window({.label = "library"}));
  }
  void TearDown() override { fs::remove_all(dir); }

  Answer call(const std::string& window, std::string name, core::json::Value args = core::json::Value::object()) {
    std::optional<Answer> got;
    app.route({name, std::move(args), window, "page-1", h.page_key(),
               window_shell::Reply(name, [&](Answer a) { got = std::move(a); })});
    while (!got) pump();
    return *got;
  }
  std::vector<std::string> phases;  // every phase seen while pumping, in order, without repeats
  void pump() {
    if (auto s = shown(); s && (phases.empty() || phases.back() != s->phase)) phases.push_back(s->phase);
    h.loop().run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Runs a session, calling `during` on the main thread until it returns true once.
  std::expected<CaptureOutcome, PlatformError> session(const std::function<bool()>& during) {
    auto running = std::async(std::launch::async, [this] { return begin(h); });
    bool done = false;
    while (running.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      pump();
      if (!done && h.window("scroll-capture")) done = during();
    }
    pump();
    return running.get();
  }
  std::optional<Snapshot> shown() {
    auto& s = h.state<ScrollCaptureState>();
    std::lock_guard lock(s.snapshot_mutex);
    return s.snapshot;
  }
  std::string log() {
    std::ifstream in(dir / "state" / "quorbit" / "scroll-capture.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // How many lines of the log hold `text`.
  int logged(const std::string& text) {
    const std::string all = log();
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(Session, AutomaticCaptureStitchesThePageToItsEnd) {
  std::string last_message;
  auto outcome = session([&] {
    return call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind == Answer::Kind::json;
  });
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->width, kWidth);
  ASSERT_EQ(outcome->height, kPage);
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kPage));
  EXPECT_FALSE(outcome->partial_note);
  EXPECT_NE(log().find("finish: Reached the bottom. Preparing your preview. (200x1600)"), std::string::npos) << log();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "state" / "quorbit" / "scroll-capture.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // The session is over: the bar is gone and its commands say so.
  EXPECT_FALSE(is_active(h));
  EXPECT_EQ(call("scroll-capture", "get_scroll_capture").failure_text(), "The scrolling capture has finished.");
}

TEST_F(Session, WithoutAnEndAnswerTheProbeConfirmsTheBottom) {
  platform->end_answer = ScrollEnd::unknown;
  auto outcome = session([&] {
    (void)call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}});
    return true;
  });
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kPage));
  EXPECT_NE(log().find("end probe=Confirmed"), std::string::npos);
}

// Rows that all look alike: no forward step ever matches and every step back does. Each
// forward step gives the pacing its two recoveries again, so unbounded the page would
// swing back and forth for ever; three pairs after the last new row the capture pauses
// with the uncertainty sentence instead. Retry gives three more; Finish keeps what was
// stitched.
TEST_F(Session, OverlapsThatNeverMatchPauseAfterThreeRecoveryPairs) {
  platform->garble = Garble::forward_in_place;
  const std::string sentence =
      "Could not find enough matching page content. Pause the video or scroll back slightly, then resume; or finish "
      "this portion.";
  auto recoveries = [&] { return logged("recover points="); };
  enum class Stage { start, first_stretch, retried, second_stretch } stage = Stage::start;
  std::optional<Snapshot> first, second;
  int first_recoveries = 0, second_recoveries = 0;
  auto outcome = session([&] {
    auto s = shown();
    switch (stage) {
      case Stage::start:
        if (call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind != Answer::Kind::json)
          return false;
        clock.skip(std::chrono::seconds(300));  // the dwells and the uncertainty, some 15 s a stretch
        stage = Stage::first_stretch;
        return false;
      case Stage::first_stretch:
        if (!s || s->phase != "paused") return false;
        first = s;
        first_recoveries = recoveries();
        EXPECT_EQ(call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind,
                  Answer::Kind::json);  // Retry
        stage = Stage::retried;
        return false;
      case Stage::retried:
        if (recoveries() > first_recoveries) stage = Stage::second_stretch;
        return false;
      case Stage::second_stretch:
        if (!s || s->phase != "paused") return false;
        second = s;
        second_recoveries = recoveries();
        return call("scroll-capture", "control_scroll_capture", {{"control", "finish"}}).kind == Answer::Kind::json;
    }
    return false;
  });
  ASSERT_TRUE(first) << log();
  EXPECT_TRUE(first->needs_help);
  EXPECT_EQ(first->message, sentence);
  EXPECT_EQ(first_recoveries, 6) << log();
  ASSERT_TRUE(second) << log();
  EXPECT_EQ(second->message, sentence);
  EXPECT_EQ(second_recoveries, 12) << log();
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_FALSE(outcome->partial_note);
  ASSERT_EQ(outcome->height, kView);
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kView));
}

// Rows that match only in steps shorter than a row: every step the pacing grows past a
// row needs a recovery before its rows are placed, more than six in all, and each new row
// gives the recoveries back, so the capture is not given up but goes on to the bottom.
TEST_F(Session, OverlapsThatMatchInShortStepsAreStitchedToTheBottom) {
  platform->garble = Garble::long_steps;
  auto outcome = session([&] {
    if (call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind != Answer::Kind::json)
      return false;
    clock.skip(std::chrono::seconds(200));
    return true;
  });
  ASSERT_TRUE(outcome) << outcome.error().display();
  ASSERT_EQ(outcome->height, kPage) << log();
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kPage));
  EXPECT_GT(logged("recover points="), 6) << log();
  EXPECT_EQ(logged("finish: Reached the bottom. Preparing your preview."), 1) << log();
}

TEST_F(Session, ACoveredAreaWaitsAndResumesByItself) {
  platform->obstructed_frames = 3;
  auto outcome = session([&] {
    (void)call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}});
    return true;
  });
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->height, kPage);
  EXPECT_NE(std::ranges::find(phases, "waiting"), phases.end());
  EXPECT_EQ(log().find("error:"), std::string::npos) << log();
}

TEST_F(Session, TheSixtyFirstCoveredAttemptPausesTheCapture) {
  // The area stays covered for longer than the 61 attempts, 500 ms apart, last.
  platform->obstructed_frames = 100;
  bool started = false;
  std::optional<Snapshot> paused;
  auto outcome = session([&] {
    if (!started) {
      started = call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind == Answer::Kind::json;
      clock.skip(std::chrono::seconds(40));  // the retries' waits, about 30 s
      return false;
    }
    auto s = shown();
    if (!s || s->phase != "paused") return false;
    paused = s;
    {
      std::lock_guard lock(platform->mutex);
      EXPECT_EQ(platform->obstructed_frames, 100 - 61);
      platform->obstructed_frames = 0;  // the covering window goes away
    }
    // Retry: the capture goes on to the bottom.
    return call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind == Answer::Kind::json;
  });
  ASSERT_TRUE(paused);
  EXPECT_TRUE(paused->needs_help);
  EXPECT_EQ(paused->message,
            "Cover is covering part of the selected area. Capture hasn\u2019t started. Review any permission request "
            "or move the covering window, then choose Retry.");
  EXPECT_NE(log().find("error: Cover is covering part of the selected area."), std::string::npos) << log();
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kPage));
}

// Once the event loop ends nothing can show the bar or answer it: a paused session ends
// at once with what it stitched instead of waiting out its ten minutes.
TEST_F(Session, AnEndedEventLoopFinishesAPausedSessionWithWhatIsStitched) {
  bool started = false;
  auto outcome = session([&] {
    if (!started) {
      started = call("scroll-capture", "control_scroll_capture", {{"control", "automatic"}}).kind == Answer::Kind::json;
      return false;
    }
    if (auto s = shown(); !s || s->height <= kView) return false;
    EXPECT_EQ(call("scroll-capture", "control_scroll_capture", {{"control", "pause"}}).kind, Answer::Kind::json);
    h.loop().quit(0);
    h.loop().finish();
    return true;
  });
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_GT(outcome->height, kView);
  EXPECT_LT(outcome->height, kPage);
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, outcome->height));
}

TEST_F(Session, TimeLimitsFinishWithThePartialCapture) {
  // 240 s of capturing: every frame takes a second; the page never moves.
  {
    platform->frame_cost = std::chrono::seconds(1);
    const auto start = clock.steady();
    auto outcome = session([&] {
      if (call("scroll-capture", "control_scroll_capture", {{"control", "manual"}}).kind != Answer::Kind::json)
        return false;
      clock.skip(std::chrono::seconds(1000));
      return true;
    });
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->partial_note, "The scrolling capture reached its time limit.");
    EXPECT_EQ(outcome->height, kView);
    EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kView));
    EXPECT_GE(clock.steady() - start, std::chrono::seconds(240));
    EXPECT_LT(clock.steady() - start, std::chrono::seconds(300));
    EXPECT_NE(log().find("finish: Time limit reached. Preparing the partial capture preview. (200x600)"),
              std::string::npos)
        << log();
  }
  // 600 s of an open session, mostly paused: pauses do not count towards the 240 s.
  {
    // What the first session left of its skip would otherwise pass this one's limit
    // before it has a frame.
    clock.stop_skipping();
    platform->frame_cost = std::chrono::milliseconds(0);
    const auto start = clock.steady();
    bool started = false, pausing = false;
    auto outcome = session([&] {
      if (!started) {
        // The first session's bar may still be open, so `during` can run before this
        // session has started: its controls wait until it shows itself ready.
        if (auto s = shown(); !s || s->phase != "ready") return false;
        started = call("scroll-capture", "control_scroll_capture", {{"control", "manual"}}).kind == Answer::Kind::json;
        return false;
      }
      auto s = shown();
      if (!pausing) {
        pausing = s && s->frames > 0 &&
                  call("scroll-capture", "control_scroll_capture", {{"control", "pause"}}).kind == Answer::Kind::json;
        return false;
      }
      if (!s || s->phase != "paused") return false;
      clock.skip(std::chrono::seconds(1000));
      return true;
    });
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->partial_note, "The scrolling capture reached its time limit.");
    EXPECT_GT(clock.steady() - start, std::chrono::seconds(600));
  }
}

TEST_F(Session, AnEditorVoiceTakeRefusesTheStart) {
  auto takes = std::make_shared<recording::RecordingState>();
  h.manage(takes);
  ASSERT_TRUE(takes->reserve({"editor", core::new_uuid()}));
  auto refused = begin(h);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Finish the editor voice recording before starting scrolling capture.");
  EXPECT_FALSE(is_active(h));
  EXPECT_FALSE(h.window("scroll-capture"));
}

TEST_F(Session, ManualCaptureFollowsTheUsersScrollingUntilFinish) {
  // The person scrolls 100 points at a time, a little slower than the session's 600 ms
  // dwell, and chooses Finish once the bottom has been shown for a while.
  bool started = false;
  int steps = 0;
  auto next_step = std::chrono::steady_clock::now();
  auto outcome = session([&] {
    if (!started) {
      started = call("scroll-capture", "control_scroll_capture", {{"control", "manual"}}).kind == Answer::Kind::json;
      next_step = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
      return false;
    }
    if (std::chrono::steady_clock::now() < next_step) return false;
    next_step += std::chrono::milliseconds(800);
    if (++steps <= 10) {
      std::lock_guard lock(platform->mutex);
      platform->offset = std::min(platform->offset + 100, double(kPage - kView));
      return false;
    }
    if (steps < 13) return false;  // the bottom stays in view for a few frames
    return call("scroll-capture", "control_scroll_capture", {{"control", "finish"}}).kind == Answer::Kind::json;
  });
  ASSERT_TRUE(outcome) << outcome.error().display();
  ASSERT_EQ(outcome->height, kPage);
  EXPECT_EQ(outcome->image->pixels, page::rgba(0, 0, kWidth, kPage));
  EXPECT_EQ(platform->steps_sent, 0);  // nothing was scrolled for the person
}

TEST_F(Session, FinishingFromReadyStoresNothing) {
  auto outcome = session([&] {
    auto s = shown();
    EXPECT_TRUE(s);
    if (s) {
      EXPECT_EQ(s->phase, "ready");
      // The headless shell cannot grab Escape: the bar says so instead of the start hint.
      EXPECT_EQ(s->message, "Escape is unavailable (no X display). Use Finish capture to stop.");
    }
    return call("scroll-capture", "control_scroll_capture", {{"control", "finish"}}).kind == Answer::Kind::json;
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), PlatformError::Kind::cancelled);
}

TEST_F(Session, BarCommandsCheckTheirWindowAndArguments) {
  auto outcome = session([&] {
    EXPECT_EQ(call("library", "get_scroll_capture").failure_text(),
              "This command belongs to the scrolling capture window.");
    EXPECT_EQ(call("library", "resize_scroll_capture", {{"height", 100}}).failure_text(),
              "This command belongs to the scrolling capture window.");
    auto sideways = call("scroll-capture", "control_scroll_capture", {{"control", "sideways"}});
    EXPECT_EQ(sideways.kind, Answer::Kind::failure);
    EXPECT_NE(sideways.failure_text().find("unknown variant `sideways`"), std::string::npos) << sideways.failure_text();
    auto got = call("scroll-capture", "get_scroll_capture");
    EXPECT_EQ(got.kind, Answer::Kind::json) << got.body;
    auto record = core::json::Value::parse(got.body);
    std::vector<std::string> keys;
    for (auto& [k, v] : record.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"phase", "mode", "width", "height", "frames", "previewDataUrl", "message",
                                              "canAuto", "needsHelp"}));
    EXPECT_TRUE(record["previewDataUrl"].get<std::string>().starts_with("data:image/png;base64,"));
    // A finish stays: a later mode does not replace it.
    (void)call("scroll-capture", "control_scroll_capture", {{"control", "finish"}});
    (void)call("scroll-capture", "control_scroll_capture", {{"control", "manual"}});
    EXPECT_EQ(h.state<ScrollCaptureState>().current_request(), Request::finish);
    return true;
  });
  EXPECT_FALSE(outcome);
}

TEST(ScrollCapturePieces, SentencesNotesAndSizes) {
  EXPECT_EQ(partial_note(std::nullopt), "");
  EXPECT_EQ(partial_note("The scrolling capture reached its time limit."),
            "Partial scrolling capture. The scrolling capture reached its time limit. The page was not captured to "
            "the end.");
  auto covered = PlatformError::scroll_obstructed("Cover is covering part of the selected area.");
  EXPECT_EQ(attention_message(covered, false),
            "Cover is covering part of the selected area. Capture hasn\u2019t started. Review any permission request "
            "or move the covering window, then choose Retry.");
  EXPECT_EQ(attention_message(covered, true),
            "Cover is covering part of the selected area. Capture is paused and your captured portion is kept. Review "
            "any permission request or move the covering window, then choose Retry.");
  EXPECT_EQ(attention_message(PlatformError::capture("x"), true), "capture failed: x");
  for (auto [asked, given] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 48}, {300, 300}, {5000, 620}})
    EXPECT_EQ(bar_height(asked), given);
  // The preview fits 280 × 1,400 and keeps at least one pixel on each side.
  std::vector<std::uint8_t> tall(std::size_t{2000} * 40 * 4, 200);
  auto small = preview_image(tall, 2000, 40);
  EXPECT_EQ(small.width, 280u);
  EXPECT_EQ(small.height, 5u);
  EXPECT_EQ(small.pixels[0], 200);
}

}  // namespace
}  // namespace quorbit::desktop::scroll_capture
