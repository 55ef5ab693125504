// A region recording as a user makes it: "Record Video…" in the tray opens the video
// window; "Area" and "Select Area" let the pointer draw the area over a test window
// whose pattern moves; the record button counts down and records, the stop shortcut
// ends it about three seconds later, and the library holds a playable MP4 with its
// poster. The space bar plays it in the video window, whose picture then moves, and
// the same file plays in a WebKitGTK window past its first second. A screen recording whose helper is killed mid-run
// stays in "Video Recovery" and the next launch publishes it, while a recovery folder whose "recording" is no video is
// kept where it is, with its sentence in the log.
#include "desktop/app/tests/x11/journey.h"
#include "desktop/library_service/state.h"
#include "desktop/library_service/video.h"
#include "desktop/library_window/media_scheme.h"
#include "tests/support/gtk_harness.h"

#include <X11/Xutil.h>

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/sound_server.h"
#include "tests/support/test_folder.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;

// A test window whose picture changes every 16 ms: a bar sweeps across it.
class MovingWindow {
 public:
  MovingWindow(const std::string& display, int x, int y, int width, int height) {
    thread_ = std::jthread([=](std::stop_token stop) {
      Display* d = XOpenDisplay(display.c_str());
      if (!d) return;
      Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0, 0, 0x203040);
      XStoreName(d, w, "Pattern");
      XSizeHints hints{};
      hints.flags = PPosition | USPosition;
      hints.x = x;
      hints.y = y;
      XSetWMNormalHints(d, w, &hints);
      XMapWindow(d, w);
      GC gc = XCreateGC(d, w, 0, nullptr);
      for (unsigned long frame = 0; !stop.stop_requested(); ++frame) {
        XSetForeground(d, gc, 0x203040);
        XFillRectangle(d, w, gc, 0, 0, unsigned(width), unsigned(height));
        XSetForeground(d, gc, 0xffcc00 ^ (frame * 0x010203));
        XFillRectangle(d, w, gc, int(frame * 8 % unsigned(width)), 0, 40, unsigned(height));
        XSync(d, False);
        std::this_thread::sleep_for(16ms);
      }
      XFreeGC(d, gc);
      XDestroyWindow(d, w);
      XCloseDisplay(d);
    });
  }

 private:
  std::jthread thread_;
};

// The process id of the recording helper the program runs, if one runs.
std::optional<pid_t> helper_of(const test_support::ProgramHome& home) {
  for (pid_t pid : home.processes()) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe.filename() == "quorbit-video-capture") return pid;
  }
  return std::nullopt;
}

// What ffprobe reads of a recording's video stream: "codec width height frames duration".
std::string probe(const std::filesystem::path& file) {
  std::string out;
  FILE* p = ::popen(("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                     "stream=codec_name,width,height,nb_read_frames:format=duration -of "
                     "default=noprint_wrappers=1:nokey=1 '" +
                     file.string() + "'")
                        .c_str(),
                    "r");
  if (p == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) {
    if (!out.empty()) out += ' ';
    out += std::string(buffer, std::strcspn(buffer, "\n"));
  }
  ::pclose(p);
  return out;
}

// The library's one video after the program has let it go: its item, its MP4 as ffprobe
// reads it, and its poster.
struct SavedVideo {
  library::Item item;
  std::string codec;
  unsigned width = 0, height = 0, frames = 0;
  double seconds = 0;
  std::optional<records::RgbaImage> poster;
};

std::vector<SavedVideo> videos(const test_support::ProgramHome& home) {
  std::vector<SavedVideo> out;
  auto library = library::Library::open(home.library());
  if (!library) {
    ADD_FAILURE() << library.error().message;
    return out;
  }
  auto page = library->query(library::Query{});
  for (const auto& summary : page ? page->items : decltype(page->items){}) {
    SavedVideo video;
    auto item = library->get(summary.id);
    auto file = library->asset_path(summary.id);
    if (!item || !file) {
      ADD_FAILURE() << summary.id << " cannot be read";
      continue;
    }
    video.item = *item;
    std::istringstream read(probe(*file));
    read >> video.codec >> video.width >> video.height >> video.frames >> video.seconds;
    if (auto poster = library->poster_path(summary.id)) {
      auto picture = records::decode_rgba(test_support::read_file(*poster));
      if (picture) video.poster = std::move(*picture);
    }
    out.push_back(std::move(video));
  }
  return out;
}

// How far a WebKitGTK window plays the library's recording within 20 s: the furthest
// `currentTime` it reached, or the media error's code as a negative number. The file
// comes from the media server, as the program's windows get it.
double played_seconds(const test_support::ProgramHome& home, const std::string& id) {
  desktop::testing::GtkHarness h;
  auto handle = h.app->handle();
  handle.manage(std::make_shared<library_service::LibraryState>(home.path() / ".local" / "share" / "quorbit"));
  auto video = library_service::video_result(handle, id);
  if (!video) {
    ADD_FAILURE() << video.error();
    return 0;
  }
  h.app->register_scheme(
      "quorbit-video",
      [](const window_shell::AppHandle& a, window_shell::SchemeRequest request,
         window_shell::SchemeResponder responder) {
        library_window::serve_video(a, std::move(request), std::move(responder));
      },
      library_window::media_request_admitted);
  h.commands["recording"] = [&](const window_shell::AppHandle&, window_shell::IpcRequest& r) {
    r.reply.send(window_shell::Answer::result(video->url));
    return true;
  };
  h.page("index.html", R"(<body><script>
(async () => {
  const url = (await call("recording")).value;
  const v = document.createElement("video");
  v.muted = true;
  let furthest = 0;
  const done = new Promise((resolve) => {
    v.addEventListener("timeupdate", () => {
      furthest = Math.max(furthest, v.currentTime);
      if (furthest > 1) resolve(furthest);
    });
    v.addEventListener("error", () => resolve(-(v.error ? v.error.code : 99)));
    setTimeout(() => resolve(furthest), 20000);
  });
  v.src = url.replace("quorbit-video://localhost", params.get("media"));
  document.body.append(v);
  v.play().catch(() => {});
  report(await done);
})();
</script></body>)");
  h.run(
      [](const window_shell::AppHandle& app) {
        ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html", .title = "Quorbit Library"}));
      },
      60s);
  auto r = h.reports["library"];
  return r.is_number() ? r.get<double>() : 0;
}

// How much the unfinished recordings below `recovery` hold so far, in bytes.
std::uintmax_t recorded_bytes(const std::filesystem::path& recovery) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const auto& job : std::filesystem::directory_iterator(recovery, ec))
    if (auto size = std::filesystem::file_size(job.path() / "recording.mp4", ec); !ec) bytes += size;
  return bytes;
}

// The settings the video window keeps between runs: the screen, no countdown.
void keep_screen_options(const test_support::ProgramHome& home) {
  std::ofstream(home.path() / ".config" / "quorbit" / "video-settings.json")
      << R"({"target":"screen","displayId":null,"windowId":null,"region":null,)"
         R"("microphone":false,"microphoneId":null,"webcam":false,"cameraId":null,"cameraPosition":"bottom-right",)"
         R"("cameraSize":"medium","systemAudio":false,"showCursor":true,"resolution":"1080p","countdown":0})";
}

// Where the video window's controls lie, from its frame's corner (the page's fixed layout
// puts them there on every run; Record stays at the window's bottom right).
constexpr int area_x = 464, area_y = 53;                     // "Area" of the target buttons
constexpr int select_x = 330, select_y = 132;                // "Select Area", once Area is chosen
constexpr int record_x = 548, record_y = 665;                // "Record", once an area is selected
constexpr int record_screen_x = 548, record_screen_y = 665;  // "Record" with Screen chosen

// The program with a private sound server and the moving test window beside it.
struct RecordingRig {
  explicit RecordingRig(const std::string& name)
      : x({.window_manager = true, .width = 1280, .height = 800}),
        sound_folder(name + "-sound"),
        sound(sound_folder.path()),
        pattern(x.display(), 800, 300, 320, 240),
        quorbit("quorbit-" + name,
                R"({"onboardingVersion": 1, "StopVideoHotKey": )" +
                    test_support::stored_binding(R"({"keyCode":1,"modifiers":6144,"keyLabel":"S"})") + "}") {}

  bool start() { return sound.ready() && quorbit.start(x, {"PULSE_SERVER=" + sound.address()}); }

  // Opens the video window from the tray; its frame on screen.
  std::optional<test_support::ShownWindow> open_setup() {
    if (!quorbit.open_from_tray(x, "Record Video…", "Record Video")) return std::nullopt;
    // The page draws its controls, the window manager places the window.
    return test_support::settled_window(x.display(), "Record Video");
  }

  // A click at a point of the video window, from its frame's top-left corner.
  int click(const test_support::ShownWindow& setup, int dx, int dy) const {
    return on_display(x, "xdotool mousemove " + std::to_string(setup.x + dx) + " " + std::to_string(setup.y + dy) +
                             " sleep 0.3 click 1");
  }

  // Acts until `done`, as a user clicks again a control the page was not yet ready for:
  // at most three times, `patience` apart.
  bool again(const std::function<void()>& act, const std::function<bool()>& done, std::chrono::seconds patience) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      act();
      if (test_support::wait_until(done, patience)) return true;
    }
    return false;
  }

  // Record, until the window hides for the countdown; then the helper, once it records.
  std::optional<pid_t> record(const test_support::ShownWindow& setup, int dx, int dy) const {
    std::optional<pid_t> helper;
    if (!again([&] { click(setup, dx, dy); },
               [&] { return !test_support::shown_window(x.display(), "Record Video").has_value(); }, 10s))
      return helper;
    test_support::wait_until([&] { return (helper = helper_of(quorbit.home)).has_value(); }, 30s);
    return helper;
  }

  // Starts the program and records the screen with the kept options, no countdown: the
  // helper, once it records.
  std::optional<pid_t> record_screen() {
    keep_screen_options(quorbit.home);
    if (!start()) return std::nullopt;
    auto setup = open_setup();
    if (!setup) return std::nullopt;
    return record(*setup, record_screen_x, record_screen_y);
  }

  std::filesystem::path recovery() const {
    return quorbit.home.path() / ".local" / "share" / "quorbit" / "Video Recovery";
  }

  // Records the screen until the job's file holds some seconds' worth of fragments, then
  // stops the helper (SIGSTOP): a helper that hangs, reading no input and acting on
  // nothing of its own. False when the recording does not get that far.
  bool record_until_the_helper_hangs() {
    auto helper = record_screen();
    return helper && test_support::wait_until([&] { return recorded_bytes(recovery()) > 200'000; }, 30s) &&
           ::kill(*helper, SIGSTOP) == 0;
  }

  // The person works in the recorded program meanwhile: a click gives it the focus (the
  // recording bar stays above it). Its window, once it has the focus.
  std::optional<test_support::ShownWindow> work_in_recorded_program() const {
    auto recorded = test_support::shown_window(x.display(), "Pattern");
    if (!recorded || on_display(x, "xdotool mousemove 960 480 click 1") != 0 ||
        !test_support::wait_until(
            [&] { return test_support::window_manager_order(x.display()).active == recorded->client; }, 10s))
      return std::nullopt;
    return recorded;
  }

  // The video window once it shows the saved recording; a failure when it does not come
  // in front of the `recorded` program and take the focus from it.
  std::optional<test_support::ShownWindow> shown_in_front_of(const test_support::ShownWindow& recorded) const {
    std::optional<test_support::ShownWindow> preview;
    if (!test_support::wait_until(
            [&] { return (preview = test_support::shown_window(x.display(), "Record Video")).has_value(); }, 20s))
      return preview;
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::in_front(x.display(), preview->client); }, 10s))
        << "the saved recording's window stays behind " << recorded.title;
    return preview;
  }

  test_support::XServer x;
  test_support::TestFolder sound_folder;
  test_support::SoundServer sound;
  MovingWindow pattern;
  TrayProgram quorbit;
};

TEST(RecordingJourney, ARegionRecordedFromTheTrayIsAPlayableVideoWithItsPoster) {
  RecordingRig rig("recording-journey");
  auto& quorbit = rig.quorbit;
  ASSERT_TRUE(rig.start()) << quorbit.home.log();
  auto setup = rig.open_setup();
  ASSERT_TRUE(setup) << quorbit.home.log();

  // Area, Select Area, and a drag over the pattern's window.
  ASSERT_TRUE(rig.again(
      [&] {
        rig.click(*setup, area_x, area_y);
        (void)test_support::settled_window(rig.x.display(), "Record Video", 10s);  // the area's controls drawn
        rig.click(*setup, select_x, select_y);
      },
      [&] { return test_support::pointer_grabbed(rig.x.display()); }, 10s))
      << quorbit.home.log();
  ASSERT_EQ(on_display(rig.x, "xdotool mousemove 820 330 mousedown 1 mousemove 950 430 mousemove 1100 540 mouseup 1"),
            0);
  // The window comes back with the area chosen.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_window(rig.x.display(), "Record Video").has_value(); }, 20s));
  ASSERT_TRUE(test_support::settled_window(rig.x.display(), "Record Video")) << quorbit.home.log();
  // Record: three seconds of countdown, then the helper records.
  ASSERT_TRUE(rig.record(*setup, record_x, record_y)) << quorbit.home.log();
  // Three seconds from the helper's first frame.
  const auto diagnostics = quorbit.home.path() / ".local" / "state" / "quorbit" / "video-capture.jsonl";
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_file(diagnostics).find("native_started") != std::string::npos; }, 20s))
      << test_support::read_file(diagnostics);
  const auto started = std::chrono::steady_clock::now();
  // A malformed menu request during the recording is refused and changes nothing.
  std::string error;
  EXPECT_EQ(quorbit.panel->call_menu("Event", g_variant_new("(ss)", "Record Video…", "clicked"), &error), nullptr);
  EXPECT_FALSE(error.empty());
  auto recorded = rig.work_in_recorded_program();
  ASSERT_TRUE(recorded) << "the recorded program does not take the focus";
  std::this_thread::sleep_until(started + 3s);
  ASSERT_EQ(on_display(rig.x, "xdotool key ctrl+alt+s"), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 30s)) << quorbit.home.log();
  // The window shows the saved recording in front of the program that had the focus,
  // and takes the focus from it; it is still until the space bar plays it.
  auto preview = rig.shown_in_front_of(*recorded);
  ASSERT_TRUE(preview);
  std::vector<unsigned long> before;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto now = test_support::window_picture(rig.x.display(), *preview);
        return std::exchange(before, now) == now;
      },
      20s))
      << "the saved recording's window does not come to rest";
  ASSERT_EQ(on_display(rig.x, "xdotool key space"), 0);
  {
    EXPECT_TRUE(test_support::wait_until(
        [&] { return test_support::window_picture(rig.x.display(), *preview) != before; }, 10s))
        << "the recording does not play in the video window\n"
        << quorbit.home.log();
  }
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  auto saved = videos(quorbit.home);
  ASSERT_EQ(saved.size(), 1u);
  const auto& video = saved[0];
  EXPECT_EQ(video.item.kind(), "video");
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(video.width, 280u);
  EXPECT_EQ(video.height, 210u);
  // About three seconds (the stop comes through the shortcut and a busy machine), every
  // frame of them decoded.
  EXPECT_GE(video.seconds, 2.5);
  EXPECT_LE(video.seconds, 6.0);
  EXPECT_GE(video.frames, unsigned(video.seconds * 10));
  ASSERT_TRUE(video.poster) << "the recording has no poster";
  EXPECT_EQ(video.poster->width, 280u);
  EXPECT_EQ(video.poster->height, 210u);
  EXPECT_TRUE(std::filesystem::is_empty(quorbit.home.path() / ".local" / "share" / "quorbit" / "Video Recovery"));
  EXPECT_GT(played_seconds(quorbit.home, video.item.id), 1.0);
}

// Stopped by the recording bar's Stop button or by the tray's stop item while the
// person works in the recorded program: the saved recording's window comes in front of
// that program and takes the focus from it, as after the stop shortcut.
TEST(RecordingJourney, AfterStopByTheBarOrTheTrayTheSavedRecordingsWindowIsInFront) {
  struct Way {
    const char* name;
    std::function<void(RecordingRig&)> stop;
  };
  const Way ways[] = {
      {"the bar's Stop button",
       [](RecordingRig& rig) {
         // Stop is the bar's last control, at its right end.
         auto bar = test_support::shown_window(rig.x.display(), "Quorbit recording controls");
         ASSERT_TRUE(bar) << "no recording bar";
         const auto x = bar->x + int(bar->width) - 24, y = bar->y + int(bar->height) / 2;
         EXPECT_TRUE(rig.again(
             [&] {
               (void)on_display(rig.x, "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
             },
             [&] { return rig.quorbit.items() == 1; }, 20s));
       }},
      {"the tray's stop item",
       [](RecordingRig& rig) { EXPECT_TRUE(rig.quorbit.panel->click("Stop & Save Recording")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    RecordingRig rig("recording-stop");
    auto& quorbit = rig.quorbit;
    ASSERT_TRUE(rig.record_screen()) << quorbit.home.log();
    const auto recovery = rig.recovery();
    ASSERT_TRUE(test_support::wait_until([&] { return recorded_bytes(recovery) > 100'000; }, 30s))
        << quorbit.home.log();
    auto recorded = rig.work_in_recorded_program();
    ASSERT_TRUE(recorded) << "the recorded program does not take the focus";
    way.stop(rig);
    ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 30s)) << quorbit.home.log();
    EXPECT_TRUE(rig.shown_in_front_of(*recorded)) << quorbit.home.log();
    ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
    expect_ended_cleanly(quorbit);
  }
}

// The program itself killed mid-recording while its helper hangs (stopped, so that it
// can neither read its input nor act on its own): nothing of the program is left
// running, the helper included, the next launch publishes the recording without anyone
// asking, and the library opens it in the video window.
TEST(RecordingJourney, ARecordingWhoseProgramIsKilledIsPublishedByTheNextLaunchAndOpensFromTheLibrary) {
  RecordingRig rig("recording-crash");
  auto& quorbit = rig.quorbit;
  ASSERT_TRUE(rig.record_until_the_helper_hangs()) << quorbit.home.log();
  const auto recovery = rig.recovery();
  ASSERT_EQ(::kill(quorbit.program->pid(), SIGKILL), 0);
  (void)quorbit.program->wait(10s);
  EXPECT_TRUE(test_support::wait_until([&] { return quorbit.home.processes().empty(); }, 10s))
      << quorbit.home.processes().size() << " processes of the program run on"
      << (helper_of(quorbit.home) ? ", the helper among them" : "");

  ASSERT_TRUE(rig.start()) << quorbit.home.log();
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 60s)) << quorbit.home.log();
  // The library opens the recovered recording in the video window: Home picks its tile
  // and Return opens it. Until the page has listed the item the keys do nothing, and the
  // user presses them again.
  ASSERT_TRUE(quorbit.open_from_tray(rig.x, "Open Library", "Quorbit Library")) << quorbit.home.log();
  auto opened = [&] { return test_support::shown_window(rig.x.display(), "Record Video").has_value(); };
  for (int attempt = 0; attempt < 10 && !opened(); ++attempt) {
    ASSERT_EQ(on_display(rig.x, "xdotool key Home Return"), 0);
    test_support::wait_until(opened, 3s);
  }
  EXPECT_TRUE(opened()) << "the library does not open the recording\n" << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
  auto saved = videos(quorbit.home);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].codec, "h264");
  EXPECT_GE(saved[0].seconds, 0.5);
  EXPECT_TRUE(std::filesystem::is_empty(recovery));
}

// Quit from the tray while the helper hangs (stopped): the program ends within ten
// seconds, with nothing of it left running, and the next launch publishes what the
// helper had recorded.
TEST(RecordingJourney, QuittingWhileTheHelperHangsEndsWithinSecondsAndTheNextLaunchPublishesTheRecording) {
  RecordingRig rig("recording-hung-quit");
  auto& quorbit = rig.quorbit;
  ASSERT_TRUE(rig.record_until_the_helper_hangs()) << quorbit.home.log();
  const auto recovery = rig.recovery();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit, 10s);
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  std::fprintf(stderr, "quit with a hung helper took %.1f s\n", took);
  EXPECT_EQ(quorbit.items(), 0u);

  ASSERT_TRUE(rig.start()) << quorbit.home.log();
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 60s)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
  auto saved = videos(quorbit.home);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].codec, "h264");
  EXPECT_TRUE(std::filesystem::is_empty(recovery));
}

TEST(RecordingJourney, ARecordingWhoseHelperIsKilledIsPublishedByTheNextLaunch) {
  RecordingRig rig("recording-recovery");
  auto& quorbit = rig.quorbit;
  // A recovery folder whose "recording" is no video: every launch keeps it as it is.
  const auto recovery = rig.recovery();
  const auto damaged = recovery / "7d0c1a8e-3b6f-4c2a-9e51-2f4b8c6d0a13";
  std::filesystem::create_directories(damaged);
  std::ofstream(damaged / "recording.mp4") << "not a video";
  std::ofstream(damaged / "manifest.json") << R"({"target":"area","appPid":1})";
  // The kept options, no countdown: Record starts the helper at once.
  auto helper = rig.record_screen();
  ASSERT_TRUE(helper) << quorbit.home.log();
  // Killed once ffprobe reads more than a second and 15 frames in the job's file, however
  // long a busy machine takes to record them. The margin is the fragment being written (a
  // quarter of a second, at most 8 frames), which ffprobe may count and the next launch
  // does not keep.
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        std::error_code ec;
        for (const auto& job : std::filesystem::directory_iterator(recovery, ec)) {
          if (job.path() == damaged || !std::filesystem::exists(job.path() / "recording.mp4", ec)) continue;
          std::istringstream read(probe(job.path() / "recording.mp4"));
          std::string codec;
          unsigned width = 0, height = 0, frames = 0;
          double seconds = 0;
          return read >> codec >> width >> height >> frames >> seconds && seconds >= 1.25 && frames >= 15;
        }
        return false;
      },
      30s, 250ms))
      << quorbit.home.log();
  ASSERT_EQ(::kill(*helper, SIGKILL), 0);
  // The recording failed; its job folder stays for the next launch.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_window(rig.x.display(), "Record Video").has_value(); }, 30s));
  EXPECT_EQ(quorbit.items(), 0u);
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(recovery)) kept += entry.is_directory();
  ASSERT_EQ(kept, 2u);

  ASSERT_TRUE(rig.start()) << quorbit.home.log();
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 30s)) << quorbit.home.log();
  // Both launches kept the damaged folder and said why.
  const std::string retained = "Retained incomplete recording " + damaged.string() + ": ";
  auto retained_times = [&] {
    const auto log = quorbit.home.log();
    std::size_t n = 0;
    for (auto at = log.find(retained); at != std::string::npos; at = log.find(retained, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(test_support::wait_until([&] { return retained_times() == 2; }, 10s)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  auto saved = videos(quorbit.home);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].item.kind(), "video");
  EXPECT_EQ(saved[0].width, 1280u);
  // The helper was killed once its file held more than a second of whole fragments.
  EXPECT_GE(saved[0].seconds, 0.75);
  EXPECT_GE(saved[0].frames, 5u);
  EXPECT_TRUE(saved[0].poster);
  // The damaged folder is still there, untouched; the recovered one is gone.
  EXPECT_EQ(test_support::read_file(damaged / "recording.mp4"), "not a video");
  kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(recovery)) kept += entry.is_directory();
  EXPECT_EQ(kept, 1u);
}

}  // namespace
}  // namespace quorbit::desktop::app
