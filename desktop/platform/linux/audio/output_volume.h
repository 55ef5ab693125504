// The output volume that ducking turns down, on the sound server. There is no one system
// volume to lower on Linux without also lowering our own sounds, so "the volume" is a
// gain over the other applications' playback streams on the default sink: the sink's
// own volume is never touched, nor are streams of this process.
//
// The first reading binds the streams then on the default sink and keeps each one's
// volume as its base; the gain is then 1. Setting a gain g sets every bound stream to
// base × g (per channel, in the server's volume units where 65,536 is 100 %). A stream
// whose volume someone else changed (off by 0.1 % or more from what was set) is let go
// and left as it is; a stream that ended is forgotten. With no bound stream left the
// volume reads as none. Setting the gain back to 1 unbinds. Streams that start later
// are not bound.
//
// The device is the sink by name and index. Once it is gone (or its name belongs to
// another sink) volume() is none and set_volume() fails with "capture failed: the output
// device changed". A sink that stops being the default is still the device, so the
// lowering ducking made on it can be undone when the user switches to another output;
// bound streams are followed by index wherever they play now, since the server may
// move them with the default.
//
// The server remembers stream volumes (per application), so a lowering that outlives
// the program would stay. While streams are lowered their bases are kept in a file
// (mode 0600, written whole and renamed into place), removed when they are restored:
//
//   {"version":1,"sink":"speakers","gain":0.45,
//    "streams":[{"index":12,"application":"Music","base":[52429,52429]}]}
//
// At the next start the file's streams that still play at base × gain are set back to
// their base, and the file goes (restore_left_lowered).
//
// Threading: thread-safe; one mutex guards the binding.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/time/time.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform::linux_platform::audio {

class Pulse;
struct Binding;

class PulseOutputVolume final : public OutputVolume {
 public:
  // own_pid: the process whose streams are never touched (0: this one); `clock`: what
  // the sound server's waits run on.
  explicit PulseOutputVolume(std::filesystem::path bases_file, std::int32_t own_pid = 0,
                             std::shared_ptr<core::Clock> clock = core::shared_system_clock());
  ~PulseOutputVolume() override;

  std::optional<OutputDevice> default_output() override;
  std::optional<float> volume(const OutputDevice& device) override;
  Result<> set_volume(const OutputDevice& device, float volume) override;

 private:
  std::shared_ptr<Pulse> connection();
  std::optional<OutputDevice> current(const std::shared_ptr<Pulse>& pulse);
  static bool exists(const std::shared_ptr<Pulse>& pulse, const OutputDevice& device);
  void save_locked();

  const std::filesystem::path bases_file_;
  const std::int32_t own_pid_;
  const std::shared_ptr<core::Clock> clock_;
  std::mutex mutex_;  // guards the two below
  std::shared_ptr<Pulse> pulse_;
  std::unique_ptr<Binding> binding_;
};

// Sets the streams a bases file left lowered back to their bases and removes the file.
void restore_left_lowered(const std::filesystem::path& bases_file,
                          std::shared_ptr<core::Clock> clock = core::shared_system_clock());

// $XDG_STATE_HOME/quorbit/lowered-streams.json (~/.local/state when unset).
std::filesystem::path lowered_streams_file();

}  // namespace quorbit::platform::linux_platform::audio
