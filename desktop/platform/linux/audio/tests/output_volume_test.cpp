// The output volume as a gain over other applications' streams, on a private sound
// server: ours untouched, the bases file and its recovery, a stream changed by someone
// else, and a device that went away.
#include "desktop/platform/linux/audio/output_volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/platform/linux/audio/pulse.h"
#include "tests/support/sound_server.h"
#include "tests/support/test_folder.h"

namespace quorbit::platform::linux_platform::audio {
namespace {

using namespace std::chrono_literals;
using test_support::SoundServer;

// Checks a gain over other programs' streams against a real server, with two background players of
// the same tone: one set to 80 %, the other named to PulseOutputVolume as our own process. The
// tests drive the gain through that object, then read the streams back over separate connections
// and look for the bases file. `folder` comes before `server` because the server is built from its
// path and must be gone before the folder is.
struct Streams : ::testing::Test {
  test_support::TestFolder folder{"output-volume"};
  SoundServer server{folder.path()};
  std::filesystem::path bases = folder.path() / "state" / "lowered-streams.json";
  int music = 0, ours = 0;

  void SetUp() override {
    ASSERT_TRUE(server.ready());
    auto tone = folder.path() / "long.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 " + tone.string() + " synth 30 sine 330 vol 0.3").c_str()), 0);
    music = server.play_in_background(tone, "speakers");
    ours = server.play_in_background(tone, "speakers");
    // A player's stream appears some time after its process starts, and `stream(music)` is
    // dereferenced next, so both must be listed first.
    ASSERT_TRUE(SoundServer::wait([&] { return stream(music) && stream(ours); }, 10s));
    ASSERT_EQ(server.run("pactl set-sink-input-volume " + std::to_string(stream(music)->index) + " 80%"), 0);
    ASSERT_TRUE(SoundServer::wait([&] { return level(music) > 0.79; }, 5s));
  }
  void TearDown() override {
    for (int pid : {music, ours})
      if (pid > 0) kill(pid, SIGTERM);
  }

  // Connects anew on each call, so the answer is the server's present state. Empty means no
  // connection or no stream with that pid.
  std::optional<SinkInput> stream(int pid) {
    auto pulse = Pulse::connect("test");
    if (!pulse) return std::nullopt;
    for (auto& input : pulse->sink_inputs())
      if (input.pid == pid) return input;
    return std::nullopt;
  }
  // The stream's volume on the 0..1 scale of 65,536 = 100 %.
  double level(int pid) {
    // A missing stream gives -1, outside the scale, so no comparison here can pass by accident.
    auto s = stream(pid);
    return s ? double(pa_cvolume_avg(&s->volume)) / PA_VOLUME_NORM : -1;
  }
};

TEST_F(Streams, AGainOverOtherStreamsKeptInAFileUntilRestored) {
  PulseOutputVolume volume(bases, ours);
  auto device = volume.default_output();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->uid, "speakers");
  EXPECT_EQ(volume.volume(*device), 1.0F);
  ASSERT_TRUE(volume.set_volume(*device, 0.45F));
  // The gain multiplies the stream's own level: 0.8 × 0.45 = 0.36.
  EXPECT_NEAR(level(music), 0.36, 0.001);
  EXPECT_NEAR(level(ours), 1.0, 0.001) << "our own streams are never lowered";
  EXPECT_EQ(volume.volume(*device), 0.45F);
  struct stat info {};
  ASSERT_EQ(stat(bases.c_str(), &info), 0) << "the bases are kept while lowered";
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The program ends while lowered: the next start puts the stream back.
  restore_left_lowered(bases);
  EXPECT_NEAR(level(music), 0.8, 0.001);
  EXPECT_FALSE(std::filesystem::exists(bases));

  PulseOutputVolume again(bases, ours);
  ASSERT_EQ(again.volume(*device), 1.0F);
  ASSERT_TRUE(again.set_volume(*device, 0.5F));
  ASSERT_TRUE(again.set_volume(*device, 1.4F));  // clamped to 1
  // The base times the clamped gain is 0.8 × 1; an unclamped 1.4 would have given 1.12.
  EXPECT_NEAR(level(music), 0.8, 0.001);
  EXPECT_FALSE(std::filesystem::exists(bases)) << "restored: the file goes";
}

TEST_F(Streams, AStreamSomeoneElseChangedIsLetGo) {
  PulseOutputVolume volume(bases, ours);
  auto device = volume.default_output();
  ASSERT_TRUE(device);
  ASSERT_EQ(volume.volume(*device), 1.0F);
  ASSERT_TRUE(volume.set_volume(*device, 0.6F));
  ASSERT_EQ(server.run("pactl set-sink-input-volume " + std::to_string(stream(music)->index) + " 70%"), 0);
  ASSERT_TRUE(SoundServer::wait([&] { return std::abs(level(music) - 0.7) < 0.001; }, 5s));
  // The gain had put the stream at 0.8 × 0.6 = 0.48. Finding 0.7 there means someone else moved
  // it, so it no longer counts as lowered.
  EXPECT_EQ(volume.volume(*device), std::nullopt) << "no stream of ours is left";
  ASSERT_TRUE(volume.set_volume(*device, 1.0F));
  // Putting the old base back would have written 0.8 over the new choice.
  EXPECT_NEAR(level(music), 0.7, 0.001) << "left as the user set it";
  EXPECT_FALSE(std::filesystem::exists(bases));
}

TEST_F(Streams, ASinkThatWentAwayIsNoLongerTheDevice) {
  PulseOutputVolume volume(bases, ours);
  auto device = volume.default_output();
  ASSERT_TRUE(device);
  auto gone = *device;
  gone.id += 1000;  // the name now belongs to another sink
  EXPECT_EQ(volume.volume(gone), std::nullopt);
  EXPECT_EQ(volume.set_volume(gone, 0.5F).error().display(), "capture failed: the output device changed");
  // The refused call must not have touched the streams of the sink that now holds the name.
  EXPECT_NEAR(level(music), 0.8, 0.001);
}

}  // namespace
}  // namespace quorbit::platform::linux_platform::audio
