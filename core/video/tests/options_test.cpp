// Recording options and status: JSON forms, defaults, validation and the settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "core/video/options.h"

namespace quorbit::core::video {
namespace {

using geometry::Rect;

namespace fs = std::filesystem;

// Compared as text, so key order and number form matter as well as the values. The status test
// embeds the same string, so a changed default has to be edited only here.
const std::string default_options_json =
    R"({"target":"screen","displayId":null,"windowId":null,"region":null,"microphone":false,"microphoneId":null,)"
    R"("webcam":false,"cameraId":null,"cameraPosition":"bottom-right","cameraSize":"medium","systemAudio":false,)"
    R"("showCursor":true,"resolution":"1080p","countdown":3})";

// EXPECT does not stop the test, so a failed read is reported with its text and the caller still
// gets whatever was filled in.
Options read(const std::string& text) {
  Options options;
  auto result = json::read(text, options);
  // The error is only asked for when the read failed, since a successful result holds none.
  EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().message);
  return options;
}

TEST(VideoOptions, DefaultsAndTheirExactJson) {
  EXPECT_EQ(json::to_compact(to_json(Options{})), default_options_json);
  EXPECT_EQ(read("{}"), Options{});
  Options five;
  five.countdown = 5;
  EXPECT_EQ(read(R"({"countdown":5})"), five);
  // Array values are matched by position in wire order: "area" goes to target, 2 to displayId, and
  // the array may stop early.
  EXPECT_EQ(read(R"(["area", 2])").displayId, 2u) << "the sequence form";
  EXPECT_EQ(read(default_options_json), Options{});
}

TEST(VideoOptions, UnknownKeysAndWrongTypesAreErrors) {
  Options options;
  auto unknown = json::read(R"({"webCam":true})", options);
  ASSERT_FALSE(unknown);
  // Searches for a fragment, so the reader may put other text, such as a position, around it.
  EXPECT_NE(unknown.error().message.find("unknown field `webCam`"), std::string::npos) << unknown.error().message;
  EXPECT_FALSE(json::read(R"({"countdown":"3"})", options));
  // A region has to be complete: x alone is an error, whereas the options themselves may leave out
  // every key.
  EXPECT_FALSE(json::read(R"({"region":{"x":1}})", options));
}

TEST(VideoOptions, Validation) {
  // Applies one change to otherwise valid options, so an error can only come from that change.
  // displayId is set to 1 because the default target, the screen, needs a display when strict.
  auto check = [](const std::function<void(Options&)>& change, bool strict) {
    Options options;
    options.displayId = 1;
    change(options);
    auto result = options.validate(strict);
    return result ? std::string("ok") : result.error();
  };
  const std::string invalid = "Choose valid recording options.";
  EXPECT_EQ(check([](Options& o) { o.countdown = 10; }, false), invalid);
  EXPECT_EQ(check([](Options& o) { o.countdown = 4; }, false), invalid);
  // Only listed values pass, not a range: 4 lies between 3 and 5 and is refused above.
  for (std::uint32_t ok : {0u, 3u, 5u}) EXPECT_EQ(check([ok](Options& o) { o.countdown = ok; }, false), "ok");
  EXPECT_EQ(check([](Options& o) { o.resolution = "720p"; }, false), invalid);
  EXPECT_EQ(check([](Options& o) { o.cameraPosition = "Bottom-right"; }, false), invalid);
  EXPECT_EQ(check([](Options& o) { o.microphoneId = std::string(513, 'm'); }, false), invalid);
  // The limit is inclusive: 512 characters pass and 513 fail.
  EXPECT_EQ(check([](Options& o) { o.microphoneId = std::string(512, 'm'); }, false), "ok");
  EXPECT_EQ(check([](Options& o) { o.cameraId = std::string(513, 'c'); }, false), invalid);

  EXPECT_EQ(check([](Options& o) { o.displayId = 0; }, false), "ok") << "the source is only required when strict";
  EXPECT_EQ(check([](Options& o) { o.displayId = 0; }, true), "Choose a display to record.");
  // This area lacks both display and region, and the display is reported first. The next case
  // keeps display 1, so the missing region shows.
  EXPECT_EQ(check([](Options& o) { o.target = "area", o.displayId = 0; }, true), "Choose a display to record.");
  EXPECT_EQ(check([](Options& o) { o.target = "area"; }, true), "Select an area to record.");
  EXPECT_EQ(check([](Options& o) { o.target = "window"; }, true), "Choose a window to record.");
  EXPECT_EQ(check([](Options& o) { o.target = "window", o.windowId = 7; }, true), "ok");
  // A negative origin is fine, since displays can lie left of or above the main one. The size sits
  // on both limits, 2 and 32768.
  EXPECT_EQ(check([](Options& o) { o.target = "area", o.region = Rect{-10, -10, 2, 32768}; }, true), "ok");
}

TEST(VideoOptions, UsableRegions) {
  EXPECT_FALSE(valid_region({0, 0, 1, 100}));
  EXPECT_TRUE(valid_region({0, 0, 2, 100}));
  EXPECT_TRUE(valid_region({-5, -5, 32768, 2}));
  // Sizes are compared as fractions: half a point over 32768 is already too large, not rounded
  // down.
  EXPECT_FALSE(valid_region({0, 0, 32768.5, 100}));
  EXPECT_FALSE(valid_region({INFINITY, 0, 100, 100}));
  EXPECT_FALSE(valid_region({0, NAN, 100, 100}));
}

TEST(VideoStatus, DefaultAndControlsForms) {
  Status status;
  // Doubles are written as 0.0 and integers as 0. The options come last, so the expected text can
  // be joined from the shared string and a closing brace.
  EXPECT_EQ(json::to_compact(to_json(status)),
            R"({"phase":"idle","elapsedSeconds":0.0,"countdownRemaining":0,"microphoneLevel":0.0,)"
            R"("microphoneTesting":false,"cameraTesting":false,"cameraPreview":null,"muted":false,"discarding":false,)"
            R"("reason":null,"error":null,"result":null,"options":)" +
                default_options_json + "}");
  status.phase = "recording";
  status.options.microphone = true;
  status.elapsedSeconds = 1.5;
  EXPECT_TRUE(status.busy());
  // The controls get a flat subset: countdown 3 and microphone true are lifted out of the nested
  // options.
  EXPECT_EQ(json::to_compact(controls_status_json(status)),
            R"({"phase":"recording","elapsedSeconds":1.5,"countdownRemaining":0,"countdown":3,"muted":false,)"
            R"("microphone":true,"microphoneLevel":0.0,"discarding":false})");
  for (const char* idle : {"idle", "complete", "error"}) {
    status.phase = idle;
    EXPECT_FALSE(status.busy()) << idle;
  }
}

TEST(VideoSettingsFile, WrittenAtomicallyAndReadBackOrDefaulted) {
  // The process id keeps parallel runs apart, and removing the folder first clears leftovers from
  // an earlier process with the same id.
  auto dir = fs::temp_directory_path() / ("quorbit-video-" + std::to_string(getpid()));
  fs::remove_all(dir);
  auto path = settings_path(dir / "config");
  EXPECT_EQ(load_settings(path), Options{}) << "a missing file gives the defaults";

  Options chosen;
  // Values that differ from the defaults, so a load that silently fell back to them would fail the
  // comparison below.
  chosen.target = "window";
  chosen.windowId = 42;
  chosen.countdown = 0;
  ASSERT_TRUE(write_json(path, chosen)) << "the folder is created";
  EXPECT_EQ(load_settings(path), chosen);
  {
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), json::to_compact(to_json(chosen)))
        << "the settings file keeps the wire order";
  }
  // Counts the entries in the folder: only the settings file itself may remain after the write.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config"), fs::directory_iterator{}), 1) << "no temporary left";

  // Four ways to be unusable: an unknown key, a value that parses but fails validation, text after
  // the object, and no JSON at all. Each gives the full defaults, never a partly read result.
  for (const char* text : {R"({"fps":30})", R"({"countdown":4})", "{} trailing", "not json"}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load.
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(load_settings(path), Options{}) << text;
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text) << "the file is left alone";
  }
  std::ofstream(path, std::ios::trunc) << "{\"countdown\":5}\n  ";
  EXPECT_EQ(load_settings(path).countdown, 5u) << "trailing white space is allowed";
  // A bare file name has no folder part and is refused.
  EXPECT_EQ(write_json("video-settings.json", json::Value::object()).error(), "Invalid recording destination.");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::core::video
