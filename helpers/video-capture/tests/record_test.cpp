// The real helper on a private X server (a moving pattern painted on the root) and a
// private sound server whose only output, a null sink, plays a 440 Hz tone: a recording
// of an area with the computer's sound, a recording killed midway and inspected, the
// lock that keeps inspection off a file still being written, and exports. And an area
// that holds a window of ours, another program's window and the bare desktop, recorded
// with our windows left out under a compositor and without one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "helpers/video-capture/tests/moving_pattern.h"
#include "helpers/video-capture/tests/record_manifest.h"
#include "tests/fakes/x11_client/pattern.h"
#include "tests/support/command_output.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using quorbit::test_support::Child;
using quorbit::test_support::MovingPattern;
using quorbit::test_support::wait_until;

std::string run_text(const std::string& command) { return quorbit::test_support::command_output(command); }

struct Recording : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("quorbit-video-capture-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path job = dir / "3e8d04e8-5903-430c-971a-a8e1bea08e35";
  std::unique_ptr<quorbit::test_support::XSession> x;
  std::unique_ptr<MovingPattern> pattern;
  int sound_server = 0;
  std::unique_ptr<Child> tone;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(job);
    x = std::make_unique<quorbit::test_support::XSession>();
    pattern = std::make_unique<MovingPattern>(x->name(), 1280, 800);
    start_sound();
  }
  void TearDown() override {
    tone.reset();
    if (sound_server > 0) kill(sound_server, SIGTERM);
    wait_until([&] { return sound_server <= 0 || kill(sound_server, 0) != 0; }, 10s);
    unsetenv("PULSE_SERVER");
    pattern.reset();
    x.reset();
    fs::remove_all(dir);
  }

  void start_sound() {
    auto socket = dir / "pulse" / "native";
    fs::create_directories(socket.parent_path());
    std::string env = "XDG_RUNTIME_DIR=" + dir.string() + " HOME=" + dir.string();
    auto pid =
        run_text(env + " pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm" +
                 " -L 'module-null-sink sink_name=speaker' -L 'module-native-protocol-unix socket=" + socket.string() +
                 "' >/dev/null 2>&1 & echo $!");
    sound_server = std::atoi(pid.c_str());
    setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    ASSERT_TRUE(wait_until([&] { return fs::exists(socket); }, 30s));
    tone = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c",
                                 "sox -q -n -r 48000 -c 1 -b 16 -e signed -t raw - synth 60 sine 440 | "
                                 "pacat --raw --format=s16le --rate=48000 --channels=1 2>/dev/null"},
        x->name());
  }

  json manifest(bool system_audio) const {
    return quorbit::test_support::record_manifest("area", {{"x", 100}, {"y", 100}, {"width", 320}, {"height", 240}},
                                                  system_audio, job);
  }
  std::unique_ptr<Child> start_recording(bool system_audio) {
    std::ofstream(job / "manifest.json") << manifest(system_audio).dump();
    return std::make_unique<Child>(
        std::vector<std::string>{QUORBIT_VIDEO_HELPER, "record", (job / "manifest.json").string()}, x->name(), true);
  }
  // The next line whose event is one of these, or null at the end of the output.
  static json next_event(Child& helper, std::initializer_list<std::string> events) {
    std::string line;
    while (helper.read_line(line)) {
      auto value = json::parse(line, nullptr, false);
      if (!value.is_object()) continue;
      for (const auto& e : events)
        if (value.value("event", "") == e) return value;
    }
    return nullptr;
  }
  json one_shot(const std::string& sub, const json& job_file, int* status = nullptr) const {
    auto path = dir / (sub + ".json");
    std::ofstream(path) << job_file.dump();
    auto out = run_text(std::string("DISPLAY=") + x->name() + " " + QUORBIT_VIDEO_HELPER + " " + sub + " '" +
                        path.string() + "'; echo \"exit $?\"");
    auto last_line = out.substr(0, out.rfind("exit"));
    if (status) *status = std::atoi(out.substr(out.rfind("exit") + 5).c_str());
    while (!last_line.empty() && last_line.back() == '\n') last_line.pop_back();
    return json::parse(last_line.substr(last_line.rfind('\n') + 1), nullptr, false);
  }
};

TEST_F(Recording, AnAreaWithTheComputersSoundStopsAsAskedAndPlays) {
  auto helper = start_recording(true);
  ASSERT_NE(next_event(*helper, {"started"}), nullptr);
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  auto locked = one_shot(
      "inspect", {{"inputPath", (job / "recording.mp4").string()}, {"posterPath", (dir / "p.png").string()}}, &status);
  EXPECT_EQ(locked.value("message", ""), "This recording is still being saved by another process.");
  EXPECT_EQ(status, 1);
  std::this_thread::sleep_until(started + 3s);
  ASSERT_TRUE(helper->write_line(R"({"action":"stop"})"));
  auto done = next_event(*helper, {"completed", "error"});
  ASSERT_EQ(done.value("event", ""), "completed") << done.dump();
  EXPECT_EQ(done["width"], 320);
  EXPECT_EQ(done["height"], 240);
  // Three seconds, and a little more on a busy machine: the stop is read when the helper
  // next looks at its input.
  EXPECT_GE(done["durationSeconds"].get<double>(), 2.9);
  EXPECT_LE(done["durationSeconds"].get<double>(), 3.5);
  // A busy machine may cost a frame now and then; a take that keeps its rate loses less
  // than the 5 % from which the program tells the user so.
  EXPECT_LE(done["droppedFrames"].get<long long>(), 90 / 20);

  auto probe = json::parse(
      run_text("ffprobe -v error -count_packets -show_streams -of json '" + (job / "recording.mp4").string() + "'"));
  ASSERT_EQ(probe["streams"].size(), 2u);
  EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
  EXPECT_EQ(probe["streams"][0]["width"], 320);
  EXPECT_EQ(probe["streams"][1]["codec_name"], "aac");
  const double video_seconds = std::stod(probe["streams"][0]["duration"].get<std::string>());
  EXPECT_NEAR(video_seconds, done["durationSeconds"].get<double>(), 0.1);
  // Every frame number of the recorded time has its picture in the file, save those
  // reported dropped. The muxer lengthens the first picture by the sound encoder's
  // start-up delay (1024 samples, under a frame), hence the floor.
  const auto pictures = std::stoll(probe["streams"][0]["nb_read_packets"].get<std::string>());
  EXPECT_EQ(pictures + done["droppedFrames"].get<long long>(), static_cast<long long>(std::floor(video_seconds * 30)));
  EXPECT_EQ(done["frames"].get<long long>(), pictures) << "the pictures it kept, as the application counts them";
  auto volume = run_text("ffmpeg -v info -i '" + (job / "recording.mp4").string() +
                         "' -map 0:a -af volumedetect -f null - 2>&1 | grep mean_volume");
  auto mean = std::stod(volume.substr(volume.find(':') + 1));
  EXPECT_GT(mean, -40.0) << volume;  // the tone, not silence (-91 dB)
  auto poster =
      run_text("ffprobe -v error -show_entries stream=width -of csv=p=0 '" + (job / "poster.png").string() + "'");
  EXPECT_EQ(poster, "320\n");
}

TEST_F(Recording, AKilledHelperLeavesAFileInspectionRecovers) {
  auto helper = start_recording(false);
  ASSERT_NE(next_event(*helper, {"started"}), nullptr);
  std::this_thread::sleep_for(2s);
  kill(helper->pid(), SIGKILL);
  helper.reset();
  int status = 0;
  auto reply = one_shot(
      "inspect", {{"inputPath", (job / "recording.mp4").string()}, {"posterPath", (job / "poster.png").string()}},
      &status);
  ASSERT_EQ(status, 0) << reply.dump();
  EXPECT_GE(reply["durationSeconds"].get<double>(), 1.5);
  EXPECT_EQ(reply["width"], 320);
  // Every frame decodes: no decoder complaint from the whole file.
  auto errors = run_text("ffmpeg -v error -i '" + (job / "recording.mp4").string() + "' -f null - 2>&1");
  EXPECT_EQ(errors, "");
}

TEST_F(Recording, ExportsTrimAndMute) {
  auto helper = start_recording(true);
  ASSERT_NE(next_event(*helper, {"started"}), nullptr);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(helper->write_line(R"({"action":"stop"})"));
  ASSERT_EQ(next_event(*helper, {"completed", "error"}).value("event", ""), "completed");
  auto exported = [&](bool muted) {
    auto out = dir / (muted ? "muted.mp4" : "trim.mp4");
    auto reply = one_shot("export", {{"inputPath", (job / "recording.mp4").string()},
                                     {"outputPath", out.string()},
                                     {"startSeconds", 0.5},
                                     {"endSeconds", 1.5},
                                     {"muted", muted},
                                     {"posterPath", (dir / "export.png").string()}});
    auto probe = json::parse(run_text("ffprobe -v error -show_streams -show_format -of json '" + out.string() + "'"));
    return std::pair{reply, probe};
  };
  auto [reply, probe] = exported(false);
  EXPECT_NEAR(reply["durationSeconds"].get<double>(), 1.0, 0.05);
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 0.05);
  EXPECT_EQ(probe["streams"].size(), 2u);
  auto [muted_reply, muted_probe] = exported(true);
  ASSERT_EQ(muted_probe["streams"].size(), 1u);
  EXPECT_EQ(muted_probe["streams"][0]["codec_type"], "video");
}

// ---- leaving our windows out ----------------------------------------------------------

// One picture: RGB, `width` × 3 bytes a row.
struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* at(int x, int y) const { return bytes.data() + (std::size_t(y) * width + x) * 3; }
};

// A frame of a recording, decoded by ffmpeg.
Rgb frame_of(const fs::path& recording, double at_seconds, int width, int height) {
  Rgb out{width, height, {}};
  const auto raw = recording.parent_path() / "frame.rgb";
  const auto command = "ffmpeg -v error -y -ss " + std::to_string(at_seconds) + " -i '" + recording.string() +
                       "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return out;
  std::ifstream in(raw, std::ios::binary);
  out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

// The screen as the X server shows it at this moment: the root's pixels, read the way a
// screenshot reads them.
Rgb root_screenshot(const std::string& display, int x, int y, int width, int height) {
  Rgb out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return out;
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) {
        const unsigned long pixel = XGetPixel(image, col, row);
        auto* t = out.bytes.data() + (std::size_t(row) * width + col) * 3;
        t[0] = std::uint8_t(pixel >> 16), t[1] = std::uint8_t(pixel >> 8), t[2] = std::uint8_t(pixel);
      }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

struct Rect {
  int x, y, width, height;
  bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// How far the recording is from what is expected over the pixels of `part` (root
// coordinates) that `counts` lets through: the mean difference of a colour channel.
template <class Expected, class Counts>
double mean_error(const Rgb& recorded, const Rect& area, const Rect& part, Expected expected, Counts counts) {
  double sum = 0;
  std::size_t n = 0;
  for (int y = part.y; y < part.y + part.height; ++y)
    for (int x = part.x; x < part.x + part.width; ++x) {
      if (!counts(x, y)) continue;
      const std::uint8_t* got = recorded.at(x - area.x, y - area.y);
      const std::array<int, 3> want = expected(x, y);
      for (int c = 0; c < 3; ++c) sum += std::abs(int(got[c]) - want[c]);
      n += 3;
    }
  return n ? sum / double(n) : 1e9;
}

// What a recording of `area` with the windows of process 4242 left out holds one second
// in, and a screenshot of the screen taken as it started.
struct LeftOutTake {
  Rgb screen, recorded;
};
LeftOutTake record_leaving_ours_out(const quorbit::test_support::XSession& x, const Rect& area) {
  const fs::path dir = fs::temp_directory_path() / ("quorbit-video-leave-out-" + std::to_string(::getpid()));
  const fs::path job = dir / "3e8d04e8-5903-430c-971a-a8e1bea08e35";
  fs::remove_all(dir);
  fs::create_directories(job);
  auto manifest = quorbit::test_support::record_manifest(
      "area", {{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}}, false, job);
  manifest["hideQuorbit"] = true;
  manifest["appPid"] = 4242;
  manifest["showCursor"] = false;
  manifest["resolution"] = "original";
  std::ofstream(job / "manifest.json") << manifest.dump();
  LeftOutTake take;
  Child helper({QUORBIT_VIDEO_HELPER, "record", (job / "manifest.json").string()}, x.name(), true);
  std::string line;
  while (helper.read_line(line) && line.find("\"started\"") == std::string::npos) {
  }
  take.screen = root_screenshot(x.name(), area.x, area.y, area.width, area.height);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(helper.write_line(R"({"action":"stop"})"));
  while (helper.read_line(line) && line.find("\"completed\"") == std::string::npos) {
  }
  EXPECT_NE(line.find("\"completed\""), std::string::npos) << line;
  take.recorded = frame_of(job / "recording.mp4", 1.0, area.width, area.height);
  fs::remove_all(dir);
  return take;
}

// Where (x, y) is not within 4 pixels of any of `windows`: the encoder's colour
// subsampling mixes neighbours at their edges.
auto away_from(std::initializer_list<Rect> windows) {
  return [list = std::vector<Rect>(windows)](int px, int py) {
    for (const auto& w : list)
      if (Rect{w.x - 4, w.y - 4, w.width + 8, w.height + 8}.holds(px, py)) return false;
    return true;
  };
}

// The area holds the bare desktop (the root's pattern, also the background pixmap
// compositors paint), another program's blue window, and a red window of ours that lies
// partly over each. Recorded with our windows left out, the desktop is the screen's, and
// where our window is the recording shows what lies beneath it: the pattern and the blue
// window. The pictures are compared away from the edges, where the encoder's colour
// subsampling mixes neighbours.
TEST(LeavingOurWindowsOut, TheDesktopIsTheScreensAndOurWindowShowsWhatLiesBeneath) {
  for (const bool composited : {true, false}) {
    SCOPED_TRACE(composited ? "under xcompmgr" : "without a compositor");
    quorbit::test_support::XSession x({.compositor = composited});
    quorbit::test_support::FakeXClient client(
        x, {"--root", "--window", "name=other,x=150,y=150,w=200,h=150,color=0000ff,pid=none", "--window",
            "name=ours,x=260,y=210,w=200,h=150,color=ff0000,pid=4242"});
    const Rect area{100, 100, 400, 300};
    const auto [screen, recorded] = record_leaving_ours_out(x, area);
    ASSERT_EQ(recorded.bytes.size(), std::size_t(area.width) * area.height * 3);

    const Rect other{150, 150, 200, 150}, ours{260, 210, 200, 150};
    auto inner = [](const Rect& r) { return Rect{r.x + 4, r.y + 4, r.width - 8, r.height - 8}; };
    auto screenshot = [&](int px, int py) {
      const std::uint8_t* c = screen.at(px - area.x, py - area.y);
      return std::array<int, 3>{c[0], c[1], c[2]};
    };
    auto pattern = [](int px, int py) {
      auto c = quorbit::test_fakes::pattern_at(std::uint32_t(px), std::uint32_t(py));
      return std::array<int, 3>{c.r, c.g, c.b};
    };
    auto blue = [](int, int) { return std::array<int, 3>{0, 0, 255}; };
    auto red = [](int, int) { return std::array<int, 3>{255, 0, 0}; };
    const Rect whole{area.x + 4, area.y + 4, area.width - 8, area.height - 8};
    // The bare desktop: as a screenshot of the same moment shows it.
    EXPECT_LT(mean_error(recorded, area, whole, screenshot, away_from({other, ours})), 4.0);
    // Where our window is: the desktop beneath it, and the blue window beneath it.
    const Rect over_desktop{350 + 4, 210 + 4, 110 - 8, 150 - 8};
    EXPECT_LT(mean_error(recorded, area, over_desktop, pattern, away_from({other})), 4.0);
    const Rect over_other{260 + 4, 210 + 4, 90 - 8, 90 - 8};
    EXPECT_LT(mean_error(recorded, area, over_other, blue, [](int, int) { return true; }), 4.0);
    EXPECT_GT(mean_error(recorded, area, inner(ours), red, [](int, int) { return true; }), 100.0)
        << "our red window is not in the recording";
    // The part of the blue window that nothing covers, as the screen shows it.
    const Rect other_shown{150 + 4, 150 + 4, 110 - 8, 60 - 8};
    EXPECT_LT(mean_error(recorded, area, other_shown, screenshot, [](int, int) { return true; }), 4.0);
  }
}

// A window of ours over the whole screen that its shape cuts to nothing (the recording
// guidance once its countdown is over) hides nothing: over a desktop of one colour, with
// no background picture, the recording shows the desktop and the other program's window
// as the screen does, under a compositor (which paints the bare desktop its own way) and
// without one.
TEST(LeavingOurWindowsOut, AWindowOfOursCutToNothingLeavesTheDesktopAsTheScreenShowsIt) {
  for (const bool composited : {true, false}) {
    SCOPED_TRACE(composited ? "under xcompmgr" : "without a compositor");
    quorbit::test_support::XSession x({.compositor = composited});
    quorbit::test_support::FakeXClient client(x,
                                              {"--window", "name=other,x=150,y=150,w=200,h=150,color=0000ff,pid=none"});
    Display* d = XOpenDisplay(x.name().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, 0x3a6ea5);
    XClearWindow(d, root);
    XVisualInfo argb{};
    ASSERT_TRUE(XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &argb));
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(d, root, argb.visual, AllocNone);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.override_redirect = True;
    const Window guidance = XCreateWindow(d, root, 0, 0, unsigned(DisplayWidth(d, DefaultScreen(d))),
                                          unsigned(DisplayHeight(d, DefaultScreen(d))), 0, 32, InputOutput, argb.visual,
                                          CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect, &attributes);
    const unsigned long pid = 4242;
    XChangeProperty(d, guidance, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XShapeCombineRectangles(d, guidance, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XMapRaised(d, guidance);
    XSync(d, False);

    const Rect area{100, 100, 400, 300};
    const auto [screen, recorded] = record_leaving_ours_out(x, area);
    XCloseDisplay(d);
    ASSERT_EQ(recorded.bytes.size(), std::size_t(area.width) * area.height * 3);
    auto screenshot = [&](int px, int py) {
      const std::uint8_t* c = screen.at(px - area.x, py - area.y);
      return std::array<int, 3>{c[0], c[1], c[2]};
    };
    const Rect other{150, 150, 200, 150};
    const Rect whole{area.x + 4, area.y + 4, area.width - 8, area.height - 8};
    EXPECT_LT(mean_error(recorded, area, whole, screenshot, away_from({other})), 4.0) << "the desktop";
    EXPECT_LT(mean_error(recorded, area, Rect{154, 154, 192, 142}, screenshot, [](int, int) { return true; }), 4.0)
        << "the other program's window";
  }
}

}  // namespace
